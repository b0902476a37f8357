// Resampling: the size and density each target asks for, area averages
// against a plain reference, and edges without fringes.
#include "app/core/stages/resample.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/core/pipeline.h"
#include "app/core/settings.h"
#include "tests/app/fit_support.h"

namespace clarovex {
namespace {

using test::MakeImage;
using test::PixelOf;

// Checks the two halves of resizing: planning the target size and density from settings, and
// averaging the pixels down or up to it. Planning cases pass their settings as text pairs through
// ReadSettings, so the parsing of units is exercised too. The pixel cases build small images,
// resize them in place and compare them with AreaMeans, a brute-force reference, with a mean
// worked out by hand, or with the one ink colour that must survive. Colour is weighted by coverage
// throughout; an image without an alpha channel counts pure white as uncovered and everything else
// as fully covered.
TConversionOptions OptionsWith(const std::vector<std::pair<std::string, std::string>>& values) {
    return ReadSettings({"", values});
}

TEST(PlanTargetSize, SizeAndDensityPerTarget) {
    struct TCase {
        const char* Name;
        std::vector<std::pair<std::string, std::string>> Settings;
        double Dpi;  // of the 1000 x 500 source, both axes
        int Width, Height;
        double PhysicalWidthMm;  // of the result; 0: no density
    };
    // About 84.67 mm. Targets given in pixels must keep this width, so 500 pixels come out at 150
    // dpi.
    const double source = 1000 / 300.0 * 25.4;  // the source's width in mm at 300 dpi
    // 40 mm at 300 dpi is 472.44 pixels, rounded to 472. 200 mm would need 2362 pixels, more than
    // the source has, so all 1000 are kept and the density falls to 127 dpi. With both sides given
    // the smaller factor counts: 600 / 1000 = 0.6 and 100 / 500 = 0.2 give 200 x 100.
    const TCase cases[] = {
        {"physical width shrinks at the density", {{"Width", "40mm"}}, 300, 472, 236, 40},
        {"physical width beyond the pixels lowers the density",
         {{"Width", "200mm"}},
         300,
         1000,
         500,
         200},
        {"physical height in centimetres", {{"Height", "1cm"}}, 254, 200, 100, 20},
        {"pixels down keep the physical size", {{"Width", "500"}}, 300, 500, 250, source},
        {"pixels up when asked", {{"Width", "2000px"}}, 300, 2000, 1000, source},
        {"both sides: the image fits inside",
         {{"Width", "600"}, {"Height", "100"}},
         300,
         200,
         100,
         source},
        {"a limit shrinks", {{"MaxWidth", "300"}}, 300, 300, 150, source},
        {"a limit never enlarges", {{"MaxHeight", "1000"}}, 300, 1000, 500, source},
        {"a limit below a physical target keeps the physical size",
         {{"Width", "40mm"}, {"MaxWidth", "200"}},
         300,
         200,
         100,
         40},
        {"unknown density, pixel limit: still unknown", {{"MaxWidth", "500"}}, 0, 500, 250, 0},
        {"unknown density, physical target: 300 dpi", {{"Width", "1in"}}, 0, 300, 150, 25.4},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TResamplePlan plan = PlanTargetSize(1000, 500, c.Dpi, c.Dpi, OptionsWith(c.Settings));
        EXPECT_EQ(plan.Width, c.Width);
        EXPECT_EQ(plan.Height, c.Height);
        // An unknown density is planned as 0 on both axes. These cases must leave the loop here,
        // as the width in mm below divides by the density.
        if (c.PhysicalWidthMm == 0) {
            EXPECT_EQ(plan.DpiX, 0);
            EXPECT_EQ(plan.DpiY, 0);
            continue;
        }
        // Checks the printed width and not the density itself, so the rounding to whole pixels is
        // included: 472 pixels over 40 mm need about 299.72 dpi, not 300.
        EXPECT_NEAR(plan.Width / plan.DpiX * 25.4, c.PhysicalWidthMm, 1e-9);
        EXPECT_NEAR(plan.DpiX, plan.DpiY, 1e-9);
    }
    // Such a width would make the image 100000 x 50000; the request has to end in an exception,
    // not in a plan.
    EXPECT_THROW(PlanTargetSize(1000, 500, 300, 300, OptionsWith({{"Width", "100000"}})),
                 EConversionError);
    // Options without any target leave the size and density as they are.
    const TResamplePlan none = PlanTargetSize(1000, 500, 72, 72, TConversionOptions{});
    EXPECT_EQ(none.Width, 1000);
    EXPECT_EQ(none.DpiX, 72);
}

// DPI is the density planned whatever the size; a physical target gives the
// same density on both axes although the other side rounds to whole pixels.
TEST(PlanTargetSize, AGivenDensityStaysAndAPhysicalSizeIsSquare) {
    struct TCase {
        const char* Name;
        std::vector<std::pair<std::string, std::string>> Settings;
        int SourceWidth, SourceHeight;
        double SourceDpi;  // as loaded: DPI replaces the source's
        int Width, Height;
        double Dpi;  // both axes, exactly
    };
    // With DPI set the density stays at the given value even where rounding makes the physical
    // size slightly off, and a physical width may enlarge: 200 pixels become 472. Without it the
    // density follows the rounded side that was asked for: 1000 x 777 at 40 mm gives 472 x 367,
    // and both axes get 472 / (40 / 25.4), although 367 was rounded on its own.
    const TCase cases[] = {
        {"pixels with DPI", {{"Width", "472"}, {"DPI", "300"}}, 1200, 900, 300, 472, 354, 300},
        {"a limit with DPI", {{"MaxWidth", "100"}, {"DPI", "150"}}, 1000, 500, 150, 100, 50, 150},
        {"a physical width with DPI enlarges",
         {{"Width", "40mm"}, {"DPI", "300"}},
         200,
         100,
         300,
         472,
         236,
         300},
        {"a physical width", {{"Width", "40mm"}}, 1000, 777, 300, 472, 367, 472 / (40 / 25.4)},
        {"a physical height", {{"Height", "30mm"}}, 777, 1000, 300, 275, 354, 354 / (30 / 25.4)},
        {"a physical width beyond the pixels",
         {{"Width", "200mm"}},
         1001,
         777,
         300,
         1001,
         777,
         1001 / (200 / 25.4)},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TResamplePlan plan = PlanTargetSize(c.SourceWidth, c.SourceHeight, c.SourceDpi,
                                                  c.SourceDpi, OptionsWith(c.Settings));
        EXPECT_EQ(plan.Width, c.Width);
        EXPECT_EQ(plan.Height, c.Height);
        EXPECT_DOUBLE_EQ(plan.DpiX, c.Dpi);
        // Compared without tolerance: the two axes must carry the very same number, not two
        // separately rounded ones.
        EXPECT_EQ(plan.DpiX, plan.DpiY);
    }
}

// The mean over each target pixel's area, computed pixel by pixel from the
// overlap of the two pixel grids: coverage-weighted colour, mean coverage.
struct TReference {
    // Colour channels are stored in the byte order of the bitmap rows, so the same channel index
    // fits both when they are compared.
    std::vector<double> Color, Alpha;  // 3 and 1 per pixel
};
TReference AreaMeans(const TWorkingImage& image, int width, int height) {
    const int sw = image.Bitmap.Width(), sh = image.Bitmap.Height();
    TReference r{std::vector<double>(3 * size_t(width) * height),
                 std::vector<double>(size_t(width) * height)};
    auto overlap = [](double a0, double a1, double b0, double b1) {
        // Intervals that do not meet would give a negative length; the clamp makes them add
        // nothing.
        return std::max(0.0, std::min(a1, b1) - std::max(a0, b0));
    };
    for (int ty = 0; ty < height; ++ty) {
        for (int tx = 0; tx < width; ++tx) {
            // Edges of the target pixel in source coordinates. From 11 to 4 pixels, target pixel 1
            // spans 2.75 to 5.5 and takes 0.25 of source pixel 2, all of 3 and 4, and half of 5.
            const double x0 = double(tx) * sw / width, x1 = double(tx + 1) * sw / width;
            const double y0 = double(ty) * sh / height, y1 = double(ty + 1) * sh / height;
            double sum[3] = {0, 0, 0}, cover = 0;
            for (int sy = 0; sy < sh; ++sy) {
                for (int sx = 0; sx < sw; ++sx) {
                    const double area = overlap(x0, x1, sx, sx + 1) * overlap(y0, y1, sy, sy + 1);
                    const uint8_t* p = image.Bitmap.ScanLine(sy) + 3 * sx;
                    // The AND of the three bytes is 255 only if each of them is 255, so without an
                    // alpha channel just pure white counts as paper.
                    const double a = image.HasAlpha() ? image.Alpha[size_t(sy) * sw + sx]
                                     : (p[0] & p[1] & p[2]) == 255 ? 0
                                                                   : 255;
                    for (int c = 0; c < 3; ++c) sum[c] += area * a * p[c];
                    cover += area * a;
                }
            }
            const size_t at = size_t(ty) * width + tx;
            // Coverage is divided by the whole area of the target pixel but colour by the covered
            // part alone, so paper thins the ink without lightening it. With no coverage at all
            // the colour is white, which also avoids 0 / 0.
            r.Alpha[at] = cover / ((x1 - x0) * (y1 - y0));
            for (int c = 0; c < 3; ++c) r.Color[3 * at + c] = cover > 0 ? sum[c] / cover : 255;
        }
    }
    return r;
}

TEST(ResampleImage, AreaMeansMatchAPlainReference) {
    struct TCase {
        int SourceWidth, SourceHeight, Width, Height;
        bool Soft;
        double Tolerance;  // whole factors are exact box means
    };
    // The set mixes whole factors (2, 3 and 12), fractional ones, an enlargement from 5 x 4 to 9 x
    // 7, and an image of a single row.
    const TCase cases[] = {
        {8, 6, 4, 3, true, 0},  {9, 6, 3, 2, true, 0},   {8, 6, 4, 3, false, 0},
        {11, 7, 4, 3, true, 1}, {5, 4, 9, 7, true, 1},   {13, 9, 5, 4, false, 1},
        {7, 1, 3, 1, true, 1},  {12, 12, 1, 1, true, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.SourceWidth << "x" << c.SourceHeight << " to "
                                        << c.Width << "x" << c.Height << (c.Soft ? " soft" : ""));
        TWorkingImage image;
        auto colour = [](int x, int y, uint8_t* p) {
            // Mostly ink, with white paper in a diagonal band.
            const bool paper = (x + 2 * y) % 5 == 0;
            // The casts wrap on purpose of contrast: neighbouring pixels can differ strongly, so a
            // wrong weight shows up in the mean.
            p[0] = paper ? 255 : uint8_t(30 * x + 7 * y);
            // Stays between 79 and 200 for the heights used, so an ink pixel can never be pure
            // white and pass for paper in the hard cases.
            p[1] = paper ? 255 : uint8_t(200 - 11 * y);
            p[2] = paper ? 255 : uint8_t(17 * x * y);
        };
        auto coverage = [](int x, int y) { return uint8_t((37 * x + 91 * y) % 256); };
        if (c.Soft)
            MakeImage(image, c.SourceWidth, c.SourceHeight, colour, coverage);
        else
            MakeImage(image, c.SourceWidth, c.SourceHeight, colour);
        // Has to run before ResampleImage, which replaces the source pixels in the same image.
        const TReference ref = AreaMeans(image, c.Width, c.Height);
        ResampleImage(image, c.Width, c.Height);
        ASSERT_EQ(image.Bitmap.Width(), c.Width);
        ASSERT_EQ(image.Bitmap.Height(), c.Height);
        for (int y = 0; y < c.Height; ++y) {
            for (int x = 0; x < c.Width; ++x) {
                const size_t at = size_t(y) * c.Width + x;
                const uint8_t* p = image.Bitmap.ScanLine(y) + 3 * x;
                const double a = ref.Alpha[at];
                // Soft results count as ink once the coverage rounds to at least 1. Hard ones have
                // no alpha to hold a partial value, so a pixel is ink from half coverage up and
                // pure white below.
                const bool ink = c.Soft ? std::lround(a) > 0 : a >= 127.5;
                if (c.Soft) {
                    EXPECT_NEAR(image.Alpha[at], a, c.Tolerance + 0.5) << x << "," << y;
                }
                for (int ch = 0; ch < 3; ++ch) {
                    const double expected = ink ? ref.Color[3 * at + ch] : 255;
                    // The extra 0.5 is for rounding to a byte; with a tolerance of 0 the result
                    // must be the nearest whole value.
                    EXPECT_NEAR(p[ch], expected, c.Tolerance + 0.5) << x << "," << y << " " << ch;
                }
            }
        }
    }
}

TEST(ResampleImage, BoxMeanByHand) {
    // Coverage 255, 0, 85, 0: the mean coverage is 85; the colour is the
    // coverage-weighted mean of the two inked pixels, the black under zero
    // coverage left out: (200 x 255 + 100 x 85) / 340 = 175.
    TWorkingImage image;
    // Both arrays run row by row, indexed by 2 * y + x. Red goes into p[2], since the bytes of a
    // pixel are in the order blue, green, red.
    const uint8_t red[4] = {200, 0, 100, 0}, alpha[4] = {255, 0, 85, 0};
    MakeImage(
        image, 2, 2, [&](int x, int y, uint8_t* p) { p[0] = p[1] = 0, p[2] = red[2 * y + x]; },
        [&](int x, int y) { return alpha[2 * y + x]; });
    ResampleImage(image, 1, 1);
    EXPECT_EQ(image.Alpha[0], 85);
    // A mean that ignored coverage would give (200 + 0 + 100 + 0) / 4 = 75 here.
    EXPECT_EQ(PixelOf(image, 0, 0), RGB(175, 0, 0));
}

// One ink colour in a disc: whatever the colour under zero coverage or of
// the paper, every pixel of the mark keeps the ink's colour exactly.
TEST(ResampleImage, EdgesKeepTheInkColour) {
    const TColor ink = RGB(20, 60, 200);
    struct TCase {
        const char* Name;
        bool Soft;
        // The hard cases need 255, because without alpha the surroundings are recognised as paper
        // only if they are pure white.
        uint8_t Under;  // grey under zero coverage (soft only)
        int Width, Height;
    };
    const TCase cases[] = {
        {"soft over black", true, 0, 13, 11},         {"soft over white", true, 255, 13, 11},
        {"soft, enlarged", true, 0, 71, 60},          {"hard edges", false, 255, 13, 11},
        {"hard edges, enlarged", false, 255, 71, 60},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TWorkingImage image;
        auto inside = [](int x, int y) { return std::hypot(x - 18.5, y - 14.5) < 12; };
        auto rim = [](int x, int y) {
            // Coverage falls from full to none across one pixel of radius: 255 at a distance of
            // 11.5, 127 at 12 and 0 from 12.5 outwards.
            return uint8_t(std::clamp(255 * (12.5 - std::hypot(x - 18.5, y - 14.5)), 0.0, 255.0));
        };
        auto colour = [&](int x, int y, uint8_t* p) {
            // In the soft image every pixel with any coverage has the full ink colour, so a
            // different colour in the result can only have leaked in from uncovered pixels.
            const bool on = c.Soft ? rim(x, y) > 0 : inside(x, y);
            p[0] = on ? GetBValue(ink) : c.Under;
            p[1] = on ? GetGValue(ink) : c.Under;
            p[2] = on ? GetRValue(ink) : c.Under;
        };
        if (c.Soft)
            MakeImage(image, 37, 29, colour, rim);
        else
            MakeImage(image, 37, 29, colour);
        ResampleImage(image, c.Width, c.Height);
        int marked = 0;
        for (int y = 0; y < c.Height; ++y) {
            for (int x = 0; x < c.Width; ++x) {
                const bool mark = c.Soft ? image.Alpha[size_t(y) * c.Width + x] > 0
                                         : PixelOf(image, x, y) != RGB(255, 255, 255);
                if (!mark) continue;
                ++marked;
                // Exact equality, as a weighted mean of one colour is that colour; a filter that
                // overshoots or mixes in the surroundings would fail at the edge.
                ASSERT_EQ(PixelOf(image, x, y), ink) << x << "," << y;
            }
        }
        // The loop above would pass on an image with no marks at all. The disc covers about 42 %
        // of the 37 x 29 source, so a quarter leaves room for the treatment of the edge.
        EXPECT_GT(marked, c.Width * c.Height / 4);
    }
}

}  // namespace
}  // namespace clarovex
