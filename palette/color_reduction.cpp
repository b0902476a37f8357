/*
 * Reduces a bitmap to 8 bits per pixel: the method decides the palette, a lookup is built over
 * that palette, and an engine maps the source rows through the lookup into a writer, which commits
 * them to the result. Palette and lookup are chosen in two separate switches that must agree on
 * the index order. The octree part computes a palette from the image itself: each pixel is
 * inserted into a tree, nodes are folded whenever there are too many leaves, and each remaining
 * leaf yields one average colour.
 */
#include "palette/color_reduction.h"

#include <algorithm>

#include "palette/dither_engine.h"

namespace clarovex {

namespace {
// Copies the entries into a palette of its own. A null palette stays null, which later gives a
// lookup without colours.
HPALETTE CopyPalette(const HPALETTE& palette) {
    if (!palette) return nullptr;
    return MakePalette(palette->Entries);
}
}  // namespace

// Blue runs fastest, so entry 36 r + 6 g + b is the colour TNetscapeColorLookup means by that
// index: entry 120 is 153, 102, 0.
HPALETTE MakeWebCubePalette() {
    std::vector<TPaletteEntry> entries;
    entries.reserve(216);
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b)
                entries.push_back({static_cast<uint8_t>(51 * r), static_cast<uint8_t>(51 * g),
                                   static_cast<uint8_t>(51 * b), 0});
    return MakePalette(std::move(entries));
}

HPALETTE MakeGrey256Palette() {
    std::vector<TPaletteEntry> entries(256);
    for (int i = 0; i < 256; ++i) {
        const uint8_t v = static_cast<uint8_t>(i);
        entries[i] = {v, v, v, 0};
    }
    return MakePalette(std::move(entries));
}

HPALETTE MakeBlackWhitePalette() {
    return MakePalette({{0, 0, 0, 0}, {255, 255, 255, 0}});
}

HPALETTE MakeGrey4Palette() {
    std::vector<TPaletteEntry> entries;
    for (const uint8_t v : {uint8_t{0}, uint8_t{128}, uint8_t{192}, uint8_t{255}})
        entries.push_back({v, v, v, 0});
    return MakePalette(std::move(entries));
}

HPALETTE MakeHalftonePalette() {
    return CopyPalette(HalftonePalette());
}

HPALETTE StockDefaultPalette() {
    const auto& colors = StaticSystemColors();
    return MakePalette(std::vector<TPaletteEntry>(colors.begin(), colors.end()));
}

// The first three lookups compute indices without reading the palette, so they may be paired only
// with the palettes ReduceBitmap builds for the same methods.
std::unique_ptr<TColorLookup> CreateColorLookup(TColorReduction method, const HPALETTE& palette) {
    switch (method) {
        case rdWebCube216:
            return std::make_unique<TNetscapeColorLookup>(palette);
        case rdGrey256:
            return std::make_unique<TGrayScaleLookup>(palette);
        case rdBlackWhite:
            return std::make_unique<TMonochromeLookup>(palette);
        case rdOctree:
            return std::make_unique<TFastColorLookup>(palette);
        case rdSystem20:
        case rdHalftone256:
        case rdGrey4:
        case rdOctreeSystem:
        case rdCallerPalette:
            return std::make_unique<TSlowColorLookup>(palette);
        default:
            return nullptr;
    }
}

std::unique_ptr<TBitmap> ReduceBitmap(TBitmap& bitmap, TColorReduction method, TDitherMode dither,
                                      int bits, const HPALETTE& palette) {
    auto result = std::make_unique<TBitmap>();
    if (method == rdTrueColor) {
        // Only the copy changes format here; the source is left alone because no reader has been
        // made yet.
        result->Assign(&bitmap);
        result->SetPixelFormat(pf24bit);
        return result;
    }
    const int width = bitmap.Width(), height = bitmap.Height();

    // Must come before the palette is chosen: the octree and the engine read rows of three bytes
    // per pixel, which this conversion provides.
    TDIBReader reader(bitmap, pf24bit);
    HPALETTE methodPalette;
    switch (method) {
        case rdSystem20:
            methodPalette = StockDefaultPalette();
            break;
        case rdHalftone256:
            methodPalette = MakeHalftonePalette();
            break;
        case rdGrey4:
            methodPalette = MakeGrey4Palette();
            break;
        case rdBlackWhite:
            methodPalette = MakeBlackWhitePalette();
            break;
        case rdGrey256:
            methodPalette = MakeGrey256Palette();
            break;
        case rdWebCube216:
            methodPalette = MakeWebCubePalette();
            break;
        case rdOctree:
            // 0 bits give one colour; more than 8 would ask for more entries
            // than a table holds and are taken as 8.
            methodPalette = MakeOctreePalette(reader, 1 << std::clamp(bits, 0, 8), 8, false);
            break;
        case rdOctreeSystem:
            // The bits argument plays no part here, and the count of 256 gives way to 236 image
            // colours plus the 20 static ones.
            methodPalette = MakeOctreePaletteOf(bitmap, 256, 8, true);
            break;
        case rdCallerPalette:
            methodPalette = CopyPalette(palette);
            break;
        default:
            break;
    }

    std::unique_ptr<TColorLookup> lookup = CreateColorLookup(method, methodPalette);
    // Without a usable palette, such as a null caller palette, the caller gets an empty bitmap
    // rather than a null pointer.
    if (!lookup || lookup->ColorCount() == 0) return result;
    std::unique_ptr<TDitherEngine> engine = CreateDitherEngine(dither, width, *lookup);
    if (!engine) return result;

    TDIBWriter writer(*result, pf8bit, width, height, methodPalette);
    for (int y = 0; y < height; ++y) {
        const uint8_t* source = reader.RowAddress(y);
        uint8_t* target = writer.RowAddress(y);
        engine->MapRow(source, target);
        engine->EndRow();
    }
    writer.CommitToBitmap();
    return result;
}

// Octree.

TOctreeNode::~TOctreeNode() {
    for (int i = 7; i >= 0; --i) Children[i].reset();
}

// The limit must be at least 1, since folding never leaves fewer than one leaf and the loop in
// FeedImage would not end. Level 8 is the deepest because a channel has 8 bits and there are 8
// reducible lists, for levels 0 to 7.
TColorQuantizer::TColorQuantizer(int limit, int leafLevel)
    : colorLimit_(std::max(limit, 1)), leafLevel_(std::clamp(leafLevel, 0, 8)) {}

// Walks down from the root, one bit of each channel per level, highest bit first, creating missing
// nodes on the way. It stops at the first leaf, so a folded node takes in later colours and never
// grows children again. For red 200, green 100, blue 30 the path starts with child 4 (bits 1, 0,
// 0), then child 6 (bits 1, 1, 0).
void TColorQuantizer::InsertColor(uint8_t red, uint8_t green, uint8_t blue) {
    std::unique_ptr<TOctreeNode>* link = &root_;
    for (int level = 0;; ++level) {
        if (!*link) {
            *link = std::make_unique<TOctreeNode>();
            TOctreeNode* created = link->get();
            if (level == leafLevel_) {
                created->Leaf = true;
                ++leafTotal_;
            } else {
                created->NextReducible = reducibleLists_[level];
                reducibleLists_[level] = created;
            }
        }
        TOctreeNode* node = link->get();
        if (node->Leaf) {
            ++node->PixelTotal;
            node->RedTotal += red;
            node->GreenTotal += green;
            node->BlueTotal += blue;
            return;
        }
        const int shift = 7 - level;
        const int child =
            ((red >> shift) & 1) * 4 + ((green >> shift) & 1) * 2 + ((blue >> shift) & 1);
        link = &node->Children[child];
    }
}

void TColorQuantizer::FoldOneNode() {
    // Starts at the deepest level that still has an interior node. The children of that node are
    // then all leaves, so their sums hold everything below it and no list points at a child about
    // to be freed.
    int level = leafLevel_ - 1;
    while (level > 0 && !reducibleLists_[level]) --level;
    TOctreeNode* node = reducibleLists_[level];
    if (!node) return;
    reducibleLists_[level] = node->NextReducible;
    node->NextReducible = nullptr;
    int merged = 0;
    for (auto& child : node->Children) {
        if (!child) continue;
        node->RedTotal += child->RedTotal;
        node->GreenTotal += child->GreenTotal;
        node->BlueTotal += child->BlueTotal;
        node->PixelTotal += child->PixelTotal;
        child.reset();
        ++merged;
    }
    node->Leaf = true;
    // The merged leaves go and the node becomes one: five children lower the total by 4, a single
    // child leaves it unchanged, which is why FeedImage folds in a loop.
    leafTotal_ -= merged - 1;
}

void TColorQuantizer::FeedImage(TDIB& reader) {
    const int width = reader.TargetBitmap.Width(), height = reader.TargetBitmap.Height();
    for (int y = 0; y < height; ++y) {
        const uint8_t* p = reader.RowAddress(y);
        for (int x = 0; x < width; ++x, p += 3) {
            InsertColor(p[2], p[1], p[0]);
            while (leafTotal_ > colorLimit_) FoldOneNode();
        }
    }
}

void TColorQuantizer::ReadNode(const TOctreeNode& node, TRGBQuad*& out) {
    if (node.Leaf) {
        TRGBQuad q;
        if (node.PixelTotal > 0) {
            // The mean is rounded down: red values 10 and 13 give 23 / 2 = 11.
            q.rgbRed = static_cast<uint8_t>(node.RedTotal / node.PixelTotal);
            q.rgbGreen = static_cast<uint8_t>(node.GreenTotal / node.PixelTotal);
            q.rgbBlue = static_cast<uint8_t>(node.BlueTotal / node.PixelTotal);
        }
        *out++ = q;
        return;
    }
    for (const auto& child : node.Children)
        if (child) ReadNode(*child, out);
}

void TColorQuantizer::ReadColors(TRGBQuad* colors) const {
    if (root_) ReadNode(*root_, colors);
}

// With system colours, ten static ones fill entries 0 to 9 and ten fill 246 to 255, leaving 10 to
// 245 for the 236 octree colours. An image with fewer colours does not shorten the palette; the
// unused entries keep their initial value.
HPALETTE MakeOctreePalette(TDIB& reader, int count, int leafLevel, bool withSystemColors) {
    count = std::clamp(count, 1, 256);
    std::vector<TPaletteEntry> entries(256);
    int entryCount = count, first = 0, limit = count;
    if (withSystemColors) {
        const auto& stock = StaticSystemColors();
        std::copy(stock.begin(), stock.begin() + 10, entries.begin());
        std::copy(stock.begin() + 10, stock.end(), entries.begin() + 246);
        entryCount = 256;
        first = 10;
        limit = 236;
    }
    {
        TColorQuantizer quantizer(limit, leafLevel);
        quantizer.FeedImage(reader);
        std::vector<TRGBQuad> colors(quantizer.LeafTotal());
        quantizer.ReadColors(colors.data());
        const int n = std::min(quantizer.LeafTotal(), limit);
        for (int i = 0; i < n; ++i)
            entries[first + i] = {colors[i].rgbRed, colors[i].rgbGreen, colors[i].rgbBlue, 0};
    }
    entries.resize(entryCount);
    return MakePalette(std::move(entries));
}

HPALETTE MakeOctreePaletteOf(TBitmap& bitmap, int count, int leafLevel, bool withSystemColors) {
    TDIBReader reader(bitmap, pf24bit);
    return MakeOctreePalette(reader, count, leafLevel, withSystemColors);
}

}  // namespace clarovex
