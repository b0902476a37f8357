// The header chunk: its reading and writing, and the pixel storage it owns.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/byte_order.h"
#include "platform/limits.h"
#include "platform/stream.h"
#include "png/chunks.h"
#include "png/crc32.h"
#include "png/png_object.h"

namespace clarovex {

const TChunkClass TChunkIHDR::Class = {
    "TChunkIHDR", &TChunk::Class,
    [](TPNGObject* owner) { return std::unique_ptr<TChunk>(std::make_unique<TChunkIHDR>(owner)); }};

namespace {

// Stored bits per pixel of a colour type and bit depth; 0 for fields outside
// the storage table (no usable storage is built for them).
int StoredBitsFor(uint8_t colorType, uint8_t bitDepth) {
    switch (colorType) {
        case COLOR_RGB:
        case COLOR_RGBALPHA:
            return 24;
        case COLOR_GRAYSCALE:
        case COLOR_PALETTE:
        case COLOR_GRAYSCALEALPHA:
            switch (bitDepth) {
                case 1:
                    return 1;
                case 2:
                    return 4;  // 2-bit samples are stored as 4-bit values
                case 4:
                    return 4;
                case 8:
                    return 8;
                case 16:
                    return 8;  // the high-order byte; the low one goes to LowBytePlane
                default:
                    return 0;
            }
        default:
            return 0;
    }
}

// The colour type and bit depth pairs the PNG standard allows.
bool ValidHeaderFields(uint8_t colorType, uint8_t bitDepth) {
    switch (colorType) {
        case COLOR_GRAYSCALE:
            return bitDepth == 1 || bitDepth == 2 || bitDepth == 4 || bitDepth == 8 ||
                   bitDepth == 16;
        case COLOR_PALETTE:
            return bitDepth == 1 || bitDepth == 2 || bitDepth == 4 || bitDepth == 8;
        case COLOR_RGB:
        case COLOR_GRAYSCALEALPHA:
        case COLOR_RGBALPHA:
            return bitDepth == 8 || bitDepth == 16;
        default:
            return false;
    }
}

}  // namespace

TChunkIHDR::TChunkIHDR(TPNGObject* owner) : TChunk(owner, Class) {}

TChunkIHDR::~TChunkIHDR() {
    ReleaseImage();
}

void TChunkIHDR::ReleaseImage() {
    DibSection.Release();
    AlphaStorage.Release();
    LowByteStorage.Release();
    ColorsUsed = 0;
}

HPALETTE TChunkIHDR::Palette() const {
    if (!HasPalette()) return nullptr;
    std::vector<TPaletteEntry> entries(ColorsUsed);
    for (uint32_t i = 0; i < ColorsUsed; ++i)
        entries[i] = {Colors[i].rgbRed, Colors[i].rgbGreen, Colors[i].rgbBlue, 0};
    return MakePalette(std::move(entries));
}

TBitmapInfoHeader TChunkIHDR::DibHeader() const {
    TBitmapInfoHeader h;
    h.biSize = 40;
    h.biWidth = static_cast<int32_t>(Width);
    // Positive: the rows lie bottom-up.
    h.biHeight = static_cast<int32_t>(Height);
    h.biPlanes = 1;
    h.biBitCount = static_cast<uint16_t>(StoredBits());
    h.biClrUsed = ColorsUsed;
    return h;
}

HPALETTE TChunkIHDR::MakeGreyPalette(int depth) const {
    const int n = depth >= 16 ? 256 : 1 << depth;
    const uint8_t* gamma = OwnerImage()->DecodeGamma;
    std::vector<TPaletteEntry> entries(n);
    for (int i = 0; i < n; ++i) {
        // i x 255 / (n - 1), rounded to nearest.
        int v = n > 1 ? static_cast<int>(std::lround(i * 255.0 / (n - 1))) : 0;
        uint8_t g = gamma[v];
        entries[i] = {g, g, g, 0};
    }
    return MakePalette(std::move(entries));
}

void TChunkIHDR::CopyPaletteToColors(const HPALETTE& palette) {
    int n = std::min(PaletteEntryCount(palette), 256);
    for (int i = 0; i < n; ++i) {
        const TPaletteEntry& e = palette->Entries[i];
        Colors[i] = {e.peBlue, e.peGreen, e.peRed, 0};
    }
    ColorsUsed = static_cast<uint32_t>(n);
}

void TChunkIHDR::BuildStorage() {
    std::fill(std::begin(Colors), std::end(Colors), TRGBQuad{});
    ReleaseImage();
    if (!PixelCountFits(Width, Height)) throw MakePixelLimitError(Width, Height);

    const int bits = StoredBitsFor(ColorType, BitDepth);
    IndexedDib = ColorType == COLOR_GRAYSCALE || ColorType == COLOR_PALETTE ||
                 ColorType == COLOR_GRAYSCALEALPHA;
    const int width = static_cast<int>(Width), height = static_cast<int>(Height);
    const unsigned storedBits = static_cast<unsigned>(bits);
    // The pixel limit keeps every size below overflow.
    if (ColorType == COLOR_GRAYSCALEALPHA || ColorType == COLOR_RGBALPHA)
        (void)AlphaStorage.Allocate(width, height, 8, TRowOrder::roTopDown, 1);
    if (BitDepth == 16)
        (void)LowByteStorage.Allocate(width, height, storedBits, TRowOrder::roBottomUp);

    if (IndexedDib && bits) {
        HPALETTE palette = ColorType == COLOR_PALETTE ? MakePalette(HalftonePalette()->Entries)
                                                      : MakeGreyPalette(BitDepth);
        palette->Entries.resize(size_t{1} << bits);
        CopyPaletteToColors(palette);
    }
    (void)DibSection.Allocate(width, height, storedBits, TRowOrder::roBottomUp);
}

void TChunkIHDR::CopyChunk(const TChunk& source) {
    if (&source.ChunkClass() != &Class) throw EPngError(PngTexts.ChunksNotCompatible);
    const auto& src = static_cast<const TChunkIHDR&>(source);
    Width = src.Width;
    Height = src.Height;
    BitDepth = src.BitDepth;
    ColorType = src.ColorType;
    CompressionMethod = src.CompressionMethod;
    FilterMethod = src.FilterMethod;
    InterlaceMethod = src.InterlaceMethod;
    BuildStorage();
    if (!DibSection.Empty() && !src.DibSection.Empty())
        std::memcpy(DibSection.Data(), src.DibSection.Data(),
                    std::min(DibSection.Size(), src.DibSection.Size()));
    if (!AlphaStorage.Empty() && !src.AlphaStorage.Empty())
        std::memcpy(AlphaStorage.Data(), src.AlphaStorage.Data(),
                    std::min(AlphaStorage.Size(), src.AlphaStorage.Size()));
    std::copy(std::begin(src.Colors), std::end(src.Colors), std::begin(Colors));
    // The copy's palette is the source's, entry count included.
    if (src.HasPalette()) ColorsUsed = src.ColorsUsed;
}

EPNGOutMemory MakePixelLimitError(uint64_t width, uint64_t height) {
    return EPNGOutMemory(Format(PngTexts.ExceedsPixelLimit, static_cast<unsigned>(width),
                                static_cast<unsigned>(height),
                                static_cast<unsigned long long>(MaxPixelCount)));
}

bool TChunkIHDR::ReadBody(TStream& stream, const TChunkType& type, uint32_t length) {
    ReadRawBody(stream, type, length);
    if (BodySize() < 13) throw EPngInvalidIHDR();
    const uint8_t* b = Body();
    Width = GetBE32(b);
    Height = GetBE32(b + 4);
    BitDepth = b[8];
    ColorType = b[9];
    CompressionMethod = b[10];
    FilterMethod = b[11];
    InterlaceMethod = b[12];
    if (Width > 65535 || Height > 65535) throw EPNGSizeExceeds();
    if (CompressionMethod != 0) throw EPNGUnknownCompression();
    if (InterlaceMethod != 0 && InterlaceMethod != 1) throw EPNGUnknownInterlace();
    // Headers the PNG standard does not allow are refused here instead of
    // building storage that no row converter can fill.
    if (Width == 0 || Height == 0 || !ValidHeaderFields(ColorType, BitDepth))
        throw EPngInvalidIHDR();
    // Deflate packs at most 1032 bytes into one, so an image whose filtered
    // rows the rest of the stream cannot hold is cut short or forged; it is
    // refused before a tiny file can reserve storage for a huge image (sizes
    // over the pixel limit are refused by BuildStorage as out of memory).
    const uint64_t filteredBytes =
        (uint64_t{RowGeometryFor(ColorType, BitDepth, Width).RowBytes} + 1) * Height;
    if (PixelCountFits(Width, Height) &&
        filteredBytes > static_cast<uint64_t>(stream.Remaining()) * 1032 + 65536)
        throw EPngUnexpectedEnd();
    OwnerImage()->Interlacing = static_cast<TInterlaceMethod>(InterlaceMethod);
    BuildStorage();
    return true;
}

bool TChunkIHDR::WriteBody(TStream& stream) {
    // A 2-bit image is written (and from now on described) as 4-bit: the
    // stored pixels already are 4-bit values.
    if (BitDepth == 2) BitDepth = 4;
    SetBodySize(13);
    uint8_t* b = Body();
    PutBE32(b, Width);
    PutBE32(b + 4, Height);
    b[8] = BitDepth;
    b[9] = ColorType;
    b[10] = CompressionMethod;
    b[11] = FilterMethod;
    b[12] = static_cast<uint8_t>(OwnerImage()->Interlacing);
    return TChunk::WriteBody(stream);
}

}  // namespace clarovex
