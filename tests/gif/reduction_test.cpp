// Colour reduction: lookups, fixed and octree palettes, ReduceBitmap.
#include <gtest/gtest.h>

#include "palette/color_reduction.h"
#include "palette/dither_engine.h"

namespace clarovex {
namespace {

// Channels are named and ordered red, green, blue so the test tables read naturally. Bitmap rows
// store the reverse order, which is why a row can't be filled by copying these structs.
struct Rgb {
    uint8_t R, G, B;
};

// Builds a pf24bit bitmap from a row-major list, top row first. The list must hold at least width
// * height entries, as nothing here checks its length. The caller owns the result.
std::unique_ptr<TBitmap> Bitmap24(int width, int height, const std::vector<Rgb>& pixels) {
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->Allocate(width, height, pf24bit);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = bitmap->ScanLine(y);
        for (int x = 0; x < width; ++x) {
            // The cast comes before the multiplication so that the product is computed in size_t,
            // not int.
            const Rgb& p = pixels[static_cast<size_t>(y) * width + x];
            row[3 * x] = p.B;
            row[3 * x + 1] = p.G;
            row[3 * x + 2] = p.R;
        }
    }
    return bitmap;
}

TEST(NetscapeLookup, SnapsEachChannelToTheCube) {
    // The index is 36 * red + 6 * green + blue, with each channel a step from 0 to 5. The steps
    // fit (v + 3) / 51 in integer division rather than the nearest level: 200 gives 203 / 51 = 3,
    // so 153, although 204 is closer, while 201 gives 204 / 51 = 4.
    struct Case {
        Rgb In;
        int Index;
        Rgb Out;
    } cases[] = {
        {{255, 255, 255}, 215, {255, 255, 255}},
        {{0, 0, 0}, 0, {0, 0, 0}},
        {{0, 0, 200}, 3, {0, 0, 153}},
        {{0, 0, 201}, 4, {0, 0, 204}},
        {{47, 0, 0}, 0, {0, 0, 0}},
        {{48, 0, 0}, 36, {51, 0, 0}},
        {{0, 48, 0}, 6, {0, 51, 0}},
        {{0, 0, 252}, 5, {0, 0, 255}},
        {{251, 0, 0}, 144, {204, 0, 0}},
    };
    TNetscapeColorLookup lookup;
    EXPECT_EQ(lookup.ColorCount(), 216);
    for (const Case& c : cases) {
        uint8_t r, g, b;
        EXPECT_EQ(lookup.NearestIndex(c.In.R, c.In.G, c.In.B, r, g, b), c.Index);
        EXPECT_EQ(r, c.Out.R);
        EXPECT_EQ(g, c.Out.G);
        EXPECT_EQ(b, c.Out.B);
    }
}

// The channels carry unequal weights: pure red gives 76, roughly 0.3 of 255, where a plain average
// would give 85. The reference arguments receive the colour chosen, not the input.
TEST(GreyAndMonochromeLookups, WeightedSums) {
    TGrayScaleLookup grey;
    TMonochromeLookup mono;
    uint8_t r, g, b;
    EXPECT_EQ(grey.NearestIndex(255, 0, 0, r, g, b), 76);
    EXPECT_EQ(r, 76);
    EXPECT_EQ(grey.NearestIndex(255, 255, 255, r, g, b), 255);
    // These two inputs pin the threshold: grey 128 is the lowest that turns white and 127 the
    // highest that stays black.
    EXPECT_EQ(mono.NearestIndex(128, 128, 128, r, g, b), 1);
    EXPECT_EQ(r, 255);
    EXPECT_EQ(mono.NearestIndex(127, 127, 127, r, g, b), 0);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(mono.ColorCount(), 2);
    EXPECT_EQ(grey.ColorCount(), 256);
}

TEST(FastLookup, SharedCellGetsTheFirstAnswer) {
    // Entry 0 near (0,0,0), entry 1 at (7,7,7): both colours of the first cell.
    TFastColorLookup lookup(MakePalette({{100, 100, 100, 0}, {7, 0, 0, 0}, {0, 0, 0, 0}}));
    uint8_t r, g, b;
    // (7,0,0) is entry 1's own cell; (0,0,0) shares it and gets entry 1,
    // although entry 2 is exactly it.
    EXPECT_EQ(lookup.NearestIndex(0, 0, 0, r, g, b), 1);
    // The colour handed back is that of the entry chosen, so it differs from the exact match at
    // entry 2.
    EXPECT_EQ(r, 7);
    // An empty cell is searched once: the lowest index wins a tie.
    TFastColorLookup ties(MakePalette({{10, 0, 0, 0}, {30, 0, 0, 0}}));
    // Red 20 is 10 away from both entries. Green 200 keeps the query out of the cells that the two
    // entries occupy, so a real search has to run.
    EXPECT_EQ(ties.NearestIndex(20, 200, 0, r, g, b), 0);
    EXPECT_EQ(ties.NearestIndex(23, 200, 7, r, g, b), 0);  // same cell, cached
    // Cells span eight values per channel: 20 and 23 both shift down to 2, while 24 gives 3 and so
    // starts a new search.
    EXPECT_EQ(ties.NearestIndex(24, 200, 0, r, g, b), 1);  // next cell, nearer to 30
}

TEST(FixedPalettes, Entries) {
    HPALETTE cube = MakeWebCubePalette();
    // ASSERT stops the test on a wrong size, so the entry reads below can't run past the end.
    ASSERT_EQ(PaletteEntryCount(cube), 216);
    EXPECT_EQ(cube->Entries[3], (TPaletteEntry{0, 0, 153, 0}));
    EXPECT_EQ(cube->Entries[215], (TPaletteEntry{255, 255, 255, 0}));
    HPALETTE grey4 = MakeGrey4Palette();
    ASSERT_EQ(PaletteEntryCount(grey4), 4);
    // The two middle greys are 128 and 192, not the evenly spaced 85 and 170.
    EXPECT_EQ(grey4->Entries[1].peRed, 128);
    EXPECT_EQ(grey4->Entries[2].peRed, 192);
    EXPECT_EQ(PaletteEntryCount(MakeGrey256Palette()), 256);
    EXPECT_EQ(PaletteEntryCount(MakeBlackWhitePalette()), 2);
    EXPECT_EQ(PaletteEntryCount(StockDefaultPalette()), 20);
}

TEST(Octree, FewColoursInInterleavedBitOrder) {
    // Red (255,0,0) has child bits 100 = 4 at the top; blue 001 = 1; green 010 = 2.
    auto bitmap = Bitmap24(
        3, 2, {{255, 0, 0}, {0, 0, 255}, {0, 255, 0}, {0, 0, 255}, {255, 0, 0}, {0, 0, 255}});
    // Entry order follows the tree, not the pixels: red comes first in the bitmap but last here,
    // and green precedes red although it occurs less often. Three colours still yield a table of
    // 256, padded with black.
    HPALETTE palette = MakeOctreePaletteOf(*bitmap, 256, 8, false);
    ASSERT_EQ(PaletteEntryCount(palette), 256);
    EXPECT_EQ(palette->Entries[0], (TPaletteEntry{0, 0, 255, 0}));
    EXPECT_EQ(palette->Entries[1], (TPaletteEntry{0, 255, 0, 0}));
    EXPECT_EQ(palette->Entries[2], (TPaletteEntry{255, 0, 0, 0}));
    for (int i = 3; i < 256; ++i) EXPECT_EQ(palette->Entries[i].peRed, 0);
}

TEST(Octree, FoldedAveragesAreTruncated) {
    // Two shades that only differ below the top bit fold into one leaf of
    // average (254 + 253) / 2 = 253.5 -> 253, and (1 + 2) / 2 -> 1.
    std::vector<Rgb> pixels;
    // Each shade occurs four times, so the pixel-weighted average is the plain midpoint. The pair
    // differs only in the lowest two bits and therefore shares most of its path down the tree.
    for (int i = 0; i < 8; ++i) pixels.push_back(i < 4 ? Rgb{254, 0, 1} : Rgb{253, 0, 2});
    // Blue is the third distinct colour, which exceeds the limit of two and forces the fold. Its
    // top-level child is 1 and that of the reds is 4, so it comes out first.
    for (int i = 0; i < 8; ++i) pixels.push_back(Rgb{0, 0, 255});
    auto bitmap = Bitmap24(4, 4, pixels);
    HPALETTE palette = MakeOctreePaletteOf(*bitmap, 2, 8, false);
    ASSERT_EQ(PaletteEntryCount(palette), 2);
    EXPECT_EQ(palette->Entries[0], (TPaletteEntry{0, 0, 255, 0}));
    EXPECT_EQ(palette->Entries[1], (TPaletteEntry{253, 0, 1, 0}));
}

TEST(Octree, QuantizerKeepsAtMostItsLimit) {
    // A limit of four leaves against 4096 distinct colours forces folding again and again while
    // the image is fed.
    TColorQuantizer quantizer(4, 8);
    TBitmap bitmap;
    bitmap.Allocate(64, 64, pf24bit);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            uint8_t* p = bitmap.ScanLine(y) + 3 * x;
            p[0] = static_cast<uint8_t>(x * 4);
            p[1] = static_cast<uint8_t>(y * 4);
            p[2] = static_cast<uint8_t>((x ^ y) * 4);
        }
    TDIBReader reader(bitmap, pf24bit);
    quantizer.FeedImage(reader);
    EXPECT_LE(quantizer.LeafTotal(), 4);
    // The lower bound is loose because one fold can merge several leaves, which may take the total
    // below the limit.
    EXPECT_GE(quantizer.LeafTotal(), 1);
}

TEST(Octree, SystemColoursFrameTheOctreeColours) {
    auto bitmap = Bitmap24(2, 1, {{10, 20, 30}, {200, 100, 50}});
    HPALETTE palette = MakeOctreePaletteOf(*bitmap, 256, 8, true);
    ASSERT_EQ(PaletteEntryCount(palette), 256);
    const auto& stock = StaticSystemColors();
    for (int i = 0; i < 10; ++i) EXPECT_EQ(palette->Entries[i], stock[i]);
    // The second ten system colours fill the last slots, 246 to 255, leaving 236 slots in the
    // middle for the octree.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(palette->Entries[246 + i], stock[10 + i]);
    // Octree colours start right after the first ten. The top bits of (10, 20, 30) are 000 and
    // those of (200, 100, 50) are 100, so the darker one leads.
    EXPECT_EQ(palette->Entries[10], (TPaletteEntry{10, 20, 30, 0}));
    EXPECT_EQ(palette->Entries[11], (TPaletteEntry{200, 100, 50, 0}));
}

TEST(ReduceBitmap, WebCubeResultHasTheFullTable) {
    auto source = Bitmap24(
        3, 2,
        {{255, 255, 255}, {0, 0, 0}, {0, 0, 200}, {0, 0, 201}, {255, 255, 255}, {48, 48, 48}});
    auto result = ReduceBitmap(*source, rdWebCube216, dtNearest, 8, nullptr);
    ASSERT_EQ(result->PixelFormat(), pf8bit);
    ASSERT_EQ(result->Width(), 3);
    ASSERT_EQ(result->Height(), 2);
    // The last value is (48, 48, 48), one step up in each channel: 36 + 6 + 1 = 43.
    const std::vector<uint8_t> expected = {215, 0, 3, 4, 215, 43};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(result->ScanLine(y)[x], expected[y * 3 + x]);
    const auto& table = result->ColorTable();
    ASSERT_EQ(table.size(), 256u);
    // Table entries are stored blue first, so 153 leads here, while the same colour as a
    // TPaletteEntry has it third.
    EXPECT_EQ(table[3], (TRGBQuad{153, 0, 0, 0}));
    EXPECT_EQ(table[215], (TRGBQuad{255, 255, 255, 0}));
    for (size_t i = 216; i < 256; ++i) EXPECT_EQ(table[i], TRGBQuad{});
}

TEST(ReduceBitmap, EveryMethodGivesIndicesIntoItsPalette) {
    std::vector<Rgb> pixels;
    // The casts let i * 11 wrap past 255, which scatters the blue values over the 64 pixels.
    for (int i = 0; i < 64; ++i)
        pixels.push_back({static_cast<uint8_t>(i * 4), static_cast<uint8_t>(255 - i * 3),
                          static_cast<uint8_t>(i * 11)});
    struct Case {
        TColorReduction Method;
        size_t Colors;
    } cases[] = {{rdSystem20, 20}, {rdHalftone256, 256}, {rdGrey4, 4},    {rdBlackWhite, 2},
                 {rdGrey256, 256}, {rdWebCube216, 216},  {rdOctree, 256}, {rdOctreeSystem, 256}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.Method));
        auto source = Bitmap24(8, 8, pixels);
        auto result = ReduceBitmap(*source, c.Method, dtNearest, 8, nullptr);
        ASSERT_EQ(result->PixelFormat(), pf8bit);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) EXPECT_LT(result->ScanLine(y)[x], c.Colors);
    }
}

// The octree method asks for 2^bits colours: one for 0 bits, their average
// truncated; bits above 8 are taken as 8.
TEST(ReduceBitmap, OctreeColoursFollowTheQuantizerBits) {
    // With 0 bits all three pixels share one leaf: (100 + 100 + 30) / 3 = 76.67, cut to 76. With 1
    // bit the two colours fit exactly, and 30 sorts before 100 because only 100 has bit 6 set,
    // hence the indices 1, 1, 0.
    struct Case {
        int Bits;
        std::vector<TRGBQuad> Entries;  // then black up to 256
        std::vector<uint8_t> Indices;
    } cases[] = {
        {0, {{76, 76, 76, 0}}, {0, 0, 0}},
        {1, {{30, 30, 30, 0}, {100, 100, 100, 0}}, {1, 1, 0}},
        {8, {{30, 30, 30, 0}, {100, 100, 100, 0}}, {1, 1, 0}},
        {9, {{30, 30, 30, 0}, {100, 100, 100, 0}}, {1, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Bits);
        auto source = Bitmap24(3, 1, {{100, 100, 100}, {100, 100, 100}, {30, 30, 30}});
        auto result = ReduceBitmap(*source, rdOctree, dtNearest, c.Bits, nullptr);
        ASSERT_EQ(result->PixelFormat(), pf8bit);
        std::vector<TRGBQuad> expected = c.Entries;
        // The added entries are value-initialised, which makes them the black padding.
        expected.resize(256);
        EXPECT_EQ(result->ColorTable(), expected);
        EXPECT_EQ(std::vector<uint8_t>(result->ScanLine(0), result->ScanLine(0) + 3), c.Indices);
    }
}

TEST(ReduceBitmap, GreyAndBlackWhiteEdges) {
    auto source = Bitmap24(3, 1, {{255, 0, 0}, {128, 128, 128}, {127, 127, 127}});
    auto grey = ReduceBitmap(*source, rdGrey256, dtNearest, 8, nullptr);
    // The weighted grey level itself is the index. A distance search over the grey entries would
    // not pick 76 for pure red.
    EXPECT_EQ(grey->ScanLine(0)[0], 76);
    auto mono = ReduceBitmap(*source, rdBlackWhite, dtNearest, 8, nullptr);
    EXPECT_EQ(mono->ScanLine(0)[1], 1);
    EXPECT_EQ(mono->ScanLine(0)[2], 0);
}

TEST(ReduceBitmap, TrueColourIsACopy) {
    auto source = Bitmap24(2, 1, {{1, 2, 3}, {4, 5, 6}});
    auto result = ReduceBitmap(*source, rdTrueColor, dtNearest, 8, nullptr);
    EXPECT_EQ(result->PixelFormat(), pf24bit);
    EXPECT_EQ(result->PixelColor(1, 0), RGB(4, 5, 6));
    EXPECT_EQ(source->PixelColor(0, 0), RGB(1, 2, 3));
}

// Without a palette the result is still a valid object, but an empty one, so callers have to test
// Empty() before reading rows.
TEST(ReduceBitmap, CallerPaletteAbsentGivesAnEmptyResult) {
    auto source = Bitmap24(2, 1, {{1, 2, 3}, {4, 5, 6}});
    EXPECT_TRUE(ReduceBitmap(*source, rdCallerPalette, dtNearest, 8, nullptr)->Empty());
    auto result = ReduceBitmap(*source, rdCallerPalette, dtNearest, 8,
                               MakePalette({{0, 0, 0, 0}, {5, 5, 5, 0}}));
    // (4, 5, 6) is off by one in two channels from (5, 5, 5), far closer than black.
    EXPECT_EQ(result->ScanLine(0)[1], 1);
}

TEST(ReduceBitmap, LargeSourcesGiveTheSamePixels) {
    // More than 500000 pixels takes the early device-independent result.
    const int width = 1001, height = 500;
    std::vector<Rgb> pixels(static_cast<size_t>(width) * height);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8),
                     static_cast<uint8_t>(i * 7)};
    auto source = Bitmap24(width, height, pixels);
    auto result = ReduceBitmap(*source, rdWebCube216, dtNearest, 8, nullptr);
    TNetscapeColorLookup lookup;
    // Checking a sample of rows and columns keeps the test quick, and the strides of 37 and 13
    // spread it over the image.
    for (int y = 0; y < height; y += 37)
        for (int x = 0; x < width; x += 13) {
            const Rgb& p = pixels[static_cast<size_t>(y) * width + x];
            ASSERT_EQ(result->ScanLine(y)[x], lookup.Map(p.R, p.G, p.B));
        }
}

TEST(PlainEngine, SerpentineRowsWithTheFastLookup) {
    // (0,0,0) and (7,7,7) share the first 5-5-5 cell, which no entry claims
    // at creation. Whichever colour arrives first is
    // searched and decides the cell for the other. Row 1 runs right to left,
    // so its last pixel (7,7,7) arrives before its first (0,0,0).
    HPALETTE palette = MakePalette({{8, 0, 0, 0}, {9, 9, 9, 0}, {16, 0, 0, 0}});
    auto source = Bitmap24(2, 2, {{200, 0, 0}, {200, 0, 0}, {0, 0, 0}, {7, 7, 7}});
    TFastColorLookup lookup(palette);
    TDitherEngine engine(2, lookup);
    uint8_t row0[2], row1[2];
    engine.MapRow(source->ScanLine(0), row0);
    // EndRow must come between rows: it reverses the heading and places the column at the end
    // where the next row starts.
    engine.EndRow();
    EXPECT_EQ(engine.Heading, -1);
    EXPECT_EQ(engine.CurrentColumn, 1);
    engine.MapRow(source->ScanLine(1), row1);
    // A leftward row finishes one step past column 0. Results are still stored by column, not by
    // order of visit.
    EXPECT_EQ(engine.CurrentColumn, -1);
    // (7,7,7) is nearest to entry 1 (distance 6); (0,0,0) then gets it too,
    // although entry 0 is nearer to it.
    EXPECT_EQ(row1[1], 1);
    EXPECT_EQ(row1[0], 1);
    // Left to right, (0,0,0) comes first and claims entry 0 for both.
    TFastColorLookup fresh(palette);
    // A new lookup is needed because the used one already remembers entry 1 for this cell. A new
    // engine starts left to right, so the same row is now read in the other direction.
    TDitherEngine forward(2, fresh);
    uint8_t row[2];
    forward.MapRow(source->ScanLine(1), row);
    EXPECT_EQ(row[0], 0);
    EXPECT_EQ(row[1], 0);
}

}  // namespace
}  // namespace clarovex
