// Packing a colour table by use.
#include "palette/pack_by_use.h"

#include <gtest/gtest.h>

#include "gif/gif_extensions.h"
#include "gif_oracle.h"
#include "tests/support/colors.h"

namespace clarovex {
namespace {

using test::AddRawFrame;

// Pairs each use count with its index, sorts, and returns the old index found at each new
// position. Both bounds passed to SortByUses are inclusive, hence the size minus one.
std::vector<uint32_t> OldIndices(std::vector<uint32_t> uses) {
    std::vector<TUseCounter> counters;
    for (size_t i = 0; i < uses.size(); ++i)
        counters.push_back({uses[i], static_cast<uint32_t>(i)});
    SortByUses(counters.data(), 0, static_cast<int>(counters.size()) - 1);
    std::vector<uint32_t> order;
    for (const auto& c : counters) order.push_back(c.OldIndex);
    return order;
}

// Counts go from high to low, but equal counts do not keep their order: 5, 0, 0 gives 0, 2, 1. The
// tie order decides which index an equally used colour receives, so a stable sort or std::sort in
// its place could change the tables produced.
TEST(SortByUses, TieOrderIsTheQuicksortsOwn) {
    struct Case {
        std::vector<uint32_t> Uses, Order;
    } cases[] = {
        {{5, 0, 0}, {0, 2, 1}},       {{7, 3, 0}, {0, 1, 2}},
        {{0, 0, 0, 0}, {2, 3, 0, 1}}, {{1, 2, 3, 4, 5}, {4, 3, 2, 1, 0}},
        {{3, 3, 1, 3}, {3, 1, 0, 2}}, {{0, 9}, {1, 0}},
    };
    for (const Case& c : cases) EXPECT_EQ(OldIndices(c.Uses), c.Order);
}

// With fewer than two entries there is nothing to reorder. The call returns false and leaves both
// the count and the sort flag as they were.
TEST(PackByUse, NothingToDoForOneEntryOrNone) {
    for (int n : {0, 1}) {
        TGIFImage image;
        std::vector<TColor> colors(n, clRed);
        TGIFSubImage& frame = AddRawFrame(image, 2, 1, colors, {0, 0});
        EXPECT_FALSE(PackByUse(frame.LocalColorTable()));
        EXPECT_FALSE(frame.LocalColorTable().SortedByUse());
        EXPECT_EQ(frame.LocalColorTable().Count(), n);
    }
}

// Green and blue are unused and tie at zero, so the sort puts blue before green. Packing lowers
// the count to 1 without wiping the entries behind it, which Entry can still read.
TEST(PackByUse, UsesFiveZeroZero) {
    TGIFImage image;
    TGIFSubImage& frame = AddRawFrame(image, 5, 1, {clRed, clGreen, clBlue}, {0, 0, 0, 0, 0});
    EXPECT_TRUE(PackByUse(frame.LocalColorTable()));
    EXPECT_EQ(frame.LocalColorTable().Count(), 1);
    EXPECT_EQ(frame.LocalColorTable().ColorAt(0), clRed);
    // The entries beyond the count hold the old 2 and 1.
    EXPECT_EQ(frame.LocalColorTable().Entry(1), SplitColor(clBlue));
    EXPECT_EQ(frame.LocalColorTable().Entry(2), SplitColor(clGreen));
}

TEST(PackByUse, DefaultReductionTableOfThreeColours) {
    // 256 entries as the import leaves them: white at 215, black at 0, ink at 3.
    std::vector<TColor> colors(256, clBlack);
    // A cube of six levels per channel in steps of 51, with blue changing fastest. Index 215 is 5,
    // 5, 5, which is white, and index 3 is blue 3 * 51 = 153.
    for (int i = 0; i < 216; ++i)
        colors[i] = test::Rgb(51 * (i / 36), 51 * (i / 6 % 6), 51 * (i % 6));
    std::vector<uint8_t> pixels(1000, 215);
    // The two loops hit different positions, multiples of 3 and those plus 1, so they cannot
    // overwrite each other. White keeps 1000 - 80 - 20 = 900 pixels.
    for (int i = 0; i < 80; ++i) pixels[i * 3] = 0;
    for (int i = 0; i < 20; ++i) pixels[i * 3 + 1] = 3;
    TGIFImage image;
    TGIFSubImage& frame = AddRawFrame(image, 100, 10, colors, pixels);
    EXPECT_TRUE(PackByUse(frame.LocalColorTable()));
    TGIFColorMap& table = frame.LocalColorTable();
    ASSERT_EQ(table.Count(), 3);
    EXPECT_EQ(table.ColorAt(0), clWhite);
    EXPECT_EQ(table.ColorAt(1), clBlack);
    EXPECT_EQ(table.ColorAt(2), RGB(0, 0, 153));
    EXPECT_EQ(table.IndexBits(), 2);
    EXPECT_TRUE(table.SortedByUse());
    int counts[3] = {};
    for (size_t i = 0; i < frame.DataSize(); ++i) ++counts[frame.PixelData()[i]];
    EXPECT_EQ(counts[0], 900);
    EXPECT_EQ(counts[1], 80);
    EXPECT_EQ(counts[2], 20);
    // Pixel 0 was black, old index 0, and now points to 1. Pixel 1 was ink, old index 3, and now
    // points to 2. The pixels must be renumbered together with the table or the picture changes
    // colour.
    EXPECT_EQ(frame.PixelData()[0], 1);
    EXPECT_EQ(frame.PixelData()[1], 2);
}

// The uses are 3, 2, 1 and 7, 3, 0, both already in falling order. Such a table is left alone,
// which includes its unused third colour: the count stays 3 in the second case too, and the call
// still returns true.
TEST(PackByUse, OrderedTablesStayAsTheyAre) {
    struct Case {
        std::vector<uint8_t> Pixels;
        int Count;
    } cases[] = {{{0, 0, 0, 1, 1, 2}, 3}, {{0, 0, 0, 0, 0, 0, 0, 1, 1, 1}, 3}};
    for (const Case& c : cases) {
        TGIFImage image;
        TGIFSubImage& frame = AddRawFrame(image, static_cast<int>(c.Pixels.size()), 1,
                                          {clRed, clGreen, clBlue}, c.Pixels);
        EXPECT_TRUE(PackByUse(frame.LocalColorTable()));
        EXPECT_EQ(frame.LocalColorTable().Count(), c.Count);
        EXPECT_TRUE(std::equal(c.Pixels.begin(), c.Pixels.end(), frame.PixelData()));
    }
}

TEST(PackByUse, KeyIndexFollowsItsColour) {
    TGIFImage image;
    TGIFSubImage& frame = AddRawFrame(image, 4, 1, {clRed, clWhite, clBlue}, {1, 1, 1, 2});
    auto control = std::make_unique<TGIFGraphicControlExtension>(&frame);
    control->SetUseTransparency(true);
    control->SetKeyIndex(1);
    // The reference is taken before ownership moves into the list, because control is empty after
    // the move.
    TGIFGraphicControlExtension& ref = *control;
    frame.ExtensionBlocks().Add(std::move(control));
    PackByUse(frame.LocalColorTable());
    // The uses are 0, 3 and 1, so white moves from 1 to 0 and the transparent index has to move
    // with it.
    EXPECT_EQ(ref.KeyIndex(), 0);
    EXPECT_EQ(frame.LocalColorTable().ColorAt(0), clWhite);
    // An unused key colour ends at or beyond the new count.
    TGIFImage unused;
    TGIFSubImage& other = AddRawFrame(unused, 4, 1, {clRed, clWhite, clBlue}, {2, 2, 2, 1});
    auto key = std::make_unique<TGIFGraphicControlExtension>(&other);
    key->SetUseTransparency(true);
    key->SetKeyIndex(0);
    TGIFGraphicControlExtension& keyRef = *key;
    other.ExtensionBlocks().Add(std::move(key));
    PackByUse(other.LocalColorTable());
    EXPECT_EQ(other.LocalColorTable().Count(), 2);
    // The uses are 0, 1 and 3, so the order becomes 2, 1, 0. Red, the key colour, ends at 2, which
    // no pixel uses as the count is 2.
    EXPECT_EQ(keyRef.KeyIndex(), 2);
}

// Uses of the global table are summed over the frames that draw with it: red has 1 and blue 3, so
// they swap and the pixels of both frames are renumbered. An empty global table returns false.
TEST(PackByUse, GlobalTable) {
    TGIFImage image;
    EXPECT_FALSE(PackByUse(image.GlobalColorTable()));
    image.GlobalColorTable().AppendColor(clRed);
    image.GlobalColorTable().AppendColor(clBlue);
    AddRawFrame(image, 2, 1, {}, {1, 1});
    AddRawFrame(image, 2, 1, {}, {1, 0});
    EXPECT_TRUE(PackByUse(image.GlobalColorTable()));
    EXPECT_EQ(image.GlobalColorTable().ColorAt(0), clBlue);
    EXPECT_EQ(image.Frames().Frame(0)->PixelData()[0], 0);
    EXPECT_EQ(image.Frames().Frame(1)->PixelData()[1], 1);
    // Frames with their own tables use none of it.
    TGIFImage locals;
    locals.GlobalColorTable().AppendColor(clRed);
    locals.GlobalColorTable().AppendColor(clBlue);
    AddRawFrame(locals, 1, 1, {clGreen}, {0});
    // The single frame draws with its own table, so both global colours have zero uses and the
    // table ends empty.
    EXPECT_TRUE(PackByUse(locals.GlobalColorTable()));
    EXPECT_EQ(locals.GlobalColorTable().Count(), 0);
}

}  // namespace
}  // namespace clarovex
