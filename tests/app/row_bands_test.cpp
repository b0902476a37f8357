// Bands of rows on threads: every row once, failures raised to the caller,
// and the passes that use them give what one thread gives.
#include "app/core/row_bands.h"

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <random>
#include <stdexcept>
#include <vector>

#include "app/core/pipeline.h"
#include "app/core/stages/empty_result.h"
#include "app/core/stages/pixel_rules.h"
#include "app/core/working_image.h"

namespace clarovex {
namespace {

// Restores the default share of processors when a test ends.
struct TStageThreads {
    explicit TStageThreads(int threads) { SetStageThreads(threads); }
    ~TStageThreads() { SetStageThreads(0); }
};

TEST(RowBands, EveryRowOnceInBandsAsTheImageAndTheThreadsAllow) {
    struct Case {
        int Rows, Width, Threads;
        int Bands;  // expected
    } cases[] = {
        {100, 100, 8, 1},     // a small image: one band
        {512, 512, 1, 1},     // one thread asked for
        {512, 512, 3, 3},     //
        {512, 512, 8, 8},     //
        {100, 4000, 8, 3},    // bands of at least 32 rows
        {31, 100000, 8, 1},   //
        {1000, 1000, 20, 8},  // at most eight
        {0, 1000, 8, 0},      // nothing to do
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.Rows << " rows of " << c.Width << ", " << c.Threads << " threads");
        TStageThreads threads(c.Threads);
        std::vector<int> seen(static_cast<size_t>(c.Rows), 0);
        std::mutex mutex;
        int bands = 0;
        ForEachRowBand(c.Rows, c.Width, [&](int first, int end) {
            ASSERT_LT(first, end);
            for (int y = first; y < end; ++y) ++seen[static_cast<size_t>(y)];
            const std::lock_guard<std::mutex> lock(mutex);
            ++bands;
        });
        EXPECT_EQ(bands, c.Bands);
        for (int y = 0; y < c.Rows; ++y) ASSERT_EQ(seen[static_cast<size_t>(y)], 1) << "row " << y;
    }
}

TEST(RowBands, WhatABandRaisesIsRaisedOnceAllBandsEnded) {
    TStageThreads threads(4);
    std::mutex mutex;
    int ended = 0;
    EXPECT_THROW(ForEachRowBand(1024, 1024,
                                [&](int first, int) {
                                    {
                                        const std::lock_guard<std::mutex> lock(mutex);
                                        ++ended;
                                    }
                                    if (first > 0) throw std::runtime_error("band failed");
                                }),
                 std::runtime_error);
    EXPECT_EQ(ended, 4);
}

// A noisy page with runs of ink of three kinds (pure grey, blue, near-white),
// large enough for several bands and for the source count's step of two.
void NoisyPage(TBitmap& bitmap, uint32_t seed) {
    const int width = 1203, height = 917;
    bitmap.Allocate(width, height, pf24bit);
    std::mt19937 rng(seed);
    for (int y = 0; y < height; ++y) {
        uint8_t* p = bitmap.ScanLine(y);
        for (int x = 0; x < width; ++x, p += 3) {
            const unsigned kind = rng() % 16;
            const uint8_t v = static_cast<uint8_t>(rng());
            if (kind == 0) {
                p[0] = p[1] = p[2] = v;
            } else if (kind == 1) {
                p[0] = 200;
                p[1] = static_cast<uint8_t>(v / 4);
                p[2] = 30;
            } else {
                p[0] = static_cast<uint8_t>(230 + v % 26);
                p[1] = static_cast<uint8_t>(225 + v % 31);
                p[2] = static_cast<uint8_t>(235 + v % 21);
            }
        }
    }
}

TEST(RowBands, ThePassesGiveWhatOneThreadGives) {
    for (const bool recolour : {false, true}) {
        SCOPED_TRACE(recolour ? "recolouring" : "plain");
        PixelRules rules;
        rules.Stamp = recolour;
        TWorkingImage one, many;
        NoisyPage(one.Bitmap, 7);
        NoisyPage(many.Bitmap, 7);
        TSourceInk sourceOne, sourceMany;
        uint64_t inkOne = 0, inkMany = 0;
        {
            TStageThreads threads(1);
            sourceOne = CountSourceInk(one.Bitmap);
            ApplyPixelRules(one.Bitmap, rules);
            inkOne = CountResultInk(one, UINT64_MAX);
        }
        {
            TStageThreads threads(7);
            sourceMany = CountSourceInk(many.Bitmap);
            ApplyPixelRules(many.Bitmap, rules);
            inkMany = CountResultInk(many, UINT64_MAX);
        }
        EXPECT_EQ(sourceMany.Samples, sourceOne.Samples);
        EXPECT_EQ(sourceMany.Dark, sourceOne.Dark);
        EXPECT_EQ(sourceMany.DarkGrey, sourceOne.DarkGrey);
        EXPECT_EQ(sourceMany.AllGrey, sourceOne.AllGrey);
        EXPECT_EQ(sourceOne.Step, 2);
        EXPECT_GT(sourceOne.Dark, 0u);
        EXPECT_EQ(inkMany, inkOne);
        EXPECT_GT(inkOne, 0u);
        EXPECT_TRUE(many.Bitmap.Store() == one.Bitmap.Store());
    }
}

// The pass that counts both inks in its sweep leaves the pixels and the
// counts the three steps one by one leave: on a page of several bands with
// the source sampled every second pixel, on a small one sampled whole, and
// on an indexed bitmap, whose rows go through copies.
TEST(RowBands, CountingTheInksInThePassGivesTheStepsCounts) {
    struct Case {
        const char* Name;
        TPixelFormat Format;
        int Width, Height;
        bool Recolour;
    } cases[] = {{"a large page", pf24bit, 1203, 917, false},
                 {"a large page, recoloured", pf24bit, 1203, 917, true},
                 {"a small page", pf24bit, 301, 77, true},
                 {"an indexed page", pf8bit, 301, 77, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        PixelRules rules;
        rules.Stamp = c.Recolour;
        TWorkingImage steps, swept;
        NoisyPage(steps.Bitmap, 11);
        if (c.Width != steps.Bitmap.Width()) {
            TBitmap part;
            part.Allocate(c.Width, c.Height, pf24bit);
            for (int y = 0; y < c.Height; ++y)
                std::memcpy(part.ScanLine(y), steps.Bitmap.ScanLine(y), size_t(c.Width) * 3);
            steps.Bitmap.TakeContents(part);
        }
        steps.Bitmap.SetPixelFormat(c.Format);
        swept.Bitmap.Assign(&steps.Bitmap);

        const TSourceInk source = CountSourceInk(steps.Bitmap);
        ApplyPixelRules(steps.Bitmap, rules);
        const uint64_t result = CountResultInk(steps, UINT64_MAX);
        const TInkCounts counts = ApplyPixelRulesCountingInk(swept.Bitmap, rules);

        EXPECT_EQ(counts.Source.Samples, source.Samples);
        EXPECT_EQ(counts.Source.Dark, source.Dark);
        EXPECT_EQ(counts.Source.DarkGrey, source.DarkGrey);
        EXPECT_EQ(counts.Source.AllGrey, source.AllGrey);
        EXPECT_EQ(counts.Source.Step, source.Step);
        EXPECT_GT(source.Dark, 0u);
        EXPECT_EQ(counts.Result, result);
        EXPECT_GT(result, 0u);
        EXPECT_EQ(swept.Bitmap.PixelFormat(), c.Format);
        EXPECT_TRUE(swept.Bitmap.Store() == steps.Bitmap.Store());
    }
}

// Counting stops early in each band, yet the count reaches `enough` exactly
// when the whole result holds that much ink.
TEST(RowBands, TheResultCountReachesEnoughWhenTheInkDoes) {
    TWorkingImage image;
    image.Bitmap.Allocate(1000, 800, pf24bit);
    std::memset(image.Bitmap.Bits(), 0xFF, image.Bitmap.Store().Size());
    // 50 ink pixels, all in the last rows.
    for (int x = 0; x < 50; ++x) image.Bitmap.ScanLine(790)[3 * x] = 0;
    TStageThreads threads(8);
    EXPECT_EQ(CountResultInk(image, 1000), 50u);
    EXPECT_EQ(CountResultInk(image, 51), 50u);
    EXPECT_GE(CountResultInk(image, 50), 50u);
    EXPECT_GE(CountResultInk(image, 10), 10u);
    // Ink spread over every band, each band stopping at its own `enough`.
    for (int y = 0; y < 800; y += 8) image.Bitmap.ScanLine(y)[0] = 0;
    EXPECT_GE(CountResultInk(image, 120), 120u);
    EXPECT_EQ(CountResultInk(image, 1000), 150u);
}

}  // namespace
}  // namespace clarovex
