// The image data chunk: the streamed decoder and the row encoder, side by
// side. Neither holds the compressed data or the filtered
// image whole: one 65535-byte input buffer and two row buffers for decoding,
// row buffers and one IdatChunkLimit-byte output buffer for encoding.
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/byte_order.h"
#include "platform/stream.h"
#include "png/chunks.h"
#include "png/crc32.h"
#include "png/idat_rows.h"
#include "png/png_errors.h"
#include "png/png_object.h"

namespace clarovex {

const TChunkClass TChunkIDAT::Class = {
    "TChunkIDAT", &TChunk::Class,
    [](TPNGObject* owner) { return std::unique_ptr<TChunk>(std::make_unique<TChunkIDAT>(owner)); }};

EPNGZLIBError MakeZLibError(int zlibCode) {
    return EPNGZLIBError(std::string(PngTexts.ZLIBError) +
                         "\r\n Description: " + ZLibStatusText(zlibCode));
}

EPNGZLIBError MakeDeflateError(int zlibCode) {
    return EPNGZLIBError(std::string(PngTexts.DeflateError) +
                         "\r\n Description: " + ZLibStatusText(zlibCode));
}

namespace {

constexpr size_t kInputBufferSize = 65535;
const TChunkType kIdatType = {'I', 'D', 'A', 'T'};

// ---------------------------------------------------------------- decoding

class TIdatDecoder {
public:
    TIdatDecoder(TStream& stream, const TChunkType& type, uint32_t length)
        : stream_(stream), input_(kInputBufferSize) {
        crc_ = UpdateCrc(0xFFFFFFFFu, type.data(), 4);
        chunkEnd_ = stream_.Position() + length;
        int rc = inflateInit(&z_);
        if (rc != Z_OK) throw MakeZLibError(rc);
    }
    ~TIdatDecoder() { inflateEnd(&z_); }
    TIdatDecoder(const TIdatDecoder&) = delete;
    TIdatDecoder& operator=(const TIdatDecoder&) = delete;

    // Delivers up to n decompressed bytes; fewer only when the stream runs dry.
    size_t ReadImageBytes(uint8_t* buffer, size_t n) {
        z_.next_out = buffer;
        z_.avail_out = static_cast<uInt>(n);
        while (z_.avail_out > 0) {
            if (z_.avail_in == 0 && stream_.Position() >= chunkEnd_) CrossIntoNextChunk();
            if (z_.avail_in == 0) {
                const int64_t left = chunkEnd_ - stream_.Position();
                // An empty IDAT chunk in the group: go on with the next one.
                if (left <= 0) continue;
                const size_t want = static_cast<size_t>(std::min<int64_t>(left, kInputBufferSize));
                const size_t got = stream_.Read(input_.data(), want);
                if (got == 0) break;  // the stream ran dry
                crc_ = UpdateCrc(crc_, input_.data(), got);
                z_.next_in = input_.data();
                z_.avail_in = static_cast<uInt>(got);
            }
            const int rc = inflate(&z_, Z_NO_FLUSH);
            // A stream needing a preset dictionary cannot be decoded: without
            // this it would ask again for ever.
            if (rc < 0 || rc == Z_NEED_DICT) throw MakeZLibError(rc);
            // Bytes after the end of the zlib stream are no image data; while
            // output is still wanted, reading goes on through the following
            // IDAT chunks until one is missing or the stream runs dry.
            if (rc == Z_STREAM_END) z_.avail_in = 0;
        }
        return n - z_.avail_out;
    }

    // Reads what is left of the current chunk into the CRC and checks it.
    void Finish() {
        for (int64_t left = chunkEnd_ - stream_.Position(); left > 0;) {
            const size_t want = static_cast<size_t>(std::min<int64_t>(left, kInputBufferSize));
            const size_t got = stream_.Read(input_.data(), want);
            if (got == 0) break;
            crc_ = UpdateCrc(crc_, input_.data(), got);
            left -= static_cast<int64_t>(got);
        }
        CheckCrc();
    }

private:
    void CheckCrc() {
        uint8_t b[4] = {};
        stream_.Read(b, 4);
        if (GetBE32(b) != ~crc_) throw EPngInvalidCRC();
    }

    void CrossIntoNextChunk() {
        CheckCrc();
        uint8_t head[8] = {};
        const size_t got = stream_.Read(head, 8);
        if (got < 8 || std::memcmp(head + 4, kIdatType.data(), 4) != 0)
            throw EPNGMissingMultipleIDAT();
        const uint32_t length = GetBE32(head);
        if (length > stream_.Remaining()) throw EPngUnexpectedEnd();
        crc_ = UpdateCrc(0xFFFFFFFFu, head + 4, 4);
        chunkEnd_ = stream_.Position() + length;
    }

    TStream& stream_;
    z_stream z_{};
    std::vector<uint8_t> input_;
    int64_t chunkEnd_ = 0;
    uint32_t crc_ = 0;
};

// Stored-row destinations of image row y.
struct TStoredRows {
    TChunkIHDR& H;
    uint8_t* Pixels(uint32_t y) const { return H.DibSection.Row(static_cast<int>(y)); }
    uint8_t* Alpha(uint32_t y) const {
        return H.AlphaStorage.Empty() ? nullptr : H.AlphaStorage.Row(static_cast<int>(y));
    }
    uint8_t* Low(uint32_t y) const {
        return H.LowByteStorage.Empty() ? nullptr : H.LowByteStorage.Row(static_cast<int>(y));
    }
};

}  // namespace

bool TChunkIDAT::ReadBody(TStream& stream, const TChunkType& type, uint32_t length) {
    TPNGObject& owner = *OwnerImage();
    TChunkIHDR& header = owner.HeaderChunk();

    if (owner.StrictReading && header.ColorType == COLOR_PALETTE &&
        owner.ChunkList.Find<TChunkPLTE>() == nullptr)
        throw EPNGInvalidPalette(MissingPaletteText);

    // Grey images get a ramp of 2^stored-bits entries through DecodeGamma.
    if (header.ColorType == COLOR_GRAYSCALE || header.ColorType == COLOR_GRAYSCALEALPHA)
        owner.SetPalette(header.MakeGreyPalette(header.StoredBits()));

    TIdatDecoder decoder(stream, type, length);
    const TDecodeRow decode = SelectRowDecoder(header.ColorType, header.BitDepth);
    // 8-bit RGB and RGBA without gamma unfilter and store in one pass.
    const bool plainRgb8 = header.BitDepth == 8 &&
                           (header.ColorType == COLOR_RGB || header.ColorType == COLOR_RGBALPHA) &&
                           IsIdentityTable(owner.DecodeGamma);
    const TStoredRows rows{header};
    const uint32_t width = header.Width, height = header.Height;
    const TRowGeometry full = owner.RowGeometry();
    const size_t d = full.FilterDistance;
    std::vector<uint8_t> bufferA(size_t(full.RowBytes) + 1), bufferB(size_t(full.RowBytes) + 1);

    // Decodes the rows y = y0, y0 + dy, ... of pixels x0, x0 + dx, ...
    auto decodeRows = [&](uint32_t count, uint32_t x0, uint32_t dx, uint32_t y0, uint32_t dy) {
        const size_t rowBytes = RowGeometryFor(header.ColorType, header.BitDepth, count).RowBytes;
        if (rowBytes == 0) return;  // passes with no pixels read nothing
        uint8_t* cur = bufferA.data();
        uint8_t* prev = bufferB.data();
        std::memset(prev, 0, rowBytes + 1);
        for (uint32_t y = y0; y < height; y += dy) {
            const size_t got = decoder.ReadImageBytes(cur, rowBytes + 1);
            if (got == 0) return;
            if (got < rowBytes + 1) std::memset(cur + got, 0, rowBytes + 1 - got);
            if (owner.StrictReading && cur[0] > 4)
                throw EPngError(Format(UnknownFilterText, static_cast<int>(cur[0])));
            if (plainRgb8) {
                UnfilterDecodeRgb8(header.ColorType, cur[0], cur + 1, prev + 1, count, x0, dx,
                                   rows.Pixels(y), rows.Alpha(y));
            } else {
                UnfilterRow(cur[0], cur + 1, prev + 1, rowBytes, d);
                if (decode)
                    decode(cur + 1, count, x0, dx, rows.Pixels(y), rows.Alpha(y), rows.Low(y),
                           owner.DecodeGamma);
            }
            std::swap(cur, prev);
        }
    };

    if (owner.Interlacing == ilNone) {
        decodeRows(width, 0, 1, 0, 1);
    } else if (owner.Interlacing == ilAdam7) {
        for (const TAdam7Pass& p : Adam7Passes)
            decodeRows(PassWidth(width, p), p.ColStart, p.ColStep, p.RowStart, p.RowStep);
    }
    decoder.Finish();
    return true;
}

// ---------------------------------------------------------------- encoding

namespace {

// Deflates the rows into IDAT chunks of at most `limit` data bytes, or, not
// `framed`, into the bare zlib stream that those chunks carry.
class TIdatEncoder {
public:
    TIdatEncoder(TStream& stream, int level, int32_t limit, bool framed)
        : stream_(stream), output_(static_cast<size_t>(limit)), framed_(framed) {
        // zlib knows levels 0 to 9 only; a larger DeflateLevel compresses at 9
        // instead of writing no image data at all.
        const int rc = deflateInit(&z_, level > 9 ? 9 : level);
        if (rc != Z_OK) throw MakeDeflateError(rc);
        ResetOutput();
    }
    ~TIdatEncoder() { deflateEnd(&z_); }
    TIdatEncoder(const TIdatEncoder&) = delete;
    TIdatEncoder& operator=(const TIdatEncoder&) = delete;

    // Every full output buffer leaves as one IDAT chunk.
    void FeedDeflater(const uint8_t* bytes, size_t n) {
        z_.next_in = const_cast<Bytef*>(bytes);
        z_.avail_in = static_cast<uInt>(n);
        while (z_.avail_in > 0) {
            // A failing deflater must not end in a cut data stream taken
            // for a whole one.
            const int rc = deflate(&z_, Z_NO_FLUSH);
            if (rc < 0) throw MakeDeflateError(rc);
            if (z_.avail_out == 0) {
                EmitIdat(output_.data(), output_.size());
                ResetOutput();
            }
        }
    }

    void FinishDeflater() {
        for (;;) {
            const int rc = deflate(&z_, Z_FINISH);
            if (rc < 0) throw MakeDeflateError(rc);
            if (rc == Z_STREAM_END) break;
            EmitProduced();
        }
        EmitProduced();
    }

private:
    void ResetOutput() {
        z_.next_out = output_.data();
        z_.avail_out = static_cast<uInt>(output_.size());
    }
    void EmitProduced() {
        const size_t n = output_.size() - z_.avail_out;
        if (n) EmitIdat(output_.data(), n);
        ResetOutput();
    }
    void EmitIdat(const uint8_t* data, size_t n) {
        if (!framed_) {
            stream_.Write(data, n);
            return;
        }
        uint8_t head[8];
        PutBE32(head, static_cast<uint32_t>(n));
        std::memcpy(head + 4, kIdatType.data(), 4);
        stream_.Write(head, 8);
        stream_.Write(data, n);
        uint8_t crc[4];
        PutBE32(crc, ChunkCrc(kIdatType.data(), data, n));
        stream_.Write(crc, 4);
    }

    TStream& stream_;
    z_stream z_{};
    std::vector<uint8_t> output_;
    bool framed_;
};

}  // namespace

namespace {

// The filters an image allows and the choice among them, row by row. It
// keeps the raw current row and the raw row before it (zero at the start of
// a pass), and one output buffer per allowed filter.
class TRowFilterChoice {
public:
    TRowFilterChoice(TFilterSet filters, size_t rowBytes, size_t distance)
        : filters_(filters),
          distance_(distance),
          noneOnly_(filters.Empty() || filters == TFilterSet{rfNone}),
          bufferA_(rowBytes),
          bufferB_(rowBytes) {
        for (uint8_t f = rfSub; f <= rfPaeth; ++f)
            if (filters.Has(static_cast<TFilter>(f))) outputs_[f].resize(rowBytes);
    }

    // A pass starts against a row of zeros.
    void StartPass(size_t n) {
        cur_ = bufferA_.data();
        prev_ = bufferB_.data();
        std::memset(prev_, 0, n);
        std::memset(cur_, 0, n);
    }
    // Where the next raw row goes.
    uint8_t* Raw() { return cur_; }
    // The Sub output, which the one-pass 8-bit RGB encoder fills itself.
    uint8_t* SubOutput() { return outputs_[rfSub].data(); }

    // Filters the raw row against the one before and chooses: the only
    // filter allowed, or the best FilterScore (ties keep the earlier filter).
    // The raw row becomes the row before; `out` points to the chosen bytes.
    uint8_t Choose(size_t n, const uint8_t*& out) {
        if (filters_.Has(rfSub)) FilterSub(outputs_[rfSub].data(), cur_, n, distance_);
        if (filters_.Has(rfUp)) FilterUp(outputs_[rfUp].data(), cur_, prev_, n);
        if (filters_.Has(rfAverage))
            FilterAverage(outputs_[rfAverage].data(), cur_, prev_, n, distance_);
        if (filters_.Has(rfPaeth)) FilterPaeth(outputs_[rfPaeth].data(), cur_, prev_, n, distance_);
        // The raw row is also the output of None.
        std::swap(cur_, prev_);
        const uint8_t* outputs[5] = {prev_, outputs_[rfSub].data(), outputs_[rfUp].data(),
                                     outputs_[rfAverage].data(), outputs_[rfPaeth].data()};
        uint8_t chosen = rfNone;
        if (!noneOnly_) {
            uint32_t best = 0;
            for (uint8_t f = rfNone; f <= rfPaeth; ++f) {
                if (!filters_.Has(static_cast<TFilter>(f))) continue;
                if (filters_ == TFilterSet{static_cast<TFilter>(f)}) {
                    chosen = f;
                    break;
                }
                const uint32_t score = FilterScore(outputs[f], n);
                if (score > best) {
                    best = score;
                    chosen = f;
                }
            }
        }
        out = outputs[chosen];
        return chosen;
    }

private:
    TFilterSet filters_;
    size_t distance_;
    bool noneOnly_;
    std::vector<uint8_t> bufferA_, bufferB_;
    std::vector<uint8_t> outputs_[5];
    uint8_t* cur_ = nullptr;
    uint8_t* prev_ = nullptr;
};

}  // namespace

namespace {

// The image data of the owner's pixels: filtered rows (each pass of Adam7 in
// turn), deflated at the owner's level.
void EncodeImageData(const TPNGObject& owner, TStream& stream, bool framed) {
    const TChunkIHDR& header = owner.HeaderChunk();
    const uint32_t width = header.Width, height = header.Height;
    const TRowGeometry full = owner.RowGeometry();
    const TFilterSet filters = owner.RowFilters;
    const bool identityGamma = IsIdentityTable(owner.EncodeGamma);
    const TEncodeRow encode = SelectRowEncoder(header.ColorType, header.BitDepth, identityGamma);
    // With only Sub allowed every row is Sub: 8-bit RGB without gamma then goes
    // from the stored pixels to the filtered row in one pass.
    const bool rgb8SubOnly = identityGamma && header.ColorType == COLOR_RGB &&
                             header.BitDepth == 8 && filters == TFilterSet{rfSub};
    TRowFilterChoice choice(filters, full.RowBytes, full.FilterDistance);
    TIdatEncoder encoder(stream, owner.DeflateLevel, owner.IdatChunkLimit(), framed);

    auto encodeRows = [&](uint32_t count, uint32_t x0, uint32_t dx, uint32_t y0, uint32_t dy) {
        const size_t n = RowGeometryFor(header.ColorType, header.BitDepth, count).RowBytes;
        if (n == 0) return;  // passes with no pixels write no rows
        choice.StartPass(n);
        for (uint32_t y = y0; y < height; y += dy) {
            const uint8_t* pixels = header.DibSection.Row(static_cast<int>(y));
            const uint8_t* out;
            uint8_t filter;
            if (rgb8SubOnly) {
                EncodeRgb8Sub(pixels, count, x0, dx, choice.SubOutput());
                filter = rfSub;
                out = choice.SubOutput();
            } else {
                const uint8_t* alpha = header.AlphaStorage.Empty()
                                           ? nullptr
                                           : header.AlphaStorage.Row(static_cast<int>(y));
                if (encode) encode(pixels, alpha, count, x0, dx, choice.Raw(), owner.EncodeGamma);
                filter = choice.Choose(n, out);
            }
            encoder.FeedDeflater(&filter, 1);
            encoder.FeedDeflater(out, n);
        }
    };

    if (owner.Interlacing == ilNone) {
        encodeRows(width, 0, 1, 0, 1);
    } else if (owner.Interlacing == ilAdam7) {
        for (const TAdam7Pass& p : Adam7Passes)
            encodeRows(PassWidth(width, p), p.ColStart, p.ColStep, p.RowStart, p.RowStep);
    }
    encoder.FinishDeflater();
}

}  // namespace

bool TChunkIDAT::WriteBody(TStream& stream) {
    EncodeImageData(*OwnerImage(), stream, true);
    return true;
}

void TPNGObject::DeflateRows(TStream& stream) const {
    EncodeImageData(*this, stream, false);
}

}  // namespace clarovex
