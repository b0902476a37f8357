// Ramp=contrast: between the levels a pixel's alpha is its contrast over
// that of ink at the solid level, so a faint one-pixel stroke keeps a
// coverage in proportion to its contrast, and its ink colour is the solid
// ink's (no light rim).
#include <gtest/gtest.h>

#include <cmath>

#include "app/core/pipeline.h"
#include "app/core/settings.h"
#include "platform/colors.h"

namespace clarovex {
namespace {

// One-pixel grey lines of the given contrasts (share darker than white
// paper), each on a row of paper, keyed with soft edges at level 240 and
// solid level 40.
TEST(ContrastRamp, FaintStrokesKeepCoverageInProportionToTheirContrast) {
    const double contrasts[] = {0.05, 0.15, 0.3, 0.6, 0.8};
    for (const char* ramp : {"contrast", "linear"}) {
        SCOPED_TRACE(ramp);
        TWorkingImage image;
        image.Bitmap.Allocate(3, 5, pf24bit);
        for (int y = 0; y < 5; ++y) {
            const auto v = static_cast<uint8_t>(std::lround(255 * (1 - contrasts[y])));
            image.Bitmap.SetPixelColor(0, y, clWhite);
            image.Bitmap.SetPixelColor(1, y, RGB(v, v, v));
            image.Bitmap.SetPixelColor(2, y, clWhite);
        }
        RunStages(
            image,
            ReadSettings(
                {"",
                 {{"Edges", "soft"}, {"RGBLevel", "240"}, {"SolidLevel", "40"}, {"Ramp", ramp}}}));
        for (int y = 0; y < 5; ++y) {
            SCOPED_TRACE(contrasts[y]);
            const int v = static_cast<int>(std::lround(255 * (1 - contrasts[y])));
            const int alpha = image.Alpha[size_t(y) * 3 + 1];
            EXPECT_EQ(image.Alpha[size_t(y) * 3], 0);
            if (v > 240) {
                EXPECT_EQ(alpha, 0);  // lighter than the level: paper
                continue;
            }
            // Over white the pixel shows as scanned, whichever the ramp.
            const int ink = GetRValue(image.Bitmap.PixelColor(1, y));
            EXPECT_NEAR(alpha / 255.0 * ink + (1 - alpha / 255.0) * 255, v, 1.5);
            if (std::string(ramp) == "contrast") {
                // In proportion: contrast over the solid ink's (215 of 255).
                const double expected = v <= 40 ? 255 : (255.0 - v) / 215 * 255;
                EXPECT_NEAR(alpha, expected, 1);
                EXPECT_NEAR(ink, v <= 40 ? v : 40, 2);  // the solid ink's own darkness
            }
        }
    }
}

TEST(ContrastRamp, CoresOfHalfTheSolidContrastAreOpaqueWhereTheLinearRampIsNot) {
    // A pixel 45 % darker than the paper with level 230 and solid 40: the
    // linear ramp gives (230 - 140) / 190, under one half; the contrast 115 / 215.
    for (const auto& [ramp, opaque] : {std::pair{"linear", false}, std::pair{"contrast", true}}) {
        TWorkingImage image;
        image.Bitmap.Allocate(1, 1, pf24bit);
        image.Bitmap.SetPixelColor(0, 0, RGB(140, 140, 140));
        RunStages(
            image,
            ReadSettings(
                {"",
                 {{"Edges", "soft"}, {"RGBLevel", "230"}, {"SolidLevel", "40"}, {"Ramp", ramp}}}));
        EXPECT_EQ(image.Alpha[0] >= 128, opaque) << ramp << " " << int(image.Alpha[0]);
    }
}

}  // namespace
}  // namespace clarovex
