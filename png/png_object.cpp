// TPNGObject: construction, the chunk list, geometry, pixel access, resizing,
// copying and transparency; and the module's registration with TPicture.
#include "png/png_object.h"

#include <algorithm>
#include <cstring>

#include "platform/limits.h"
#include "platform/picture.h"

namespace clarovex {

namespace {
// Registers the class with the picture container when the program starts.
// Kept in the file of TPNGObject's constructor so it is always linked.
const TFileFormatRegistration PngRegistration("PNG", "Portable Network Graphics", [] {
    return std::unique_ptr<TGraphic>(std::make_unique<TPNGObject>());
});
}  // namespace

TPNGObject::TPNGObject() : ChunkList(this) {}

TPNGObject::~TPNGObject() {
    DropAllChunks();
}

std::unique_ptr<TGraphic> TPNGObject::NewInstance() const {
    return std::make_unique<TPNGObject>();
}

void TPNGObject::DropAllChunks() {
    for (int i = 0; i < 256; ++i) EncodeGamma[i] = DecodeGamma[i] = static_cast<uint8_t>(i);
    ChunkList.SetCount(0);
    TextBudget = MaxInflatedTextPerImage;
}

bool TPNGObject::HasHeader() const {
    TChunk* first = ChunkList.ChunkAt(0);
    return first && first->IsA(TChunkIHDR::Class);
}

TChunkIHDR& TPNGObject::HeaderChunk() const {
    if (!HasHeader()) throw EPNGHeaderNotPresent();
    return *static_cast<TChunkIHDR*>(ChunkList.ChunkAt(0));
}

int TPNGObject::Width() const {
    return HasHeader() ? static_cast<int>(HeaderChunk().Width) : 0;
}
int TPNGObject::Height() const {
    return HasHeader() ? static_cast<int>(HeaderChunk().Height) : 0;
}
void TPNGObject::SetWidth(int width) {
    ChangeSize(width, Height());
}
void TPNGObject::SetHeight(int height) {
    ChangeSize(Width(), height);
}

HPALETTE TPNGObject::Palette() const {
    return HeaderChunk().PaletteHandle;
}

bool TPNGObject::Transparent() const {
    return TransparencyKind() != tkNone;
}

TRowGeometry RowGeometryFor(uint8_t colorType, uint8_t bitDepth, uint32_t width) {
    const uint64_t w = width, d = bitDepth;
    TRowGeometry g;
    switch (colorType) {
        case COLOR_GRAYSCALE:
        case COLOR_PALETTE:
            g.RowBytes = static_cast<uint32_t>((w * d + 7) / 8);
            g.FilterDistance = colorType == COLOR_GRAYSCALE && d == 16 ? 2 : 1;
            break;
        case COLOR_RGB:
            g.RowBytes = static_cast<uint32_t>(w * d * 3 / 8);
            g.FilterDistance = static_cast<uint32_t>(d * 3 / 8);
            break;
        case COLOR_GRAYSCALEALPHA:
            g.RowBytes = static_cast<uint32_t>(w * d * 2 / 8);
            g.FilterDistance = static_cast<uint32_t>(d / 4);
            break;
        case COLOR_RGBALPHA:
            g.RowBytes = static_cast<uint32_t>(w * d * 4 / 8);
            g.FilterDistance = static_cast<uint32_t>(d / 2);
            break;
        default:
            break;
    }
    return g;
}

TRowGeometry TPNGObject::RowGeometry() const {
    if (!HasHeader()) return {};
    const TChunkIHDR& h = HeaderChunk();
    return RowGeometryFor(h.ColorType, h.BitDepth, h.Width);
}

uint8_t* TPNGObject::PixelRow(int y) const {
    TChunkIHDR& h = HeaderChunk();
    return h.PixelBits() + size_t(h.RowStride) * (h.Height - 1 - y);
}

uint8_t* TPNGObject::AlphaRow(int y) const {
    TChunkIHDR& h = HeaderChunk();
    if (h.ColorType != COLOR_GRAYSCALEALPHA && h.ColorType != COLOR_RGBALPHA) return nullptr;
    return h.AlphaPlane() + size_t(y) * h.Width;
}

uint8_t* TPNGObject::LowByteRow(int y) const {
    TChunkIHDR& h = HeaderChunk();
    if (!h.LowBytePlane()) return nullptr;
    return h.LowBytePlane() + size_t(h.RowStride) * (h.Height - 1 - y);
}

void TPNGObject::InstallPalette(const HPALETTE& palette, bool updateColors) {
    TChunkIHDR& h = HeaderChunk();
    if (!h.IndexedDib) return;
    if (updateColors) h.CopyPaletteToDibInfo(palette);
    h.PaletteHandle = palette;
}

void TPNGObject::ChangeSize(int width, int height) {
    if (width < 1 || height < 1) throw EPNGInvalidNewSize();
    TChunkIHDR& h = HeaderChunk();
    if (!PixelCountFits(width, height)) throw MakePixelLimitError(width, height);
    const int bits = h.StoredBits();
    const int oldWidth = static_cast<int>(h.Width), oldHeight = static_cast<int>(h.Height);
    const int oldStride = h.RowStride;
    const int newStride = static_cast<int>(((size_t(bits) * width + 31) / 32) * 4);
    const int rows = std::min(height, oldHeight);
    const size_t rowCopy = static_cast<size_t>(std::min(newStride, oldStride));

    // Rows keep their place counted from the top (the image keeps its top-left corner).
    auto copyRows = [&](const TPixelBuffer& from, TPixelBuffer& to) {
        for (int y = 0; y < rows; ++y)
            std::memcpy(to.data() + size_t(newStride) * (height - 1 - y),
                        from.data() + size_t(oldStride) * (oldHeight - 1 - y), rowCopy);
    };
    TPixelBuffer section(size_t(newStride) * height);
    copyRows(h.DibSection, section);
    if (h.ColorType == COLOR_GRAYSCALEALPHA || h.ColorType == COLOR_RGBALPHA) {
        TPixelBuffer alpha(size_t(width) * height, 255);
        const size_t n = static_cast<size_t>(std::min(width, oldWidth));
        for (int y = 0; y < rows; ++y)
            std::memcpy(alpha.data() + size_t(y) * width,
                        h.AlphaStorage.data() + size_t(y) * oldWidth, n);
        h.AlphaStorage = std::move(alpha);
    }
    if (h.BitDepth == 16) {
        TPixelBuffer low(size_t(newStride) * height);
        if (!h.LowByteStorage.empty()) copyRows(h.LowByteStorage, low);
        h.LowByteStorage = std::move(low);
    }
    h.DibSection = std::move(section);
    h.DibInfo.Header.biWidth = width;
    h.DibInfo.Header.biHeight = height;
    h.RowStride = newStride;
    h.Width = static_cast<uint32_t>(width);
    h.Height = static_cast<uint32_t>(height);
}

namespace {
// Sample x of a packed row at `bits` per pixel, leftmost pixel in the high bits.
inline unsigned PackedSample(const uint8_t* row, int x, int bits) {
    switch (bits) {
        case 1:
            return (row[x >> 3] >> (7 - (x & 7))) & 1;
        case 2:
            return (row[x >> 2] >> ((3 - (x & 3)) * 2)) & 3;
        case 4:
            return (row[x >> 1] >> ((1 - (x & 1)) * 4)) & 15;
        default:
            return row[x];
    }
}
inline void SetPackedSample(uint8_t* row, int x, int bits, unsigned v) {
    switch (bits) {
        case 1: {
            int s = 7 - (x & 7);
            row[x >> 3] = static_cast<uint8_t>((row[x >> 3] & ~(1 << s)) | ((v & 1) << s));
            break;
        }
        case 4: {
            int s = (1 - (x & 1)) * 4;
            row[x >> 1] = static_cast<uint8_t>((row[x >> 1] & ~(15 << s)) | ((v & 15) << s));
            break;
        }
        default:
            row[x] = static_cast<uint8_t>(v);
    }
}
}  // namespace

TColor TPNGObject::PixelAt(int x, int y) const {
    if (!HasHeader()) return 0;
    TChunkIHDR& h = HeaderChunk();
    if (x < 0 || y < 0 || x >= static_cast<int>(h.Width) || y >= static_cast<int>(h.Height))
        return 0;
    const uint8_t* row = PixelRow(y);
    switch (h.ColorType) {
        case COLOR_PALETTE: {
            unsigned i = PackedSample(row, x, h.StoredBits());
            const auto& p = h.PaletteHandle;
            if (!p || i >= p->Entries.size()) return 0;
            // The palette colours already carry the gamma correction of reading.
            const TPaletteEntry& e = p->Entries[i];
            return RGB(e.peRed, e.peGreen, e.peBlue);
        }
        case COLOR_GRAYSCALE: {
            const int bits = h.StoredBits();
            unsigned v = PackedSample(row, x, bits);
            v = bits == 1 ? v * 255 : bits == 4 ? v * 17 : v;
            uint8_t g = DecodeGamma[v & 255];
            return RGB(g, g, g);
        }
        case COLOR_GRAYSCALEALPHA:
            return RGB(row[x], row[x], row[x]);
        case COLOR_RGB:
        case COLOR_RGBALPHA: {
            const uint8_t* p = row + size_t(x) * 3;
            return RGB(p[2], p[1], p[0]);
        }
        default:
            return 0;
    }
}

void TPNGObject::SetPixelAt(int x, int y, TColor color) {
    if (!HasHeader()) return;
    TChunkIHDR& h = HeaderChunk();
    if (x < 0 || y < 0 || x >= static_cast<int>(h.Width) || y >= static_cast<int>(h.Height)) return;
    uint8_t* row = PixelRow(y);
    switch (h.ColorType) {
        case COLOR_PALETTE:
        case COLOR_GRAYSCALE:
            if (h.StoredBits())
                SetPackedSample(
                    row, x, h.StoredBits(),
                    static_cast<unsigned>(GetNearestPaletteIndex(h.PaletteHandle, color)));
            break;
        case COLOR_GRAYSCALEALPHA:
            row[x] = GetRValue(color);
            break;
        case COLOR_RGB:
        case COLOR_RGBALPHA: {
            uint8_t* p = row + size_t(x) * 3;
            p[0] = GetBValue(color);
            p[1] = GetGValue(color);
            p[2] = GetRValue(color);
            break;
        }
        default:
            break;
    }
}

void TPNGObject::CopyImage(const TPNGObject& source) {
    if (&source == this) return;
    Interlacing = source.Interlacing;
    SetIdatChunkLimit(source.IdatChunkLimit());
    DeflateLevel = source.DeflateLevel;
    RowFilters = source.RowFilters;
    DropAllChunks();
    ChunkList.SetCount(source.ChunkList.Count());
    for (int i = 0; i < source.ChunkList.Count(); ++i) {
        const TChunk* from = source.ChunkList.ChunkAt(i);
        std::unique_ptr<TChunk> chunk = from->ChunkClass().CreateFor(this);
        TChunk* to = chunk.get();
        ChunkList.SetItem(i, std::move(chunk));
        to->CopyChunk(*from);
    }
}

void TPNGObject::Assign(const TPersistent* source) {
    if (!source) {
        DropAllChunks();
    } else if (const auto* png = dynamic_cast<const TPNGObject*>(source)) {
        CopyImage(*png);
    } else if (const auto* bitmap = dynamic_cast<const TBitmap*>(source)) {
        ImportBitmap(*bitmap, bitmap->Transparent(), ColorToRGB(bitmap->TransparentColor()));
    } else {
        TGraphic::Assign(source);
    }
}

void TPNGObject::AssignTo(TPersistent& dest) const {
    if (auto* png = dynamic_cast<TPNGObject*>(&dest)) {
        png->CopyImage(*this);
    } else if (auto* bitmap = dynamic_cast<TBitmap*>(&dest); bitmap && HasHeader()) {
        AssignToBitmap(*bitmap);
    } else {
        TGraphic::AssignTo(dest);
    }
}

TPNGTransparencyKind TPNGObject::TransparencyKind() const {
    const TChunkIHDR& h = HeaderChunk();
    const TChunktRNS* trns = ChunkList.Find<TChunktRNS>();
    switch (h.ColorType) {
        case COLOR_GRAYSCALE:
        case COLOR_RGB:
            return trns ? tkColorKey : tkNone;
        case COLOR_PALETTE:
            if (!trns) return tkNone;
            return trns->SingleKey ? tkColorKey : tkAlphaChannel;
        case COLOR_GRAYSCALEALPHA:
        case COLOR_RGBALPHA:
            return tkAlphaChannel;
        default:
            return tkNone;
    }
}

TColor TPNGObject::KeyColor() const {
    const TChunktRNS* trns = ChunkList.Find<TChunktRNS>();
    return trns ? trns->KeyColorValue() : 0;
}

void TPNGObject::SetKeyColor(TColor color) {
    if (!HasHeader()) return;
    switch (HeaderChunk().ColorType) {
        case COLOR_GRAYSCALE:
        case COLOR_RGB:
        case COLOR_PALETTE: {
            TChunktRNS* trns = ChunkList.Find<TChunktRNS>();
            if (!trns) trns = static_cast<TChunktRNS*>(ChunkList.AddChunk(TChunktRNS::Class));
            trns->SetKeyColor(ColorToRGB(color));
            break;
        }
        case COLOR_GRAYSCALEALPHA:
        case COLOR_RGBALPHA:
            throw EPNGCannotChangeTransparent();
        default:
            break;
    }
}

}  // namespace clarovex
