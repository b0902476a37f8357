// Colour to HSV: the grey, bound and rounding cases. The expected values are
// the exact doubles of the extended-precision computation; a plain double
// computation gives 80.00000000000001 for (102, 103, 100) and
// 69.99999999999999 for (15, 18, 0), which would move pixels across a bound.
#include "app/core/stages/hsv.h"

#include <gtest/gtest.h>

#include "tests/support/colors.h"

namespace clarovex {
namespace {

struct HsvCase {
    int R, G, B;
    double Hue, Saturation, Value;
};

TEST(ColorToHsv, EdgeCasesAreExact) {
    const HsvCase cases[] = {
        // Greys, black included: hue 300, saturation 0, value 100 x R / 255.
        {0, 0, 0, 300.0, 0.0, 0.0},
        {128, 128, 128, 300.0, 0.0, 50.19607843137255},
        {255, 255, 255, 300.0, 0.0, 100.0},
        // Blue largest by 2: hue exactly 240, value just below 80.
        {201, 201, 203, 240.0, 0.9852216748768472, 79.6078431372549},
        // A largest channel of 204 gives a value of exactly 80.
        {204, 0, 0, 0.0, 100.0, 80.0},
        {203, 0, 0, 0.0, 100.0, 79.6078431372549},
        {0, 0, 204, 240.0, 100.0, 80.0},
        // Hue on a bound: the rounding points decide.
        {102, 103, 100, 80.0, 2.912621359223301, 40.3921568627451},
        {101, 100, 110, 245.99999999999997, 9.090909090909092, 43.13725490196079},
        {15, 18, 0, 70.0, 100.0, 7.0588235294117645},
        {21, 36, 0, 85.0, 100.0, 14.117647058823529},
        // Just below red wraps to the top of the circle; pure red is 0.
        {255, 0, 1, 359.7647058823529, 100.0, 100.0},
        {255, 0, 0, 0.0, 100.0, 100.0},
        // Shared maximum: red wins over green, green over blue.
        {200, 200, 0, 60.0, 100.0, 78.43137254901961},
        {0, 200, 200, 180.0, 100.0, 78.43137254901961},
        {200, 0, 200, 300.0, 100.0, 78.43137254901961},
        {10, 20, 30, 210.0, 66.66666666666667, 11.764705882352942},
    };
    for (const HsvCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "(" << c.R << ", " << c.G << ", " << c.B << ")");
        const HsvTriple hsv = ColorToHsv(test::Rgb(c.R, c.G, c.B));
        EXPECT_EQ(hsv.Hue, c.Hue);
        EXPECT_EQ(hsv.Saturation, c.Saturation);
        EXPECT_EQ(hsv.Value, c.Value);
        EXPECT_EQ(HueOfChannels(c.R, c.G, c.B), c.Hue);
    }
}

TEST(ColorToHsv, RangesHoldOverTheColourCube) {
    for (int r = 0; r < 256; r += 3) {
        for (int g = 0; g < 256; g += 5) {
            for (int b = 0; b < 256; ++b) {
                const HsvTriple hsv = ColorToHsv(test::Rgb(r, g, b));
                ASSERT_GE(hsv.Hue, 0.0) << r << " " << g << " " << b;
                ASSERT_LT(hsv.Hue, 360.0) << r << " " << g << " " << b;
                ASSERT_GE(hsv.Saturation, 0.0);
                ASSERT_LE(hsv.Saturation, 100.0);
                ASSERT_EQ(hsv.Hue, HueOfChannels(r, g, b));
            }
        }
    }
}

TEST(ColorToHsv, IgnoresTheTopByte) {
    EXPECT_EQ(ColorToHsv(0x01000000 | RGB(255, 0, 1)).Hue, 359.7647058823529);
}

}  // namespace
}  // namespace clarovex
