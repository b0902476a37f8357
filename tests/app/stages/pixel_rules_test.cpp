// The pixel pass: whitening, the batch grey rule, recolouring by hue range and
// brightness, and that every bitmap depth gives the same result.
#include "app/core/stages/pixel_rules.h"

#include <gtest/gtest.h>

#include <vector>

#include "app/core/stages/hsv.h"
#include "platform/bitmap.h"
#include "tests/support/colors.h"

namespace clarovex {
namespace {

// Pins down the whitening and recolouring pass by two routes. Small builders stack rule sets on
// each other: interactive rules, batch rules with grey whitening added, and a stamp recolour laid
// over either. Single pixels then go through ApplyPixelRules with expected colours written by
// hand, while whole bitmaps are compared with PerPixelRules, a slow form that reads and writes
// through the canvas. Since that form is the yardstick for the bitmap test, a deliberate change of
// a rule has to be made there and in the table as well.
constexpr TColor Ink = RGB(49, 106, 197);
// RGB() leaves the top byte zero, so no colour built with it can be negative and collide with this
// marker.
constexpr TColor Unchanged = -2;  // expected: the pixel keeps its colour

// Whitens by brightness alone: a pixel turns white when all three channels are above the level, so
// at 200 a grey of 201 goes and 200 stays.
PixelRules Interactive(int level = 200) {
    PixelRules rules;
    rules.RGBLevel = level;
    rules.GreyToWhite = false;
    rules.Stamp = false;
    return rules;
}

// Adds the grey rule, which whitens pixels with r == g == b at any brightness, black included.
PixelRules Batch(int level = 200) {
    PixelRules rules = Interactive(level);
    rules.GreyToWhite = true;
    return rules;
}

// Takes the rules by value, so the recolouring is added to a copy and the whitening settings of
// the base carry through.
PixelRules WithStamp(PixelRules rules, int lo, int hi, int brightness, TColor ink = Ink) {
    rules.Stamp = true;
    rules.HueLo = lo;
    rules.HueHi = hi;
    rules.Brightness = brightness;
    rules.StampColor = ink;
    return rules;
}

struct RuleCase {
    const char* Name;
    PixelRules Rules;
    TColor Input;
    TColor Expected;
};

// Runs one pixel through the pass inside a bitmap of other pixels.
TColor RunOne(const PixelRules& rules, TColor input, TPixelFormat format) {
    TBitmap bitmap;
    // Three 24-bit pixels take 9 bytes, which row alignment pads to 12, so a pass that ran over
    // rows without regard to padding would misplace the second row.
    bitmap.Allocate(3, 2, format);
    for (int y = 0; y < 2; ++y) {
        // The neighbours are dark and not quite grey, so plain batch rules at level 200 leave
        // them; a level of -1 or a matching stamp range does change them.
        for (int x = 0; x < 3; ++x) bitmap.SetPixelColor(x, y, RGB(20, 20, 30));
    }
    bitmap.SetPixelColor(1, 1, input);
    ApplyPixelRules(bitmap, rules);
    // The five neighbours share one input and so one result.
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) {
            if (x == 1 && y == 1) continue;
            // Comparing with pixel (0, 0) instead of a fixed colour works for every rule set.
            // EXPECT is needed here because ASSERT cannot be used in a function that returns a
            // value.
            EXPECT_EQ(bitmap.PixelColor(x, y), bitmap.PixelColor(0, 0)) << x << ", " << y;
        }
    }
    return bitmap.PixelColor(1, 1);
}

TEST(ApplyPixelRules, RulesPerPixel) {
    // The bounds are picked to fall exactly on a limit. Value is the largest channel in percent:
    // 204 / 255 is 80 and stays, 203 / 255 is about 79.6 and is recoloured. For RGB(102, 103, 100)
    // the hue is 60 x (2 + (100 - 102) / 3) = 80, and for RGB(15, 18, 0) it is 60 x (2 - 15 / 18)
    // = 70. The cases with greys rely on a grey having hue 300, so a range holding 300 catches
    // them.
    const RuleCase cases[] = {
        {"light pixel whitened", Interactive(), RGB(230, 240, 250), clWhite},
        {"channel equal to the level is not light", Interactive(), RGB(200, 255, 255), Unchanged},
        {"interactive keeps black", Interactive(), RGB(0, 0, 0), Unchanged},
        {"interactive keeps grey", Interactive(), RGB(128, 128, 128), Unchanged},
        {"interactive whitens a light grey", Interactive(), RGB(201, 201, 201), clWhite},
        {"batch whitens black", Batch(), RGB(0, 0, 0), clWhite},
        {"batch whitens grey", Batch(), RGB(128, 128, 128), clWhite},
        {"batch keeps a dark blue-grey", Batch(), RGB(20, 20, 30), Unchanged},
        {"level 255 whitens nothing", Interactive(255), RGB(255, 255, 254), Unchanged},
        {"level -1 whitens everything", Interactive(-1), RGB(0, 0, 1), clWhite},
        {"level -1 whitens a saturated colour", Batch(-1), RGB(10, 200, 30), clWhite},
        {"recolour overrides the white of the light rule", WithStamp(Interactive(), 120, 240, 80),
         RGB(201, 201, 203), Ink},
        {"recolour overrides the white of the grey rule", WithStamp(Batch(), 280, 320, 80),
         RGB(100, 100, 100), Ink},
        {"grey outside the default range turns white in batch", WithStamp(Batch(), 120, 240, 80),
         RGB(100, 100, 100), clWhite},
        {"grey recoloured interactively by a range holding 300",
         WithStamp(Interactive(), 300, 300, 80), RGB(0, 0, 0), Ink},
        {"value exactly 80 is not below 80", WithStamp(Interactive(), 120, 240, 80), RGB(0, 0, 204),
         Unchanged},
        {"value below 80 is recoloured", WithStamp(Interactive(), 120, 240, 80), RGB(0, 0, 203),
         Ink},
        {"hue exactly 80 inside a range ending at 80", WithStamp(Interactive(), 0, 80, 80),
         RGB(102, 103, 100), Ink},
        {"hue exactly 80 outside a range starting at 81", WithStamp(Interactive(), 81, 100, 80),
         RGB(102, 103, 100), Unchanged},
        {"hue 245.99.. inside a range ending at 246", WithStamp(Interactive(), 200, 246, 80),
         RGB(101, 100, 110), Ink},
        {"hue 245.99.. outside a range starting at 246", WithStamp(Interactive(), 246, 300, 80),
         RGB(101, 100, 110), Unchanged},
        {"hue exactly 70 inside a range starting at 70", WithStamp(Interactive(), 70, 75, 80),
         RGB(15, 18, 0), Ink},
        {"near-red hue at the top of the circle", WithStamp(Interactive(), 359, 360, 101),
         RGB(255, 0, 1), Ink},
        {"pure red at hue 0", WithStamp(Interactive(), 0, 0, 101), RGB(255, 0, 0), Ink},
        {"empty range recolours nothing", WithStamp(Interactive(), 240, 120, 80), RGB(0, 0, 100),
         Unchanged},
        {"brightness 0 recolours nothing", WithStamp(Interactive(), 0, 360, 0), RGB(0, 0, 0),
         Unchanged},
        {"stamp off recolours nothing", Interactive(), RGB(0, 0, 100), Unchanged},
        {"pure blue print colour", WithStamp(Batch(), 120, 240, 80, 16711680), RGB(30, 40, 150),
         RGB(0, 0, 255)},
        {"system print colour resolved", WithStamp(Batch(), 120, 240, 80, clWindowText),
         RGB(30, 40, 150), ColorToRGB(clWindowText)},
    };
    for (const TPixelFormat format : {pf24bit, pf32bit}) {
        for (const RuleCase& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << c.Name << ", " << PixelFormatBits(format) << " bits");
            // The marker is replaced by the input colour, so a case that expects no change need
            // not repeat its colour.
            const TColor expected = c.Expected == Unchanged ? c.Input : c.Expected;
            EXPECT_EQ(RunOne(c.Rules, c.Input, format), expected);
        }
    }
}

// The rules in their plain per-pixel form: column by column through the
// canvas, every test on the colour as read.
void PerPixelRules(TBitmap& bitmap, const PixelRules& rules) {
    TCanvas& canvas = bitmap.Canvas();
    for (int x = 0; x < bitmap.Width(); ++x) {
        for (int y = 0; y < bitmap.Height(); ++y) {
            const TColor color = canvas.Pixels(x, y);
            // The channels are read once, before any write. A pixel whitened below is therefore
            // still judged by its scanned colour in the stamp test, and the last write that
            // applies wins.
            const int r = GetRValue(color), g = GetGValue(color), b = GetBValue(color);
            if (rules.GreyToWhite && r == g && r == b) canvas.SetPixels(x, y, clWhite);
            if (r > rules.RGBLevel && g > rules.RGBLevel && b > rules.RGBLevel) {
                canvas.SetPixels(x, y, clWhite);
            }
            const HsvTriple hsv = ColorToHsv(test::Rgb(r, g, b));
            // Both hue bounds are inclusive while the brightness bound is not. A range with HueLo
            // above HueHi matches no hue; it does not wrap round the circle.
            if (rules.Stamp && rules.HueLo <= hsv.Hue && hsv.Hue <= rules.HueHi &&
                hsv.Value < rules.Brightness) {
                canvas.SetPixels(x, y, rules.StampColor);
            }
        }
    }
}

// Whole bitmaps of many colours (runs of one colour, greys, bound cases,
// odd widths with padded rows) in 24 and 32 bits match the per-pixel form.
TEST(ApplyPixelRules, WholeBitmapsMatchThePerPixelForm) {
    const PixelRules ruleSets[] = {
        Interactive(),
        Batch(),
        WithStamp(Batch(180), 100, 250, 70, RGB(200, 10, 10)),
        WithStamp(Interactive(), 0, 80, 80, clWindowText),
        WithStamp(Interactive(), 120, 240, 80),
        WithStamp(Batch(-1), 246, 360, 101),
        WithStamp(Interactive(255), 280, 320, 50),
    };
    const TColor bounds[] = {RGB(102, 103, 100), RGB(101, 100, 110), RGB(15, 18, 0),
                             RGB(201, 201, 203), RGB(0, 0, 204),     RGB(255, 0, 1)};
    // A 24-bit row of 37 pixels is 111 bytes, padded to 112.
    const int width = 37, height = 23;
    std::vector<TColor> colours;
    for (int i = 0; i < width * height; ++i) {
        // Each run gets its own mix of channels: i = 3 to 5 gives v = 7919 and the colour RGB(239,
        // 221, 123).
        const int v = (i / 3) * 7919;  // runs of three
        TColor c = RGB(static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 3),
                       static_cast<uint8_t>(v >> 6));
        if (i % 11 == 0)
            c = RGB(static_cast<uint8_t>(v), static_cast<uint8_t>(v), static_cast<uint8_t>(v));
        // Comes after the grey step and overrides it, so i = 143, a multiple of both 11 and 13,
        // takes bounds[5]. Each of the six bound colours appears 11 times among the 851 pixels.
        if (i % 13 == 0) c = bounds[(i / 13) % 6];
        colours.push_back(c);
    }
    for (const PixelRules& rules : ruleSets) {
        TBitmap reference;
        // One 24-bit reference serves both depths, so a match also shows that the two depths agree
        // with each other.
        reference.Allocate(width, height, pf24bit);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) reference.SetPixelColor(x, y, colours[y * width + x]);
        }
        PerPixelRules(reference, rules);
        for (const TPixelFormat format : {pf24bit, pf32bit}) {
            TBitmap bitmap;
            bitmap.Allocate(width, height, format);
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x) bitmap.SetPixelColor(x, y, colours[y * width + x]);
            }
            ApplyPixelRules(bitmap, rules);
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x) {
                    // ASSERT stops at the first differing pixel, which keeps one broken rule from
                    // printing hundreds of failures.
                    ASSERT_EQ(bitmap.PixelColor(x, y), reference.PixelColor(x, y))
                        << x << ", " << y << ", " << PixelFormatBits(format) << " bits";
                }
            }
        }
    }
}

// A bitmap without pixels keeps its size and its format through either form
// of the pass: nothing is allocated or converted for it.
TEST(ApplyPixelRules, EmptyBitmapIsLeftAlone) {
    struct Case {
        int Width, Height;
        // The 8-bit case would show a conversion to 24 or 32 bits made before the check for
        // emptiness.
        TPixelFormat Format;
    } cases[] = {{0, 0, pf24bit}, {0, 5, pf24bit}, {7, 0, pf32bit}, {0, 3, pf8bit}};
    for (const Case& c : cases) {
        for (const bool perChannel : {false, true}) {
            SCOPED_TRACE(std::to_string(c.Width) + " x " + std::to_string(c.Height) + ", " +
                         std::to_string(PixelFormatBits(c.Format)) + " bits" +
                         (perChannel ? ", levels per channel" : ""));
            TBitmap bitmap;
            bitmap.Allocate(c.Width, c.Height, c.Format);
            ASSERT_TRUE(bitmap.Empty());
            if (perChannel) {
                // Three levels in place of the single RGBLevel select the other overload, which
                // has to handle the empty bitmap in the same way.
                ApplyPixelRules(bitmap, Batch(), {150, 160, 170});
            } else {
                ApplyPixelRules(bitmap, Batch());
            }
            EXPECT_TRUE(bitmap.Empty());
            EXPECT_EQ(bitmap.Width(), c.Width);
            EXPECT_EQ(bitmap.Height(), c.Height);
            EXPECT_EQ(bitmap.PixelFormat(), c.Format);
        }
    }
}

}  // namespace
}  // namespace clarovex
