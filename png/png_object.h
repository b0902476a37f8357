// TPNGObject: a PNG file held as an ordered list of chunk objects, whose header
// chunk owns the decoded pixels in a form the platform can draw directly.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>

#include "platform/bitmap.h"
#include "platform/graphics.h"
#include "png/chunk.h"
#include "png/chunks.h"
#include "png/png_errors.h"

namespace clarovex {

class TStream;

// Row filter types; the numbers are the PNG filter-type bytes.
enum TFilter : uint8_t { rfNone = 0, rfSub = 1, rfUp = 2, rfAverage = 3, rfPaeth = 4 };

// A set of filters: bit f for filter f.
struct TFilterSet {
    uint8_t Bits = 0;
    constexpr TFilterSet() = default;
    constexpr TFilterSet(std::initializer_list<TFilter> filters) {
        for (TFilter f : filters) Bits |= static_cast<uint8_t>(1u << f);
    }
    constexpr bool Has(TFilter f) const { return (Bits >> f) & 1u; }
    constexpr bool Empty() const { return (Bits & 0x1F) == 0; }
    friend constexpr bool operator==(TFilterSet, TFilterSet) = default;
};

enum TInterlaceMethod : uint8_t { ilNone = 0, ilAdam7 = 1 };

enum TPNGTransparencyKind { tkNone, tkColorKey, tkAlphaChannel };

// Bytes of one encoded PNG row and the filter byte distance.
struct TRowGeometry {
    uint32_t RowBytes = 0;
    uint32_t FilterDistance = 0;
};
// The geometry for width pixels of a colour type and bit depth.
TRowGeometry RowGeometryFor(uint8_t colorType, uint8_t bitDepth, uint32_t width);

class TPNGObject : public TGraphic {
public:
    TPNGObject();
    ~TPNGObject() override;

    std::string ClassName() const override { return "TPNGObject"; }
    std::unique_ptr<TGraphic> NewInstance() const override;

    // No source: DropAllChunks; a TPNGObject: copy; a TBitmap: ImportBitmap
    // with its Transparent flag and transparent colour; else the platform's.
    void Assign(const TPersistent* source) override;
    void Draw(TCanvas& canvas, const TRect& rect) const override;
    // True exactly when the list holds no chunk.
    bool Empty() const override { return ChunkList.Count() == 0; }
    int Width() const override;
    int Height() const override;
    void SetWidth(int width) override;
    void SetHeight(int height) override;
    // The header's palette; raises EPNGHeaderNotPresent without a header.
    HPALETTE Palette() const override;
    void SetPalette(HPALETTE palette) override { InstallPalette(palette, true); }
    // TransparencyKind is not tkNone; raises EPNGHeaderNotPresent without a header.
    bool Transparent() const override;

    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) override;
    // The zlib stream of the image data alone, as the IDAT chunks of
    // SaveToStream carry it: the rows with their filter bytes, deflated at
    // DeflateLevel. For a container that takes PNG-predicted rows (a PDF
    // image). Raises EPNGHeaderNotPresent without a header.
    void DeflateRows(TStream& stream) const;

    // Pixel colour at (x, y); colour 0 outside the image.
    virtual TColor PixelAt(int x, int y) const;
    // Stores a colour at (x, y); ignored outside the image.
    virtual void SetPixelAt(int x, int y, TColor color);

    uint8_t EncodeGamma[256] = {};
    TFilterSet RowFilters{rfSub};
    uint8_t DeflateLevel = 7;
    TInterlaceMethod Interlacing = ilNone;
    TPNGList ChunkList;
    uint8_t DecodeGamma[256] = {};
    // Off (the described reading): a palette image without PLTE is read
    // with a made-up palette, and a row filter type above 4 as no filter.
    // On, both are refused (EPNGInvalidPalette, EPngError), as other
    // decoders refuse them.
    bool StrictReading = false;

    int32_t IdatChunkLimit() const { return idatChunkLimit_; }
    // Stores the value when it is at least 65535, else 65535.
    void SetIdatChunkLimit(int32_t value) { idatChunkLimit_ = value >= 65535 ? value : 65535; }

    // Bytes of compressed text (zTXt) the image may still inflate: one budget
    // for all its texts, so that a small file cannot demand gigabytes. A text
    // beyond it reads as empty and spends the rest.
    size_t TextBudget = MaxInflatedTextPerImage;
    static constexpr size_t MaxInflatedTextPerImage = size_t{4} << 20;

    // Both gamma tables to identity, every chunk freed, the text budget renewed.
    void DropAllChunks();
    bool HasHeader() const;
    // The first chunk as a header; raises EPNGHeaderNotPresent otherwise.
    TChunkIHDR& HeaderChunk() const;
    TRowGeometry RowGeometry() const;
    // Row y counted from the top.
    uint8_t* PixelRow(int y) const;
    // nullptr for colour types other than 4 and 6.
    uint8_t* AlphaRow(int y) const;
    // nullptr unless the depth is 16.
    uint8_t* LowByteRow(int y) const;

    // For indexed storage: the palette becomes the image's, its entries
    // copied into the colour entries when updateColors is set (otherwise the
    // entries are taken to be there already and only their count is kept).
    void InstallPalette(const HPALETTE& palette, bool updateColors);
    // New size keeping the top-left corner; raises EPNGInvalidNewSize for a
    // size below 1 and EPNGHeaderNotPresent without a header.
    void ChangeSize(int width, int height);

    // Bitmap import and the colour key.
    void ImportBitmap(const TBitmap& bitmap, bool transparent, TColor color);
    // The same, with the pixels of a 24-bit bitmap taken over instead of
    // copied (the layouts are the same), which leaves it empty; a bitmap of
    // another depth is copied and keeps its pixels.
    void ImportBitmap(TBitmap&& bitmap, bool transparent, TColor color);
    TColor KeyColor() const;
    void SetKeyColor(TColor color);
    TPNGTransparencyKind TransparencyKind() const;

    // Copies the whole image of source into this one.
    void CopyImage(const TPNGObject& source);

protected:
    // A TPNGObject copies this image; a TBitmap is drawn into.
    void AssignTo(TPersistent& dest) const override;

private:
    void AssignToBitmap(TBitmap& bitmap) const;
    // ImportBitmap; `taken`, when given, is the bitmap whose pixels it may take.
    void Import(const TBitmap& bitmap, TBitmap* taken, bool transparent, TColor color);
    // Draw without changing the image (png_draw.cpp).
    void DrawImage(TCanvas& canvas, const TRect& rect) const;
    void DrawAlpha(TCanvas& canvas, const TRect& rect) const;
    int32_t idatChunkLimit_ = 65535;
};

}  // namespace clarovex
