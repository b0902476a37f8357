// The level stage: the paper colour estimated from the image, the automatic
// level and solid level from the histogram, the pixel rules measured
// against a tinted paper, and the automatic level on generated scans with
// paper tones from 190 to 250.
#include "app/core/stages/level.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/core/pipeline.h"
#include "tests/app/scan_truth.h"
#include "tests/support/test_files.h"

namespace clarovex {
namespace {

using test::TTempDir;

// A page of `paper` with a little noise (a fixed pattern of -2..2 per
// channel) and every `inkEvery`-th pixel `ink`.
void FillPage(TBitmap& bitmap, int width, int height, TColor paper, TColor ink, int inkEvery) {
    bitmap.Allocate(width, height, pf24bit);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int i = y * width + x;
            if (inkEvery > 0 && i % inkEvery == 0) {
                bitmap.SetPixelColor(x, y, ink);
                continue;
            }
            auto noisy = [&](uint8_t v, int salt) {
                return static_cast<uint8_t>(std::clamp(v + (i * salt) % 5 - 2, 0, 255));
            };
            bitmap.SetPixelColor(x, y,
                                 RGB(noisy(GetRValue(paper), 7), noisy(GetGValue(paper), 3),
                                     noisy(GetBValue(paper), 11)));
        }
    }
}

TEST(Level, EstimatesTheDominantLightColourAsPaper) {
    struct Case {
        const char* Name;
        TColor Paper, Ink;
        int InkEvery;
        TColor Expected;
    };
    const Case cases[] = {
        {"white page", clWhite, RGB(20, 20, 90), 7, clWhite},
        {"cream page, a seventh ink", RGB(250, 240, 200), RGB(20, 20, 90), 7, RGB(250, 240, 200)},
        {"grey page", RGB(190, 190, 190), RGB(20, 20, 90), 3, RGB(190, 190, 190)},
        {"ink on most of the page", RGB(230, 235, 240), RGB(40, 40, 160), 2, RGB(230, 235, 240)},
        {"no light colour at all", RGB(100, 110, 120), RGB(20, 20, 90), 5, clWhite},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TBitmap bitmap;
        FillPage(bitmap, 40, 30, c.Paper, c.Ink, c.InkEvery);
        const TColor paper = EstimatePaper(bitmap);
        EXPECT_NEAR(GetRValue(paper), GetRValue(c.Expected), 1);
        EXPECT_NEAR(GetGValue(paper), GetGValue(c.Expected), 1);
        EXPECT_NEAR(GetBValue(paper), GetBValue(c.Expected), 1);
    }
}

TKeyLevels LevelsFor(TColor paper) {
    TConversionOptions options;
    options.Clean.Paper = paper;
    TBitmap empty;
    return ResolveLevels(empty, options);
}

TEST(Level, AutomaticLevelSitsAtTheFootOfThePaperPeak) {
    struct Case {
        const char* Name;
        TColor Paper;
        std::vector<std::pair<int, uint64_t>> Bins;  // value, count
        int Expected;
    };
    const Case cases[] = {
        // 1/500 of the peak is 20: 235 (30) still belongs to it, 234 (10) not.
        {"peak with an ink plateau",
         clWhite,
         {{240, 10000},
          {239, 8000},
          {241, 8000},
          {238, 5000},
          {237, 2000},
          {236, 500},
          {235, 30},
          {234, 10},
          {233, 10},
          {120, 15},
          {60, 19}},
         234},
        {"peak at white", clWhite, {{255, 5000}, {254, 3000}, {253, 600}, {252, 9}}, 252},
        // Against this paper no channel takes the value 254: the gap does not end the peak.
        {"gap in the paper-relative values",
         RGB(243, 240, 232),
         {{255, 140000},
          {253, 55000},
          {252, 44000},
          {251, 27000},
          {250, 13000},
          {249, 4300},
          {248, 970},
          {247, 135},
          {246, 11}},
         247},
        {"nothing light: the given level", clWhite, {{100, 500}, {20, 300}}, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::array<uint64_t, 256> histogram{};
        for (const auto& [v, n] : c.Bins) histogram[v] = n;
        EXPECT_EQ(AutomaticLevel(histogram, LevelsFor(c.Paper), 200), c.Expected);
    }

    std::array<uint64_t, 256> even{};
    even.fill(100);  // a peak that never falls: no paper
    EXPECT_EQ(AutomaticLevel(even, LevelsFor(clWhite), 200), 200);

    std::array<uint64_t, 256> ink{};
    for (int v = 20; v < 120; ++v) ink[v] = 10;  // 1000 ink pixels
    ink[240] = 100000;
    EXPECT_EQ(AutomaticSolidLevel(ink, 200), 21);  // 20 and 21 hold the darkest fiftieth
    EXPECT_EQ(AutomaticSolidLevel(std::array<uint64_t, 256>{}, 200), 0);
}

TEST(Level, ChannelLevelsKeepTheLevelsMeaningOnTintedPaper) {
    struct Case {
        TColor Paper;
        int Level;
        std::array<int, 3> Expected;  // blue, green, red
    };
    const Case cases[] = {
        {clWhite, 200, {200, 200, 200}},
        {clWhite, 0, {0, 0, 0}},
        {RGB(240, 230, 200), 200, {157, 181, 189}},
        {RGB(240, 230, 200), -1, {-1, -1, -1}},
        {RGB(240, 230, 200), 300, {300, 300, 300}},
        {RGB(240, 230, 200), 255, {255, 255, 255}},
    };
    for (const Case& c : cases) {
        TKeyLevels levels = LevelsFor(c.Paper);
        levels.Level = c.Level;
        EXPECT_EQ(ChannelLevels(levels), c.Expected) << c.Level;
    }
}

// A page divided by its local paper: paper of `Sigma` around white (its
// brighter half cut at 255), and faint ink of `Density` pixels per value
// from `InkFrom` up to white (the edges of strokes), denser than white's
// count over 500 (so that the foot of AutomaticLevel runs down through it)
// and sparser than a thirtieth of the paper's density just below white.
struct TDividedPage {
    const char* Name;
    double Sigma;
    uint64_t Density;
    int InkFrom;
};

TEST(Level, DividedPaperLevelEndsThePaperWhereItsDensityEndsNotInTheFaintInk) {
    constexpr double PaperPixels = 200000;
    const TDividedPage cases[] = {
        {"narrow paper", 3, 300, 150},
        {"wide paper", 6, 250, 120},
        {"no ink", 4, 0, 255},
    };
    for (const TDividedPage& c : cases) {
        SCOPED_TRACE(c.Name);
        auto below = [&](double x) {
            return 0.5 * std::erfc((255 - x) / (c.Sigma * std::sqrt(2)));
        };
        std::array<double, 256> paper{};
        for (int v = 0; v < 255; ++v)
            paper[size_t(v)] = PaperPixels * (below(v + 0.5) - below(v - 0.5));
        paper[255] = PaperPixels - PaperPixels * below(254.5);
        std::array<uint64_t, 256> histogram{};
        for (int v = 0; v < 256; ++v)
            histogram[size_t(v)] = static_cast<uint64_t>(std::lround(paper[size_t(v)])) +
                                   (v >= c.InkFrom && v < 255 ? c.Density : 0);
        const TKeyLevels white = LevelsFor(clWhite);
        bool clear = false;
        const int level = DividedPaperLevel(histogram, white, 200, &clear);
        const int foot = AutomaticLevel(histogram, white, 200);
        // Six sigmas below white, and a value for the rounding of the half width.
        const int sixSigmas = 255 - static_cast<int>(std::ceil(6 * c.Sigma)) - 1;
        EXPECT_TRUE(clear);
        EXPECT_GE(level, std::min(foot, sixSigmas));
        // Paper at or below the level would become ink: under a millionth.
        double paperLost = 0;
        for (int v = 0; v <= level; ++v) paperLost += paper[size_t(v)];
        EXPECT_LT(paperLost / PaperPixels, 1e-6) << level;
        if (c.Density == 0) continue;
        // The share of the ink lighter than a level, left out.
        auto inkLost = [&](int l) {
            return double(std::max(0, 254 - std::max(l, c.InkFrom - 1))) / double(255 - c.InkFrom);
        };
        EXPECT_GE(inkLost(foot), 0.9) << foot;
        // Only the ink within six sigmas of white is lost.
        EXPECT_LE(inkLost(level), inkLost(sixSigmas)) << level;
    }
    // A peak under white is not cut: the level is AutomaticLevel's.
    std::array<uint64_t, 256> uncut{};
    for (int v = 200; v < 256; ++v)
        uncut[size_t(v)] =
            static_cast<uint64_t>(100000 * std::exp(-double((v - 235) * (v - 235)) / 18.0)) + 50;
    EXPECT_EQ(DividedPaperLevel(uncut, LevelsFor(clWhite), 200),
              AutomaticLevel(uncut, LevelsFor(clWhite), 200));
}

TEST(Level, HardEdgesOnEstimatedPaperClearThePageAndKeepTheInkAsScanned) {
    TWorkingImage image;
    FillPage(image.Bitmap, 40, 30, RGB(235, 225, 190), RGB(60, 50, 140), 9);
    TConversionOptions options;
    options.Rules.GreyToWhite = true;
    options.Clean.Paper.reset();
    RunStages(image, options);
    EXPECT_FALSE(image.HasAlpha());
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            EXPECT_EQ(image.Bitmap.PixelColor(x, y),
                      (y * 40 + x) % 9 == 0 ? RGB(60, 50, 140) : clWhite)
                << x << "," << y;
}

// Warm paper tones of the given level, with twice the usual noise.
TEST(LevelQuality, AutomaticLevelClearsPaperFrom190To250AndKeepsTheInk) {
    const char* tones[] = {"190,187,180", "205,202,195", "220,217,210", "235,232,225",
                           "250,247,240"};
    for (const char* tone : tones) {
        TTempDir dir;
        const test::TScan scan = test::MakeScan(
            dir.File("scan.png"), {"--width", "1240", "--height", "1754", "--crop", "--crop-size",
                                   "640x480", "--paper", tone, "--noise", "2"});
        for (const char* edges : {"hard", "soft"}) {
            SCOPED_TRACE(std::string(tone) + " " + edges);
            const test::TDecodedPng result = test::ConvertWithSettings(
                scan.File, {{"RGBLevel", "auto"}, {"Edges", edges}}, dir.File("out.png"));
            const test::TKeyShares shares =
                test::KeyShares(scan, [&](int x, int y) { return result.Alpha(x, y) == 0; });
            std::printf("paper %s, %s edges: paper cleared %.4f%%, ink kept %.4f%%\n", tone, edges,
                        100 * shares.PaperCleared, 100 * shares.InkKept);
            EXPECT_GE(shares.PaperCleared, 0.999);
            EXPECT_GE(shares.InkKept, 0.99);
        }
    }
}

}  // namespace
}  // namespace clarovex
