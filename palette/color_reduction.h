// Colour reduction: a bitmap of any format becomes a new 8-bit bitmap over
// a palette of at most 256 colours chosen by a reduction method, each pixel
// mapped through a colour lookup and a pixel engine.
#pragma once

#include <cstdint>
#include <memory>

#include "gif/gif_types.h"
#include "palette/color_lookup.h"
#include "palette/dib.h"
#include "platform/bitmap.h"

namespace clarovex {

// A new bitmap owned by the caller: for rdTrueColor a 24-bit copy of the
// source; otherwise 8 bits per pixel over the method's palette (converting
// the source to 24 bits in place). palette is read by rdCallerPalette only.
std::unique_ptr<TBitmap> ReduceBitmap(TBitmap& bitmap, TColorReduction method, TDitherMode dither,
                                      int bits, const HPALETTE& palette);

// Fixed palettes.
HPALETTE MakeWebCubePalette();
HPALETTE MakeGrey256Palette();
HPALETTE MakeBlackWhitePalette();
HPALETTE MakeGrey4Palette();
HPALETTE MakeHalftonePalette();
// The stock default palette of 20 static colours.
HPALETTE StockDefaultPalette();

// The lookup a method uses for its palette (nullptr for rdTrueColor).
std::unique_ptr<TColorLookup> CreateColorLookup(TColorReduction method, const HPALETTE& palette);

// Octree palettes: count colours (236 around the 20 static colours when
// withSystemColors), leaves at leafLevel.
HPALETTE MakeOctreePalette(TDIB& reader, int count, int leafLevel, bool withSystemColors);
HPALETTE MakeOctreePaletteOf(TBitmap& bitmap, int count, int leafLevel, bool withSystemColors);

struct TOctreeNode {
    TOctreeNode() = default;
    ~TOctreeNode();
    TOctreeNode(const TOctreeNode&) = delete;
    TOctreeNode& operator=(const TOctreeNode&) = delete;

    bool Leaf = false;
    // 64-bit so that the sums of the largest allowed image cannot wrap.
    uint64_t PixelTotal = 0, RedTotal = 0, GreenTotal = 0, BlueTotal = 0;
    TOctreeNode* NextReducible = nullptr;
    std::unique_ptr<TOctreeNode> Children[8];
};

class TColorQuantizer {
public:
    // limit >= 1 leaves, leafLevel <= 8.
    TColorQuantizer(int limit, int leafLevel);

    void FeedImage(TDIB& reader);
    void InsertColor(uint8_t red, uint8_t green, uint8_t blue);
    // Writes LeafTotal colours as blue, green, red, 0, depth first.
    void ReadColors(TRGBQuad* colors) const;
    int LeafTotal() const { return leafTotal_; }
    int ColorLimit() const { return colorLimit_; }
    int LeafLevel() const { return leafLevel_; }

private:
    void FoldOneNode();
    static void ReadNode(const TOctreeNode& node, TRGBQuad*& out);

    std::unique_ptr<TOctreeNode> root_;
    int leafTotal_ = 0;
    TOctreeNode* reducibleLists_[8] = {};
    int colorLimit_;
    int leafLevel_;
};

}  // namespace clarovex
