// The Netpbm reader. Every number of the header is bounded as it is read,
// and the raster's size is checked against the bytes that are there before
// the bitmap is allocated.
#include "platform/pnm.h"

#include <cstring>
#include <string>
#include <vector>

#include "platform/exceptions.h"
#include "platform/limits.h"
#include "platform/platform_texts.h"
#include "platform/stream.h"

namespace clarovex {

namespace {

[[noreturn]] void Refuse(const char* reason) {
    throw EInvalidGraphic(
        Format(platformtext::InvalidBitmapBecause, platformtext::InvalidPnm, reason));
}

// Header numbers past this are refused as they are read; the pixel limit
// then bounds the sides far below it.
constexpr uint64_t MaxHeaderNumber = 0x7FFFFFFF;

bool IsBlank(uint8_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

class TCursor {
public:
    TCursor(const uint8_t* data, size_t size) : at_(data), end_(data + size) {}

    size_t Left() const { return static_cast<size_t>(end_ - at_); }
    const uint8_t* At() const { return at_; }
    void Skip(size_t count) { at_ += count; }

    // Blanks, and comments from '#' to the end of their line.
    void SkipBlanks() {
        while (at_ < end_) {
            if (*at_ == '#') {
                while (at_ < end_ && *at_ != '\n' && *at_ != '\r') ++at_;
            } else if (IsBlank(*at_)) {
                ++at_;
            } else {
                return;
            }
        }
    }

    // A decimal number after blanks; false when there is none or it exceeds `limit`.
    bool Number(uint64_t limit, uint64_t& value) {
        SkipBlanks();
        if (at_ == end_ || *at_ < '0' || *at_ > '9') return false;
        value = 0;
        while (at_ < end_ && *at_ >= '0' && *at_ <= '9') {
            value = value * 10 + static_cast<uint64_t>(*at_ - '0');
            if (value > limit) return false;
            ++at_;
        }
        return true;
    }

    // A word of the PAM header (up to a blank).
    std::string Word() {
        SkipBlanks();
        const uint8_t* start = at_;
        while (at_ < end_ && !IsBlank(*at_)) ++at_;
        return std::string(start, at_);
    }

    // The rest of the line, for TUPLTYPE.
    std::string RestOfLine() {
        while (at_ < end_ && (*at_ == ' ' || *at_ == '\t')) ++at_;
        const uint8_t* start = at_;
        while (at_ < end_ && *at_ != '\n') ++at_;
        return std::string(start, at_);
    }

private:
    const uint8_t* at_;
    const uint8_t* end_;
};

struct THeader {
    char Kind = 0;  // '1' to '7'
    uint64_t Width = 0, Height = 0, Depth = 1, Maxval = 1;
};

uint64_t HeaderNumber(TCursor& in) {
    uint64_t value = 0;
    if (!in.Number(MaxHeaderNumber, value)) Refuse(platformtext::PnmBadHeader);
    return value;
}

// The header of P1 to P6 up to the one blank before a binary raster.
void ReadClassicHeader(TCursor& in, THeader& header) {
    header.Width = HeaderNumber(in);
    header.Height = HeaderNumber(in);
    const bool bitmap = header.Kind == '1' || header.Kind == '4';
    header.Maxval = bitmap ? 1 : HeaderNumber(in);
    header.Depth = header.Kind == '3' || header.Kind == '6' ? 3 : 1;
    if (in.Left() == 0 || !IsBlank(*in.At())) Refuse(platformtext::PnmBadHeader);
    in.Skip(1);
}

// WIDTH, HEIGHT, DEPTH, MAXVAL and TUPLTYPE lines up to ENDHDR; the depth
// alone says what the samples are (grey, grey and alpha, RGB, RGB and alpha).
void ReadPamHeader(TCursor& in, THeader& header) {
    bool width = false, height = false, depth = false, maxval = false;
    for (;;) {
        const std::string word = in.Word();
        if (word.empty()) Refuse(platformtext::PnmBadHeader);
        if (word == "ENDHDR") break;
        if (word == "WIDTH") {
            header.Width = HeaderNumber(in), width = true;
        } else if (word == "HEIGHT") {
            header.Height = HeaderNumber(in), height = true;
        } else if (word == "DEPTH") {
            header.Depth = HeaderNumber(in), depth = true;
        } else if (word == "MAXVAL") {
            header.Maxval = HeaderNumber(in), maxval = true;
        } else if (word == "TUPLTYPE") {
            in.RestOfLine();
        } else {
            Refuse(platformtext::PnmBadHeader);
        }
    }
    if (!width || !height || !depth || !maxval) Refuse(platformtext::PnmBadHeader);
    if (header.Depth < 1 || header.Depth > 4) Refuse(platformtext::PnmBadDepth);
    // ENDHDR ends its line.
    while (in.Left() > 0 && *in.At() != '\n') {
        if (!IsBlank(*in.At())) Refuse(platformtext::PnmBadHeader);
        in.Skip(1);
    }
    if (in.Left() == 0) Refuse(platformtext::PnmBadHeader);
    in.Skip(1);
}

// Sample value to 8 bits, for every value up to maxval.
std::vector<uint8_t> ScaleTable(uint64_t maxval) {
    std::vector<uint8_t> table(maxval + 1);
    for (uint64_t v = 0; v <= maxval; ++v) {
        uint64_t scaled = maxval == 255     ? v
                          : maxval == 65535 ? v >> 8
                                            : (v * 255 + maxval / 2) / maxval;
        table[v] = static_cast<uint8_t>(scaled);
    }
    return table;
}

// Onto white, as a PNG's alpha is drawn.
uint8_t OntoWhite(unsigned x, unsigned a) {
    return static_cast<uint8_t>((x * a + (255 - a) * 255 + 255) >> 8);
}

// Reads the samples of one row, binary or plain, as raw values.
class TSampleReader {
public:
    TSampleReader(TCursor& in, const THeader& header) : in_(in), header_(header) {}

    void Row(size_t count, uint32_t* samples) {
        switch (header_.Kind) {
            case '1':
                for (size_t i = 0; i < count; ++i) {
                    in_.SkipBlanks();
                    if (in_.Left() == 0) Refuse(platformtext::PnmCutShort);
                    const uint8_t c = *in_.At();
                    if (c != '0' && c != '1') Refuse(platformtext::PnmBadPlainSample);
                    // PBM: 1 is black.
                    samples[i] = c == '0' ? 1 : 0;
                    in_.Skip(1);
                }
                return;
            case '2':
            case '3':
                for (size_t i = 0; i < count; ++i) {
                    in_.SkipBlanks();
                    if (in_.Left() == 0) Refuse(platformtext::PnmCutShort);
                    uint64_t v = 0;
                    if (!in_.Number(header_.Maxval, v)) {
                        if (*in_.At() >= '0' && *in_.At() <= '9')
                            Refuse(platformtext::PnmSampleOverMaxval);
                        Refuse(platformtext::PnmBadPlainSample);
                    }
                    samples[i] = static_cast<uint32_t>(v);
                }
                return;
            case '4': {
                const uint8_t* bits = in_.At();
                for (size_t i = 0; i < count; ++i)
                    samples[i] = ((bits[i >> 3] >> (7 - (i & 7))) & 1) ? 0 : 1;
                in_.Skip((count + 7) / 8);
                return;
            }
            default: {
                const uint8_t* p = in_.At();
                if (header_.Maxval < 256) {
                    for (size_t i = 0; i < count; ++i) {
                        samples[i] = p[i];
                        if (samples[i] > header_.Maxval) Refuse(platformtext::PnmSampleOverMaxval);
                    }
                    in_.Skip(count);
                } else {
                    for (size_t i = 0; i < count; ++i) {
                        samples[i] = uint32_t{p[2 * i]} << 8 | p[2 * i + 1];
                        if (samples[i] > header_.Maxval) Refuse(platformtext::PnmSampleOverMaxval);
                    }
                    in_.Skip(2 * count);
                }
                return;
            }
        }
    }

private:
    TCursor& in_;
    const THeader& header_;
};

// The bytes the raster needs at the least: exact for binary data, one a
// sample for plain bits, two a sample (a digit and a blank) for plain
// numbers but the last.
bool RasterFits(const THeader& header, size_t left) {
    const auto samples = CheckedMul3(header.Width, header.Height, header.Depth);
    if (!samples) return false;
    switch (header.Kind) {
        case '1':
            return *samples <= left;
        case '2':
        case '3':
            return *samples <= left / 2 + 1;
        case '4': {
            const auto bytes = CheckedMul((header.Width + 7) / 8, header.Height);
            return bytes && *bytes <= left;
        }
        default: {
            const auto bytes = CheckedMul(*samples, header.Maxval < 256 ? 1 : 2);
            return bytes && *bytes <= left;
        }
    }
}

}  // namespace

bool LooksLikePnm(const uint8_t* head, size_t size) {
    return size >= 3 && head[0] == 'P' && head[1] >= '1' && head[1] <= '7' && IsBlank(head[2]);
}

namespace {

// The magic number and the header after it, `in` left at the raster.
THeader ReadHeader(const uint8_t* data, size_t size, TCursor& in) {
    if (!LooksLikePnm(data, size)) Refuse(platformtext::PnmNoMagic);
    THeader header;
    header.Kind = static_cast<char>(data[1]);
    in.Skip(2);
    if (header.Kind == '7')
        ReadPamHeader(in, header);
    else
        ReadClassicHeader(in, header);
    if (header.Maxval < 1 || header.Maxval > 65535) Refuse(platformtext::PnmBadMaxval);
    return header;
}

}  // namespace

TSourceProbe ProbePnm(const uint8_t* data, size_t size) {
    TCursor in(data, size);
    const THeader header = ReadHeader(data, size, in);
    return {static_cast<int64_t>(header.Width), static_cast<int64_t>(header.Height), 1};
}

void ReadPnm(const uint8_t* data, size_t size, TBitmap& bitmap) {
    TCursor in(data, size);
    const THeader header = ReadHeader(data, size, in);
    if (!PixelCountFits(static_cast<int64_t>(header.Width), static_cast<int64_t>(header.Height))) {
        throw EInvalidGraphic(Format(platformtext::PnmOverLimit, platformtext::InvalidPnm,
                                     static_cast<long long>(header.Width),
                                     static_cast<long long>(header.Height),
                                     static_cast<unsigned long long>(MaxPixelCount)));
    }
    if (!RasterFits(header, in.Left())) Refuse(platformtext::PnmCutShort);

    const int width = static_cast<int>(header.Width);
    const int height = static_cast<int>(header.Height);
    const bool colour = header.Depth >= 3;
    const bool alpha = header.Depth == 2 || header.Depth == 4;
    const size_t depth = header.Depth;
    TBitmap loaded;
    loaded.Allocate(width, height, colour ? pf24bit : pf8bit);
    if (!colour) {
        std::vector<TRGBQuad> greys(256);
        for (int i = 0; i < 256; ++i) {
            const auto v = static_cast<uint8_t>(i);
            greys[static_cast<size_t>(i)] = {v, v, v, 0};
        }
        loaded.SetColorTable(std::move(greys));
    }
    const std::vector<uint8_t> scale = ScaleTable(header.Maxval);
    std::vector<uint32_t> samples(static_cast<size_t>(width) * depth);
    TSampleReader reader(in, header);
    for (int y = 0; y < height; ++y) {
        reader.Row(samples.size(), samples.data());
        uint8_t* row = loaded.ScanLine(y);
        const uint32_t* s = samples.data();
        for (int x = 0; x < width; ++x, s += depth) {
            if (colour) {
                uint8_t r = scale[s[0]], g = scale[s[1]], b = scale[s[2]];
                if (alpha) {
                    const uint8_t a = scale[s[3]];
                    r = OntoWhite(r, a), g = OntoWhite(g, a), b = OntoWhite(b, a);
                }
                row[3 * x] = b, row[3 * x + 1] = g, row[3 * x + 2] = r;
            } else {
                row[x] = alpha ? OntoWhite(scale[s[0]], scale[s[1]]) : scale[s[0]];
            }
        }
    }
    bitmap.TakeContents(loaded);
}

void ReadPnm(TStream& stream, TBitmap& bitmap) {
    const int64_t remaining = stream.Remaining();
    std::vector<uint8_t> data(remaining > 0 ? static_cast<size_t>(remaining) : 0);
    stream.ReadBuffer(data.data(), data.size());
    ReadPnm(data.data(), data.size(), bitmap);
}

}  // namespace clarovex
