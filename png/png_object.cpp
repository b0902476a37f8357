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
    // The lambda names the base pointer type, so its return type is the picture container's
    // TGraphic pointer instead of a pointer to TPNGObject.
    return std::unique_ptr<TGraphic>(std::make_unique<TPNGObject>());
});
}  // namespace

TPNGObject::TPNGObject() : ChunkList(this) {}

// Empties the list in the destructor body, while the members of this object still exist; chunks
// are constructed with a pointer back to it.
TPNGObject::~TPNGObject() {
    DropAllChunks();
}

std::unique_ptr<TGraphic> TPNGObject::NewInstance() const {
    return std::make_unique<TPNGObject>();
}

// Puts the object back to holding no image. Both gamma tables become the identity (entry 77 gives
// 77) and the text budget starts afresh, so neither carries over to the next image. Import and
// CopyImage call this before they build a new chunk list.
void TPNGObject::DropAllChunks() {
    for (int i = 0; i < 256; ++i) EncodeGamma[i] = DecodeGamma[i] = static_cast<uint8_t>(i);
    ChunkList.SetCount(0);
    TextBudget = MaxInflatedTextPerImage;
}

// Only index 0 counts: an IHDR further down the list does not make a header. The null test covers
// a list with no chunk there.
bool TPNGObject::HasHeader() const {
    TChunk* first = ChunkList.ChunkAt(0);
    return first && first->IsA(TChunkIHDR::Class);
}

// The checked way to the header: throws EPNGHeaderNotPresent instead of casting a missing or
// different first chunk. The reference is writable although the method is const, which is how
// PixelRow and its siblings hand out writable rows.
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
// Without a header the other dimension reads as 0, so the call ends in EPNGInvalidNewSize, not in
// EPNGHeaderNotPresent. SetHeight behaves the same way.
void TPNGObject::SetWidth(int width) {
    ChangeSize(width, Height());
}
void TPNGObject::SetHeight(int height) {
    ChangeSize(Width(), height);
}

HPALETTE TPNGObject::Palette() const {
    return HeaderChunk().Palette();
}

// Needs a header, unlike Width and Height: TransparencyKind throws without one.
bool TPNGObject::Transparent() const {
    return TransparencyKind() != tkNone;
}

TRowGeometry RowGeometryFor(uint8_t colorType, uint8_t bitDepth, uint32_t width) {
    // Products are formed in 64 bits so they cannot wrap before the division: 100,000,000 RGBA
    // pixels of 16 bits make 6,400,000,000 bits, beyond 32 bits, yet only 800,000,000 bytes.
    const uint64_t w = width, d = bitDepth;
    TRowGeometry g;
    switch (colorType) {
        case COLOR_GRAYSCALE:
        case COLOR_PALETTE:
            // Rounds up to whole bytes, because a row may end inside one: 5 pixels of 2 bits are
            // 10 bits, and (10 + 7) / 8 gives 2 bytes. The filter byte is not counted.
            g.RowBytes = static_cast<uint32_t>((w * d + 7) / 8);
            // Filters work on bytes, so pixels smaller than a byte still use distance 1; only
            // 16-bit grey needs 2.
            g.FilterDistance = colorType == COLOR_GRAYSCALE && d == 16 ? 2 : 1;
            break;
        case COLOR_RGB:
            g.RowBytes = static_cast<uint32_t>(w * d * 3 / 8);
            g.FilterDistance = static_cast<uint32_t>(d * 3 / 8);
            break;
        case COLOR_GRAYSCALEALPHA:
            g.RowBytes = static_cast<uint32_t>(w * d * 2 / 8);
            // Two samples of d bits are d / 4 bytes: 2 at depth 8 and 4 at depth 16. RGBA below
            // has four samples, hence d / 2.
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
    return h.DibSection.Empty() ? nullptr : h.DibSection.Row(y);
}

// The colour type is tested before the storage, so callers get nullptr for images whose
// transparency comes from tRNS, even when every palette entry has its own alpha.
uint8_t* TPNGObject::AlphaRow(int y) const {
    TChunkIHDR& h = HeaderChunk();
    if (h.ColorType != COLOR_GRAYSCALEALPHA && h.ColorType != COLOR_RGBALPHA) return nullptr;
    return h.AlphaStorage.Empty() ? nullptr : h.AlphaStorage.Row(y);
}

uint8_t* TPNGObject::LowByteRow(int y) const {
    TChunkIHDR& h = HeaderChunk();
    return h.LowByteStorage.Empty() ? nullptr : h.LowByteStorage.Row(y);
}

// Does nothing for images that are not indexed. With updateColors false the entries of Colors stay
// as they are and only the count is set, at most 256; Import uses this after filling Colors
// itself.
void TPNGObject::InstallPalette(const HPALETTE& palette, bool updateColors) {
    TChunkIHDR& h = HeaderChunk();
    if (!h.IndexedDib) return;
    if (updateColors)
        h.CopyPaletteToColors(palette);
    else
        h.ColorsUsed = static_cast<uint32_t>(std::min(PaletteEntryCount(palette), 256));
}

void TPNGObject::ChangeSize(int width, int height) {
    if (width < 1 || height < 1) throw EPNGInvalidNewSize();
    TChunkIHDR& h = HeaderChunk();
    // Checked before any plane is allocated, so an oversized request leaves the image as it was.
    if (!PixelCountFits(width, height)) throw MakePixelLimitError(width, height);
    const unsigned bits = static_cast<unsigned>(h.StoredBits());
    // Rows present in both sizes: going from 100 to 40 rows or from 40 to 100 copies 40.
    const int rows = std::min(height, static_cast<int>(h.Height));

    // The image keeps its top-left corner: rows keep their index from the top.
    auto resized = [&](const TPixelStore& from, unsigned sampleBits, TRowOrder order,
                       unsigned alignment, uint8_t fill) {
        TPixelStore to;
        (void)to.Allocate(width, height, sampleBits, order, alignment);
        to.Fill(fill);
        // Strides can differ in either direction, so the shorter one bounds the copy. For 24-bit
        // rows, widths 3 and 5 have strides 12 and 16, and 12 bytes are copied.
        const size_t n = std::min(to.Stride(), from.Stride());
        if (!from.Empty())
            for (int y = 0; y < rows; ++y) std::memcpy(to.Row(y), from.Row(y), n);
        return to;
    };
    TPixelStore section = resized(h.DibSection, bits, TRowOrder::roBottomUp, 4, 0);
    // Alpha is filled with 255, so the added area is opaque; the other planes are filled with 0.
    if (h.ColorType == COLOR_GRAYSCALEALPHA || h.ColorType == COLOR_RGBALPHA)
        h.AlphaStorage = resized(h.AlphaStorage, 8, TRowOrder::roTopDown, 1, 255);
    // The low-byte plane takes the same bits, row order and alignment as the pixel section, so the
    // same x and y address both halves of a sample.
    if (h.BitDepth == 16)
        h.LowByteStorage = resized(h.LowByteStorage, bits, TRowOrder::roBottomUp, 4, 0);
    h.DibSection = std::move(section);
    h.Width = static_cast<uint32_t>(width);
    h.Height = static_cast<uint32_t>(height);
}

// Gives 0, which is black, for a missing header, a position outside the image or a palette index
// without a colour, so 0 alone does not tell these from a black pixel. Alpha is not taken into
// account.
TColor TPNGObject::PixelAt(int x, int y) const {
    if (!HasHeader()) return 0;
    TChunkIHDR& h = HeaderChunk();
    if (x < 0 || y < 0 || x >= static_cast<int>(h.Width) || y >= static_cast<int>(h.Height))
        return 0;
    const uint8_t* row = PixelRow(y);
    switch (h.ColorType) {
        case COLOR_PALETTE: {
            const unsigned i = PackedGet(row, x, static_cast<unsigned>(h.StoredBits()));
            if (!h.HasPalette() || i >= h.ColorsUsed) return 0;
            // The palette colours already carry the gamma correction of reading.
            const TRGBQuad& e = h.Colors[i];
            return RGB(e.rgbRed, e.rgbGreen, e.rgbBlue);
        }
        case COLOR_GRAYSCALE: {
            const int bits = h.StoredBits();
            unsigned v = PackedGet(row, x, static_cast<unsigned>(bits));
            // Spreads the sample over 0 to 255 before the gamma lookup: a set 1-bit pixel becomes
            // 255, and a 4-bit 9 becomes 9 x 17 = 153.
            v = bits == 1 ? v * 255 : bits == 4 ? v * 17 : v;
            uint8_t g = DecodeGamma[v & 255];
            return RGB(g, g, g);
        }
        case COLOR_GRAYSCALEALPHA:
            // The stored grey is returned without DecodeGamma, unlike plain grey above, in line
            // with how BlendGreyAlphaRow draws it.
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

// Changes only the stored pixel: the alpha and low-byte planes keep their values. Positions
// outside the image are ignored.
void TPNGObject::SetPixelAt(int x, int y, TColor color) {
    if (!HasHeader()) return;
    TChunkIHDR& h = HeaderChunk();
    if (x < 0 || y < 0 || x >= static_cast<int>(h.Width) || y >= static_cast<int>(h.Height)) return;
    uint8_t* row = PixelRow(y);
    switch (h.ColorType) {
        case COLOR_PALETTE:
        case COLOR_GRAYSCALE:
            if (h.StoredBits()) {
                const TColor c = ColorToRGB(color);
                // The pixel takes the index of an existing entry among the first ColorsUsed; no
                // colour is added, so reading it back may give a different colour.
                const int index = NearestColorIndex(h.Colors, h.ColorsUsed, GetRValue(c),
                                                    GetGValue(c), GetBValue(c));
                PackedSet(row, x, static_cast<unsigned>(h.StoredBits()),
                          static_cast<unsigned>(index));
            }
            break;
        case COLOR_GRAYSCALEALPHA:
            // Only the red component is kept as the grey level: RGB(200, 10, 10) stores 200.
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
    // Without this test, a copy onto itself would drop the very chunks it is about to read.
    if (&source == this) return;
    Interlacing = source.Interlacing;
    SetIdatChunkLimit(source.IdatChunkLimit());
    DeflateLevel = source.DeflateLevel;
    RowFilters = source.RowFilters;
    DropAllChunks();
    ChunkList.SetCount(source.ChunkList.Count());
    for (int i = 0; i < source.ChunkList.Count(); ++i) {
        const TChunk* from = source.ChunkList.ChunkAt(i);
        // Each chunk is created anew through its own class with this object as owner, so the copy
        // does not point back to the source image.
        std::unique_ptr<TChunk> chunk = from->ChunkClass().CreateFor(this);
        // The plain pointer is taken first because chunk is empty once it has been moved into the
        // list.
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
        // A PNG target is copied to even when this image has no header; a bitmap target needs one,
        // and without it the call goes to the base class.
        png->CopyImage(*this);
    } else if (auto* bitmap = dynamic_cast<TBitmap*>(&dest); bitmap && HasHeader()) {
        AssignToBitmap(*bitmap);
    } else {
        TGraphic::AssignTo(dest);
    }
}

// Decides how DrawImage and AssignToBitmap treat the image. For a palette image, tRNS means a
// colour key only when SingleKey is set; otherwise its entries are blended with their own alpha.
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

// Without tRNS the result is 0, the same as a black key, so TransparencyKind has to be asked
// whether a key applies.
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
            // Creates the tRNS chunk on first use; later calls change the key in the existing one.
            if (!trns) trns = static_cast<TChunktRNS*>(ChunkList.AddChunk(TChunktRNS::Class));
            trns->SetKeyColor(ColorToRGB(color));
            break;
        }
        case COLOR_GRAYSCALEALPHA:
        case COLOR_RGBALPHA:
            // These types carry alpha per pixel, and PNG does not allow tRNS with them.
            throw EPNGCannotChangeTransparent();
        default:
            break;
    }
}

}  // namespace clarovex
