// The header chunk: its reading and writing, and the pixel storage it owns.
#include <algorithm>
#include <cmath>
#include <cstring>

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
    DibSection = {};
    AlphaStorage = {};
    LowByteStorage = {};
    PaletteHandle.reset();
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

void TChunkIHDR::CopyPaletteToDibInfo(const HPALETTE& palette) {
    int n = std::min(PaletteEntryCount(palette), 256);
    for (int i = 0; i < n; ++i) {
        const TPaletteEntry& e = palette->Entries[i];
        DibInfo.Colors[i] = {e.peBlue, e.peGreen, e.peRed, 0};
    }
    DibInfo.Header.biClrUsed = static_cast<uint32_t>(n);
}

void TChunkIHDR::BuildStorage() {
    DibInfo = {};
    ReleaseImage();
    if (!PixelCountFits(Width, Height)) throw MakePixelLimitError(Width, Height);

    const int bits = StoredBitsFor(ColorType, BitDepth);
    IndexedDib = ColorType == COLOR_GRAYSCALE || ColorType == COLOR_PALETTE ||
                 ColorType == COLOR_GRAYSCALEALPHA;
    TBitmapInfoHeader& h = DibInfo.Header;
    h.biSize = 40;
    h.biWidth = static_cast<int32_t>(Width);
    h.biHeight = static_cast<int32_t>(Height);
    h.biPlanes = 1;
    h.biBitCount = static_cast<uint16_t>(bits);
    h.biClrUsed = IndexedDib && bits ? 1u << bits : 0;

    RowStride = static_cast<int>(((size_t{static_cast<unsigned>(bits)} * Width + 31) / 32) * 4);
    const size_t pixels = size_t{Width} * Height;
    if (ColorType == COLOR_GRAYSCALEALPHA || ColorType == COLOR_RGBALPHA)
        AlphaStorage.assign(pixels, 0);
    if (BitDepth == 16) LowByteStorage.assign(size_t(RowStride) * Height, 0);

    if (IndexedDib && bits) {
        HPALETTE palette = ColorType == COLOR_PALETTE ? MakePalette(HalftonePalette()->Entries)
                                                      : MakeGreyPalette(BitDepth);
        palette->Entries.resize(size_t{1} << bits);
        h.biClrUsed = 1u << bits;
        CopyPaletteToDibInfo(palette);
        PaletteHandle = std::move(palette);
    }
    DibSection.assign(size_t(RowStride) * Height, 0);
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
    std::memcpy(DibSection.data(), src.DibSection.data(),
                std::min(DibSection.size(), src.DibSection.size()));
    if (!AlphaStorage.empty() && !src.AlphaStorage.empty())
        std::memcpy(AlphaStorage.data(), src.AlphaStorage.data(),
                    std::min(AlphaStorage.size(), src.AlphaStorage.size()));
    std::memcpy(DibInfo.Colors, src.DibInfo.Colors, sizeof DibInfo.Colors);
    if (src.PaletteHandle) PaletteHandle = MakePalette(src.PaletteHandle->Entries);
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
    Width = ReadBE32(b);
    Height = ReadBE32(b + 4);
    BitDepth = b[8];
    ColorType = b[9];
    CompressionMethod = b[10];
    FilterMethod = b[11];
    InterlaceMethod = b[12];
    if (Width > 65535 || Height > 65535) throw EPNGSizeExceeds();
    if (CompressionMethod != 0) throw EPNGUnknownCompression();
    if (InterlaceMethod != 0 && InterlaceMethod != 1) throw EPNGUnknownInterlace();
    // Deliberate difference: headers the standard does not allow are refused
    // here instead of building storage no converter can fill.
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
    WriteBE32(b, Width);
    WriteBE32(b + 4, Height);
    b[8] = BitDepth;
    b[9] = ColorType;
    b[10] = CompressionMethod;
    b[11] = FilterMethod;
    b[12] = static_cast<uint8_t>(OwnerImage()->Interlacing);
    return TChunk::WriteBody(stream);
}

}  // namespace clarovex
