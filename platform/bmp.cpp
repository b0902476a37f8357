// BMP reading and writing for TBitmap.
//
// A file is BITMAPFILEHEADER (14 bytes: "BM", file size, two reserved words,
// offset of the pixel data), an information header whose first dword is its
// own size, optional colour masks, an optional colour table and the pixel
// rows, bottom-up unless the height is negative, each padded to 4 bytes.
// Every size the file states is checked against the bytes the stream holds
// before anything is allocated.

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "platform/bitmap.h"
#include "platform/byte_order.h"
#include "platform/exceptions.h"
#include "platform/limits.h"
#include "platform/platform_texts.h"
#include "platform/stream.h"

namespace clarovex {

namespace {

constexpr size_t FileHeaderSize = 14;
constexpr uint16_t BitmapSignature = 0x4D42;  // "BM"

// Compression values of the information header.
constexpr uint32_t BI_RGB = 0;
constexpr uint32_t BI_RLE8 = 1;
constexpr uint32_t BI_RLE4 = 2;
constexpr uint32_t BI_BITFIELDS = 3;
constexpr uint32_t BI_ALPHABITFIELDS = 6;

// Information header sizes: OS/2 core, OS/2 2.x short and full, Windows 3
// and its 52/56-byte mask extensions, V4, V5.
constexpr uint32_t CoreHeaderSize = 12;
constexpr uint32_t Os2ShortHeaderSize = 16;
constexpr uint32_t InfoHeaderSize = 40;
constexpr uint32_t Os2HeaderSize = 64;
constexpr uint32_t KnownHeaderSizes[] = {12, 16, 40, 52, 56, 64, 108, 124};

// Run-length data cannot expand without bound: a run pair gives at most 255
// pixels for 2 bytes. Larger claims (only reachable through end-of-line and
// delta skips) are refused so that a tiny file cannot demand a huge bitmap.
constexpr size_t MaxRlePixelsPerByte = 256;
constexpr size_t RlePixelAllowance = 65536;

[[noreturn]] void Invalid() {
    throw EInvalidGraphic(platformtext::InvalidBitmap);
}
[[noreturn]] void Invalid(const char* reason) {
    throw EInvalidGraphic(
        Format(platformtext::InvalidBitmapBecause, platformtext::InvalidBitmap, reason));
}

// Everything the headers say, validated.
struct BmpLayout {
    int width = 0, height = 0;
    bool topDown = false;
    unsigned bitCount = 0;
    uint32_t compression = BI_RGB;
    uint32_t masks[4] = {0, 0, 0, 0};  // red, green, blue, alpha
    TPixelFormat format = pf24bit;
    std::vector<TRGBQuad> colorTable;
    size_t dataOffset = 0;                             // from the start of the file
    size_t dataSize = 0;                               // bytes of pixel data to read
    int32_t pixelsPerMetreX = 0, pixelsPerMetreY = 0;  // as the header states them
};

// One colour channel of a bit-field pixel: shift, and the largest value.
struct Channel {
    unsigned shift = 0;
    uint32_t max = 0;
    explicit Channel(uint32_t mask) {
        if (mask != 0) {
            shift = static_cast<unsigned>(std::countr_zero(mask));
            max = mask >> shift;
        }
    }
    uint8_t Extract(uint32_t pixel, uint32_t mask) const {
        if (max == 0) return 0;
        uint64_t v = (pixel & mask) >> shift;
        return static_cast<uint8_t>((v * 255 + max / 2) / max);
    }
};

TPixelFormat ChooseFormat(BmpLayout& layout) {
    const uint32_t* m = layout.masks;
    switch (layout.bitCount) {
        case 1:
            return pf1bit;
        case 2:
        case 4:
            return pf4bit;
        case 8:
            return pf8bit;
        case 16:
            if (m[3] == 0 && m[0] == 0x7C00 && m[1] == 0x03E0 && m[2] == 0x001F) return pf15bit;
            if (m[3] == 0 && m[0] == 0xF800 && m[1] == 0x07E0 && m[2] == 0x001F) return pf16bit;
            return m[3] != 0 ? pf32bit : pf24bit;
        case 24:
            return pf24bit;
        case 32:
            if (m[0] == 0xFF0000 && m[1] == 0xFF00 && m[2] == 0xFF &&
                (m[3] == 0 || m[3] == 0xFF000000))
                return pf32bit;
            return m[3] != 0 ? pf32bit : pf24bit;
    }
    Invalid();
}

// Pixel data is copied as it is when the file's row layout is the bitmap's.
bool IsDirectCopy(const BmpLayout& layout) {
    if (layout.compression == BI_RLE8 || layout.compression == BI_RLE4) return false;
    switch (layout.bitCount) {
        case 1:
        case 4:
        case 8:
        case 24:
            return true;
        case 16:
            return layout.format == pf15bit || layout.format == pf16bit;
        case 32:
            return layout.format == pf32bit && layout.masks[0] == 0xFF0000 &&
                   layout.masks[1] == 0xFF00 && layout.masks[2] == 0xFF;
    }
    return false;
}

// The file header and the information header as the file states them.
struct BmpHeaders {
    uint32_t fileSize = 0, dataOffset = 0, headerSize = 0;
    uint32_t colorsUsed = 0, imageSize = 0;
    int64_t width = 0, height = 0;
    unsigned planes = 0;
    bool os2 = false;
    uint8_t info[124] = {};  // the information header, headerSize bytes of it
};

// Reads both headers, checking the signature and the header size.
BmpHeaders ReadHeaders(TStream& stream, size_t available, BmpLayout& layout) {
    if (available < FileHeaderSize + 4) Invalid();
    uint8_t head[FileHeaderSize + 4];
    stream.ReadBuffer(head, sizeof head);
    if (GetLE16(head) != BitmapSignature) Invalid();
    BmpHeaders h;
    h.fileSize = GetLE32(head + 2);
    h.dataOffset = GetLE32(head + 10);
    h.headerSize = GetLE32(head + 14);
    if (std::find(std::begin(KnownHeaderSizes), std::end(KnownHeaderSizes), h.headerSize) ==
        std::end(KnownHeaderSizes))
        Invalid();
    if (FileHeaderSize + h.headerSize > available) Invalid();
    std::memcpy(h.info, head + FileHeaderSize, 4);
    stream.ReadBuffer(h.info + 4, h.headerSize - 4);

    const uint8_t* info = h.info;
    h.os2 = h.headerSize == CoreHeaderSize || h.headerSize == Os2ShortHeaderSize ||
            h.headerSize == Os2HeaderSize;
    if (h.headerSize == CoreHeaderSize) {
        h.width = GetLE16(info + 4);
        h.height = static_cast<int16_t>(GetLE16(info + 6));
        h.planes = GetLE16(info + 8);
        layout.bitCount = GetLE16(info + 10);
    } else {
        h.width = static_cast<int32_t>(GetLE32(info + 4));
        h.height = static_cast<int32_t>(GetLE32(info + 8));
        h.planes = GetLE16(info + 12);
        layout.bitCount = GetLE16(info + 14);
        if (h.headerSize >= InfoHeaderSize) {
            layout.compression = GetLE32(info + 16);
            h.imageSize = GetLE32(info + 20);
            layout.pixelsPerMetreX = static_cast<int32_t>(GetLE32(info + 24));
            layout.pixelsPerMetreY = static_cast<int32_t>(GetLE32(info + 28));
            h.colorsUsed = GetLE32(info + 32);
        }
    }
    return h;
}

// The size and orientation, bounded by the pixel limit and the file.
void CheckGeometry(const BmpHeaders& h, size_t available, BmpLayout& layout) {
    // In the OS/2 header values 3 and 4 mean Huffman and 24-bit run-length
    // coding, which are not supported.
    if (h.os2 && layout.compression >= BI_BITFIELDS)
        Invalid(platformtext::BmpUnsupportedCompression);
    if (h.planes != 1) Invalid();
    if (h.width < 0) Invalid(platformtext::BmpNegativeWidth);
    layout.topDown = h.height < 0;
    const int64_t height = layout.topDown ? -h.height : h.height;
    if (!PixelCountFits(h.width, height)) {
        throw EInvalidGraphic(Format(platformtext::BmpOverLimit, platformtext::InvalidBitmap,
                                     static_cast<long long>(h.width),
                                     static_cast<long long>(height),
                                     static_cast<unsigned long long>(MaxPixelCount)));
    }
    if (h.fileSize > available) Invalid(platformtext::BmpFileShorterThanHeader);
    layout.width = static_cast<int>(h.width);
    layout.height = static_cast<int>(height);
}

// Compression and bit count must agree.
void CheckCompression(const BmpLayout& layout) {
    const unsigned bits = layout.bitCount;
    switch (layout.compression) {
        case BI_RGB:
            if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16 && bits != 24 &&
                bits != 32)
                Invalid(platformtext::BmpUnsupportedBitCount);
            break;
        case BI_RLE8:
            if (bits != 8) Invalid();
            break;
        case BI_RLE4:
            if (bits != 4) Invalid();
            break;
        case BI_BITFIELDS:
        case BI_ALPHABITFIELDS:
            if (bits != 16 && bits != 32) Invalid();
            break;
        default:
            Invalid(platformtext::BmpUnsupportedCompression);
    }
    if (layout.topDown && (layout.compression == BI_RLE8 || layout.compression == BI_RLE4))
        Invalid(platformtext::BmpTopDownRunLength);
}

// The colour masks: after a 40-byte header, inside a larger one, or the
// defaults of 16 and 32 bits. Returns where the colour table starts.
size_t ReadMasks(TStream& stream, const BmpHeaders& h, size_t available, BmpLayout& layout) {
    size_t afterHeader = FileHeaderSize + h.headerSize;
    if (layout.compression == BI_BITFIELDS || layout.compression == BI_ALPHABITFIELDS) {
        const unsigned maskCount = layout.compression == BI_ALPHABITFIELDS ? 4 : 3;
        if (h.headerSize == InfoHeaderSize) {
            if (afterHeader + 4 * maskCount > available) Invalid();
            uint8_t maskBytes[16];
            stream.ReadBuffer(maskBytes, 4 * maskCount);
            for (unsigned i = 0; i < maskCount; ++i) layout.masks[i] = GetLE32(maskBytes + 4 * i);
            afterHeader += 4 * maskCount;
        } else {
            for (unsigned i = 0; i < 4; ++i)
                layout.masks[i] = 4 * i + 44 <= h.headerSize ? GetLE32(h.info + 40 + 4 * i) : 0;
        }
    } else if (layout.bitCount == 16) {
        layout.masks[0] = 0x7C00, layout.masks[1] = 0x03E0, layout.masks[2] = 0x001F;
    } else if (layout.bitCount == 32) {
        layout.masks[0] = 0xFF0000, layout.masks[1] = 0xFF00, layout.masks[2] = 0xFF;
    }
    return afterHeader;
}

// The colour table of 1, 2, 4 and 8 bits per pixel, entries past 2^bits read
// over and dropped.
void ReadColorTable(TStream& stream, const BmpHeaders& h, size_t afterHeader, size_t available,
                    BmpLayout& layout) {
    if (layout.bitCount > 8) return;
    const size_t maxEntries = size_t{1} << layout.bitCount;
    const size_t entrySize = h.headerSize == CoreHeaderSize ? 3 : 4;
    size_t count = h.colorsUsed != 0 ? h.colorsUsed : maxEntries;
    // OS/2 files often carry a table shorter than the bit count allows;
    // its end is the start of the pixel data.
    if (h.os2 && h.colorsUsed == 0)
        count = std::min(count, (h.dataOffset - afterHeader) / entrySize);
    auto tableBytes = CheckedMul(count, entrySize);
    auto tableEnd = tableBytes ? CheckedAdd(afterHeader, *tableBytes) : std::nullopt;
    if (!tableEnd || *tableEnd > available) Invalid(platformtext::BmpColorTableTooLong);
    const size_t keep = std::min(count, maxEntries);
    std::vector<uint8_t> raw(keep * entrySize);
    stream.ReadBuffer(raw.data(), raw.size());
    layout.colorTable.resize(keep);
    for (size_t i = 0; i < keep; ++i) {
        const uint8_t* e = raw.data() + i * entrySize;
        layout.colorTable[i] = {e[0], e[1], e[2], 0};
    }
}

// The bytes of pixel data to read, which the file must hold.
void SizePixelData(const BmpHeaders& h, size_t available, BmpLayout& layout) {
    const size_t remaining = available - layout.dataOffset;
    if (h.imageSize > remaining) Invalid(platformtext::BmpDataLargerThanFile);
    const auto width = static_cast<size_t>(layout.width);
    const auto height = static_cast<size_t>(layout.height);
    if (layout.compression == BI_RLE8 || layout.compression == BI_RLE4) {
        layout.dataSize = h.imageSize != 0 ? h.imageSize : remaining;
        if (width * height > layout.dataSize * MaxRlePixelsPerByte + RlePixelAllowance)
            Invalid(platformtext::BmpRunLengthTooShort);
    } else {
        const auto size = PaddedRowsSize(width, height, layout.bitCount);
        if (!size || size->Bytes > remaining) Invalid(platformtext::BmpDataShorterThanImage);
        layout.dataSize = size->Bytes;
    }
}

// Reads and checks the headers and the colour table; leaves the stream
// just after what was read. `available` is the number of bytes from the
// start of the file to the end of the stream.
BmpLayout ReadLayout(TStream& stream, size_t available) {
    BmpLayout layout;
    const BmpHeaders headers = ReadHeaders(stream, available, layout);
    CheckGeometry(headers, available, layout);
    CheckCompression(layout);
    const size_t afterHeader = ReadMasks(stream, headers, available, layout);
    layout.format = ChooseFormat(layout);
    if (headers.dataOffset < afterHeader) Invalid();
    if (headers.dataOffset > available) Invalid(platformtext::BmpDataOffsetBeyondEnd);
    layout.dataOffset = headers.dataOffset;
    ReadColorTable(stream, headers, afterHeader, available, layout);
    SizePixelData(headers, available, layout);
    return layout;
}

// Decodes BI_RLE8 / BI_RLE4 data into a zeroed bitmap (rows from the bottom).
// Returns false, having written nothing outside, as soon as a run would pass
// the end of its row. Moving past the last row ends the image, and so does
// data that ends without an end-of-bitmap code: the rest stays blank.
bool DecodeRle(const std::vector<uint8_t>& data, bool fourBit, TBitmap& bitmap) {
    const int64_t width = bitmap.Width(), height = bitmap.Height();
    const size_t size = data.size();
    size_t pos = 0;
    int64_t x = 0, y = 0;

    // Callers have checked that the run fits the row and y is inside; y
    // counts from the bottom, as the file's rows do.
    auto put = [&](unsigned index) {
        uint8_t* row = bitmap.ScanLine(static_cast<int>(height - 1 - y));
        PackedSet(row, static_cast<size_t>(x), fourBit ? 4 : 8, index);
        ++x;
    };

    while (pos + 1 < size && y < height) {
        const unsigned count = data[pos], value = data[pos + 1];
        pos += 2;
        if (count > 0) {
            // A run; four-bit runs alternate the two nibbles of the value.
            if (x + count > width) return false;
            for (unsigned i = 0; i < count; ++i)
                put(fourBit ? ((i & 1) ? value & 15 : value >> 4) : value);
            continue;
        }
        switch (value) {
            case 0:  // end of line
                x = 0;
                ++y;
                break;
            case 1:  // end of bitmap
                return true;
            case 2:  // delta: move right and up
                if (pos + 1 >= size) return true;
                x += data[pos];
                y += data[pos + 1];
                pos += 2;
                break;
            default: {  // absolute run of `value` pixels, padded to a word
                const size_t bytes = fourBit ? (value + 1) / 2 : value;
                if (pos + bytes > size) return true;
                if (x + value > width) return false;
                for (unsigned i = 0; i < value; ++i) {
                    const uint8_t b = data[pos + (fourBit ? i / 2 : i)];
                    put(fourBit ? ((i & 1) ? b & 15 : b >> 4) : b);
                }
                pos += (bytes + 1) & ~size_t{1};
                break;
            }
        }
    }
    return true;
}

// Converts one file row that needs more than a copy into the bitmap's row.
void ConvertRow(const BmpLayout& layout, const Channel* channels, const uint8_t* src,
                uint8_t* dst) {
    const int width = layout.width;
    if (layout.bitCount == 2) {
        // Two-bit indices widen to four-bit ones.
        for (int x = 0; x < width; ++x) PackedSet<4>(dst, x, PackedGet<2>(src, x));
        return;
    }
    const unsigned bytesPerPixel = layout.bitCount / 8;
    const unsigned outBytes = layout.format == pf32bit ? 4 : 3;
    for (int x = 0; x < width; ++x) {
        const uint8_t* p = src + static_cast<size_t>(x) * bytesPerPixel;
        const uint32_t pixel = bytesPerPixel == 2 ? GetLE16(p) : GetLE32(p);
        uint8_t* q = dst + static_cast<size_t>(x) * outBytes;
        q[0] = channels[2].Extract(pixel, layout.masks[2]);
        q[1] = channels[1].Extract(pixel, layout.masks[1]);
        q[2] = channels[0].Extract(pixel, layout.masks[0]);
        if (outBytes == 4) q[3] = channels[3].Extract(pixel, layout.masks[3]);
    }
}

}  // namespace

void TBitmap::LoadFromStream(TStream& stream) {
    const int64_t start = stream.Position();
    const int64_t remaining = stream.Remaining();
    const size_t available = remaining > 0 ? static_cast<size_t>(remaining) : 0;
    BmpLayout layout = ReadLayout(stream, available);

    TBitmap image;
    image.Allocate(layout.width, layout.height, layout.format);
    if (layout.bitCount <= 8) image.SetColorTable(layout.colorTable);
    stream.SetPosition(start + static_cast<int64_t>(layout.dataOffset));

    if (layout.compression == BI_RLE8 || layout.compression == BI_RLE4) {
        std::vector<uint8_t> data(layout.dataSize);
        stream.ReadBuffer(data.data(), data.size());
        if (!DecodeRle(data, layout.compression == BI_RLE4, image))
            Invalid(platformtext::BmpRunOutsideImage);
    } else if (!image.Empty()) {
        const size_t fileStride = layout.dataSize / static_cast<size_t>(layout.height);
        const bool direct =
            IsDirectCopy(layout) && fileStride == static_cast<size_t>(image.RowStride());
        std::vector<uint8_t> row(direct ? 0 : fileStride);
        const Channel channels[4] = {Channel(layout.masks[0]), Channel(layout.masks[1]),
                                     Channel(layout.masks[2]), Channel(layout.masks[3])};
        for (int i = 0; i < layout.height; ++i) {
            uint8_t* dst = image.ScanLine(layout.topDown ? i : layout.height - 1 - i);
            if (direct) {
                stream.ReadBuffer(dst, fileStride);
            } else {
                stream.ReadBuffer(row.data(), fileStride);
                ConvertRow(layout, channels, row.data(), dst);
            }
        }
    }
    Assign(&image);
    readPixelsPerMetreX_ = layout.pixelsPerMetreX;
    readPixelsPerMetreY_ = layout.pixelsPerMetreY;
}

void TBitmap::SaveToStream(TStream& stream) {
    const TPixelFormat format = format_ == pfDevice ? pf24bit : format_;
    if (format == pfCustom) Invalid(platformtext::BmpCustomFormat);
    const unsigned bits = static_cast<unsigned>(PixelFormatBits(format));
    const bool indexed = bits <= 8;
    const uint32_t compression = format == pf16bit ? BI_BITFIELDS : BI_RGB;

    std::vector<TRGBQuad> table;
    if (indexed) table = colorTable_.empty() ? DefaultColorTable(format) : colorTable_;
    const size_t masksSize = compression == BI_BITFIELDS ? 12 : 0;
    const size_t dataOffset = FileHeaderSize + InfoHeaderSize + masksSize + 4 * table.size();
    const TRowsSize rows =
        *PaddedRowsSize(static_cast<size_t>(Width()), static_cast<size_t>(Height()), bits);
    const size_t rowBytes = rows.Stride, imageSize = rows.Bytes;
    if (dataOffset + imageSize > 0xFFFFFFFFu)
        throw EInvalidGraphic(platformtext::BmpTooLargeToWrite);

    std::vector<uint8_t> header;
    header.reserve(dataOffset);
    AppendLE16(header, BitmapSignature);
    AppendLE32(header, static_cast<uint32_t>(dataOffset + imageSize));
    AppendLE32(header, 0);
    AppendLE32(header, static_cast<uint32_t>(dataOffset));
    AppendLE32(header, InfoHeaderSize);
    AppendLE32(header, static_cast<uint32_t>(Width()));
    AppendLE32(header, static_cast<uint32_t>(Height()));
    AppendLE16(header, 1);
    AppendLE16(header, bits);
    AppendLE32(header, compression);
    AppendLE32(header, static_cast<uint32_t>(imageSize));
    AppendLE32(header, 0);
    AppendLE32(header, 0);
    AppendLE32(header, indexed ? static_cast<uint32_t>(table.size()) : 0);
    AppendLE32(header, 0);
    if (compression == BI_BITFIELDS) {
        AppendLE32(header, 0xF800);
        AppendLE32(header, 0x07E0);
        AppendLE32(header, 0x001F);
    }
    for (const TRGBQuad& q : table) {
        header.push_back(q.rgbBlue);
        header.push_back(q.rgbGreen);
        header.push_back(q.rgbRed);
        header.push_back(0);
    }
    stream.WriteBuffer(header.data(), header.size());

    // Memory already holds the rows bottom-up with the file's padding.
    if (rowBytes == store_.Stride()) {
        stream.WriteBuffer(Bits(), imageSize);
    } else if (Height() > 0) {
        std::vector<uint8_t> row(rowBytes, 0);
        for (int y = Height() - 1; y >= 0; --y) {
            std::memcpy(row.data(), ScanLine(y), std::min(rowBytes, store_.Stride()));
            stream.WriteBuffer(row.data(), rowBytes);
        }
    }
}

}  // namespace clarovex
