/*
 * Tests TPixelStore, a block of pixel rows laid out by width, height, bit depth, alignment and row
 * order, and the functions PackedSet and PackedGet, which reach single samples inside a row. A
 * store gets its rows from Allocate, a copy or AdoptBlock, and ReleaseBlock gives them away and
 * leaves it empty. The tests follow a block through that hand-over by its address and compare
 * contents by bytes. A refused call must leave the earlier rows in place.
 */
#include "platform/pixel_store.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using namespace clarovex;

// The stride is the row's bits rounded up to whole bytes, then to the alignment: 33 pixels of 1
// bit need 5 bytes, which alignment 4 makes 8.
TEST(PixelStore, GeometryOverBitDepthsAlignmentsAndRowOrders) {
    struct Case {
        int Width, Height;
        unsigned Bits, Alignment;
        size_t Stride;
    } cases[] = {
        {10, 3, 1, 4, 4},  {33, 2, 1, 4, 8},  {10, 3, 1, 1, 2},  {5, 2, 2, 4, 4},  {5, 2, 2, 1, 2},
        {3, 4, 4, 4, 4},   {9, 2, 4, 4, 8},   {3, 4, 4, 1, 2},   {5, 3, 8, 4, 8},  {5, 3, 8, 1, 5},
        {5, 3, 24, 4, 16}, {5, 3, 24, 1, 15}, {3, 2, 32, 4, 12}, {0, 3, 24, 4, 0}, {4, 0, 8, 4, 4},
    };
    for (const Case& c : cases) {
        for (TRowOrder order : {TRowOrder::roTopDown, TRowOrder::roBottomUp}) {
            SCOPED_TRACE(testing::Message()
                         << c.Width << "x" << c.Height << " at " << c.Bits << " bits, alignment "
                         << c.Alignment << ", order " << int(order));
            TPixelStore store;
            ASSERT_TRUE(store.Allocate(c.Width, c.Height, c.Bits, order, c.Alignment));
            EXPECT_EQ(store.Stride(), c.Stride);
            EXPECT_EQ(store.Size(), c.Stride * c.Height);
            // This holds for the 0 x 3 and 4 x 0 cases too: a size of zero still counts as
            // allocated.
            EXPECT_NE(store.Data(), nullptr);
            for (uint8_t b : store) ASSERT_EQ(b, 0);
            // Rows by their index from the top, wherever they lie in memory.
            for (int y = 0; y < c.Height; ++y) {
                const int memoryRow = order == TRowOrder::roBottomUp ? c.Height - 1 - y : y;
                EXPECT_EQ(store.Row(y), store.Data() + c.Stride * memoryRow);
            }
        }
    }
}

TEST(PixelStore, RefusedGeometryLeavesTheStore) {
    TPixelStore store;
    ASSERT_TRUE(store.Allocate(2, 2, 8, TRowOrder::roTopDown));
    store[0] = 7;
    EXPECT_FALSE(store.Allocate(-1, 2, 8, TRowOrder::roTopDown));
    EXPECT_FALSE(store.Allocate(2, -1, 8, TRowOrder::roTopDown));
    EXPECT_EQ(store.Width(), 2);
    EXPECT_EQ(store[0], 7);
}

TEST(PixelStore, CopiesAreDeepAndCompareByBytes) {
    TPixelStore a;
    ASSERT_TRUE(a.Allocate(3, 2, 8, TRowOrder::roBottomUp, 1));
    a.Fill(5);
    TPixelStore b = a;
    EXPECT_TRUE(a == b);
    EXPECT_NE(a.Data(), b.Data());
    // The stride is 3 and the top row lies last in memory, so this changes the final byte of six,
    // which a comparison that stopped early would miss.
    b.Row(0)[2] = 6;
    EXPECT_FALSE(a == b);
    EXPECT_EQ(a.Row(0)[2], 5);
    b.Release();
    EXPECT_TRUE(b.Empty());
    EXPECT_EQ(b.Data(), nullptr);
}

TEST(PixelStore, PackedSamplesLeftmostInTheHighBits) {
    struct Case {
        unsigned Bits;
        std::vector<unsigned> Samples;
        std::vector<uint8_t> Bytes;
    } cases[] = {
        {1, {1, 0, 1, 1, 0, 0, 0, 1, 1}, {0xB1, 0x80}},
        {2, {3, 0, 2, 1, 1}, {0xC9, 0x40}},
        {4, {0xA, 0x5, 0xF}, {0xA5, 0xF0}},
        {8, {0x12, 0xFE}, {0x12, 0xFE}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Bits);
        // Starting from zero lets the unused bits after the last sample be compared too: 3, 0, 2,
        // 1, 1 at 2 bits give 11001001 01000000, or 0xC9 0x40.
        std::vector<uint8_t> row(c.Bytes.size(), 0);
        for (size_t x = 0; x < c.Samples.size(); ++x)
            PackedSet(row.data(), x, c.Bits, c.Samples[x]);
        EXPECT_EQ(row, c.Bytes);
        for (size_t x = 0; x < c.Samples.size(); ++x)
            EXPECT_EQ(PackedGet(row.data(), x, c.Bits), c.Samples[x]) << x;
        // A write changes its own sample only and keeps the low bits of the value.
        PackedSet(row.data(), 1, c.Bits, 0xFFFFFFFFu);
        EXPECT_EQ(PackedGet(row.data(), 1, c.Bits), (1u << c.Bits) - 1);
        EXPECT_EQ(PackedGet(row.data(), 0, c.Bits), c.Samples[0]);
        if (c.Samples.size() > 2) {
            EXPECT_EQ(PackedGet(row.data(), 2, c.Bits), c.Samples[2]);
        }
    }
}

TEST(PixelStore, HandsItsBlockOverAndAdoptsABlockOfItsLayout) {
    TPixelStore from;
    ASSERT_TRUE(from.Allocate(5, 3, 24, TRowOrder::roBottomUp));
    // The 48 values all differ, even after wrapping at 256, so a shifted or swapped row would
    // show.
    for (size_t i = 0; i < from.Size(); ++i) from[i] = static_cast<uint8_t>(i * 7 + 1);
    const TPixelStore copy = from;
    uint8_t* const block = from.Data();
    uint8_t* given = from.ReleaseBlock();
    EXPECT_EQ(given, block);
    EXPECT_TRUE(from.Empty());
    EXPECT_EQ(from.Data(), nullptr);
    EXPECT_EQ(from.ReleaseBlock(), nullptr);

    TPixelStore to;
    ASSERT_TRUE(to.Allocate(1, 1, 8, TRowOrder::roTopDown));
    // The layout is the one the block was allocated with, 15 bytes a row padded to 16. The store's
    // own 1 x 1 block gives way to it.
    ASSERT_TRUE(to.AdoptBlock(given, 16, 5, 3, 24, TRowOrder::roBottomUp));
    EXPECT_EQ(to.Data(), block);
    EXPECT_EQ(to.Stride(), 16u);
    EXPECT_EQ(to.Size(), 48u);
    EXPECT_EQ(to.Row(0), block + 32);
    EXPECT_TRUE(to == copy);
}

// The stride must be exactly what width, depth and alignment give: 5 pixels of 24 bits take 16
// bytes at alignment 4 but 15 at alignment 1, and 5 pixels of 8 bits take 8.
TEST(PixelStore, ABlockOfAnotherLayoutIsNotAdopted) {
    struct Case {
        const char* What;
        size_t Stride;
        int Width, Height;
        unsigned Bits, Alignment;
    } cases[] = {
        {"rows not padded", 15, 5, 3, 24, 4},
        {"rows padded where none is asked", 16, 5, 3, 24, 1},
        {"a stride of another depth", 16, 5, 3, 8, 4},
        {"a negative width", 16, -5, 3, 24, 4},
        {"a negative height", 16, 5, -3, 24, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        TPixelStore store;
        ASSERT_TRUE(store.Allocate(2, 2, 8, TRowOrder::roTopDown, 1));
        store.Fill(9);
        const uint8_t* const own = store.Data();
        std::vector<uint8_t> block(64);
        EXPECT_FALSE(store.AdoptBlock(block.data(), c.Stride, c.Width, c.Height, c.Bits,
                                      TRowOrder::roBottomUp, c.Alignment));
        // The store keeps its own rows and the block stays the caller's.
        EXPECT_EQ(store.Data(), own);
        EXPECT_EQ(store.Width(), 2);
        EXPECT_EQ(store[3], 9);
    }
    TPixelStore store;
    // The layout is a valid one here, so the null pointer alone causes the refusal.
    EXPECT_FALSE(store.AdoptBlock(nullptr, 16, 5, 3, 24, TRowOrder::roBottomUp));
    EXPECT_TRUE(store.Empty());
}
