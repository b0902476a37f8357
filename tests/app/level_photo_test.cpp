// RGBLevel=auto on photographs: the level never falls below what the paper's
// own peak and spread allow, and an image without a clear paper peak keeps
// the given level and says so.
#include <gtest/gtest.h>

#include <cmath>

#include "app/core/core_texts.h"
#include "app/core/pipeline.h"
#include "app/core/settings.h"
#include "platform/colors.h"
#include "tests/support/colors.h"

namespace clarovex {
namespace {

TKeyLevels WhiteLevels() {
    TConversionOptions options;
    TBitmap empty;
    return ResolveLevels(empty, options);
}

// A normal paper peak of `sigma` at `peak`, `count` samples, over a flat
// tail of `tail` samples a value from 0 up to the peak.
std::array<uint64_t, 256> Photo(int peak, double sigma, double count, uint64_t tail) {
    std::array<uint64_t, 256> histogram{};
    for (int v = 0; v < 256; ++v) {
        const double z = (v - peak) / sigma;
        histogram[v] = static_cast<uint64_t>(std::lround(count * std::exp(-z * z / 2) /
                                                         (sigma * std::sqrt(2 * M_PI)))) +
                       (v < peak ? tail : 0);
    }
    return histogram;
}

TEST(LevelPhoto, TheLevelHoldsAtWhatThePapersSpreadAllows) {
    struct Case {
        const char* Name;
        std::array<uint64_t, 256> Histogram;
        int Lowest, Highest;  // the level expected, inclusive
        bool Clear;
    };
    // Paper divided out is cut at 255: a pile there over the grain's lower half.
    std::array<uint64_t, 256> cut{};
    cut[255] = 50000;
    for (int v = 240; v < 255; ++v) cut[v] = 3000;
    const Case cases[] = {
        // The tail never falls to 1/500 of the peak: the foot alone would run
        // down to the darkest values; six sigmas below the peak is 152.
        {"photo tail", Photo(200, 8, 2e6, 400), 150, 154, true},
        // A scan's clean foot stays where it is, above the six sigmas.
        {"scan", Photo(235, 3, 2e6, 0), 223, 226, true},
        // The foot, and not six sigmas, where it lies higher (a narrow peak).
        {"narrow peak, light ink", Photo(240, 1.5, 2e6, 20), 232, 234, true},
        // Light values spread over a hundred levels: no paper peak.
        {"no clear peak", Photo(200, 40, 2e6, 0), 200, 200, false},
        // A peak cut at the top says nothing of its spread: its foot decides.
        {"peak cut at 255", cut, 239, 239, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        bool clear = !c.Clear;
        const int level = AutomaticLevel(c.Histogram, WhiteLevels(), 200, &clear);
        EXPECT_GE(level, c.Lowest);
        EXPECT_LE(level, c.Highest);
        EXPECT_EQ(clear, c.Clear);
    }
}

TEST(LevelPhoto, WithoutAClearPeakTheGivenLevelIsKeptAndSaidSo) {
    // A smooth gradient from black to white: no value is more common than another.
    TWorkingImage image;
    image.Bitmap.Allocate(256, 4, pf24bit);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 256; ++x) image.Bitmap.SetPixelColor(x, y, test::Rgb(x, x, 255));
    RunStages(image, ReadSettings({"", {{"RGBLevel", "auto"}, {"RGBLevel", "150"}}}));
    EXPECT_TRUE(image.Warnings.empty());
    TWorkingImage automatic;
    automatic.Bitmap.Allocate(256, 4, pf24bit);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 256; ++x) automatic.Bitmap.SetPixelColor(x, y, test::Rgb(x, x, 255));
    RunStages(automatic, ReadSettings({"", {{"RGBLevel", "auto"}}}));
    ASSERT_EQ(automatic.Warnings.size(), 1u);
    EXPECT_EQ(automatic.Warnings[0], Format(texts::NoPaperPeak, 200));
    // The given level (200) decides: red and green 200 stay, 201 is paper.
    EXPECT_NE(automatic.Bitmap.PixelColor(200, 0), clWhite);
    EXPECT_EQ(automatic.Bitmap.PixelColor(201, 0), clWhite);
}

}  // namespace
}  // namespace clarovex
