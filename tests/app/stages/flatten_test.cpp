// The flatten stage: an uneven background divided out, and on a generated
// scan with a 60-level shadow the automatic level then clears the page,
// where no single level does without it.
#include "app/core/stages/flatten.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/core/pipeline.h"
#include "app/core/source_formats.h"
#include "tests/app/scan_truth.h"
#include "tests/support/test_files.h"

namespace clarovex {
namespace {

using test::TTempDir;

// Paints a page whose background runs linearly from Left at the first column to Right at the last,
// lays ink over it, flattens the bitmap in place and compares each channel with fixed targets:
// near white for paper, near Ink for ink. The same `isInk` mask draws the page and judges the
// result, so the two cannot drift apart.
TEST(Flatten, DividesAnUnevenBackgroundOut) {
    struct Case {
        const char* Name;
        TColor Left, Right;  // the background at the two sides
    };
    // The even white page checks that flattening does little to a page that needs none; the colour
    // cast rises in blue while it falls in red, so the channels cannot share one correction.
    const Case cases[] = {
        {"even white", clWhite, clWhite},
        {"shadow across", RGB(240, 236, 228), RGB(160, 157, 150)},
        {"colour cast", RGB(250, 230, 200), RGB(200, 215, 245)},
    };
    constexpr int Width = 256, Height = 160;
    constexpr TColor Ink = RGB(30, 40, 120);
    // A stroke every 24 pixels, 3 wide; a solid block over a 64 x 64 corner.
    auto isInk = [](int x, int y) { return x % 24 < 3 || (x >= 160 && x < 224 && y < 64); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TBitmap bitmap;
        bitmap.Allocate(Width, Height, pf24bit);
        for (int y = 0; y < Height; ++y) {
            for (int x = 0; x < Width; ++x) {
                // Dividing by Width - 1 makes t exactly 1 in the last column (255 / 255), so both
                // end colours really occur on the page.
                const double t = x / double(Width - 1);
                // The uint8_t arguments are promoted to int before the subtraction, so a darker
                // right side gives a negative step instead of wrapping: red of the shadow goes 240
                // + (160 - 240) * t, which is 160 at t = 1.
                auto mix = [&](uint8_t a, uint8_t b) { return a + (b - a) * t; };
                const double r = mix(GetRValue(c.Left), GetRValue(c.Right));
                const double g = mix(GetGValue(c.Left), GetGValue(c.Right));
                const double b = mix(GetBValue(c.Left), GetBValue(c.Right));
                // The ink multiplies the light like the paper does.
                const double k[3] = {isInk(x, y) ? GetRValue(Ink) / 255.0 : 1.0,
                                     isInk(x, y) ? GetGValue(Ink) / 255.0 : 1.0,
                                     isInk(x, y) ? GetBValue(Ink) / 255.0 : 1.0};
                // Rounding to the nearest level keeps the loss small on dark ink: red ink at the
                // shadowed edge is 160 * 30 / 255 = 18.8, stored as 19, and 19 / 160 * 255 gives
                // back about 30.3.
                bitmap.SetPixelColor(
                    x, y,
                    RGB(uint8_t(std::lround(r * k[0])), uint8_t(std::lround(g * k[1])),
                        uint8_t(std::lround(b * k[2]))));
            }
        }
        FlattenBackground(bitmap);
        // These count channels, not pixels, so one bad pixel can add up to three.
        int paperOff = 0, inkOff = 0;
        for (int y = 0; y < Height; ++y) {
            for (int x = 0; x < Width; ++x) {
                const TColor p = bitmap.PixelColor(x, y);
                const int channels[3] = {GetRValue(p), GetGValue(p), GetBValue(p)};
                const int ink[3] = {GetRValue(Ink), GetGValue(Ink), GetBValue(Ink)};
                for (int k = 0; k < 3; ++k) {
                    // Paper may end up to 5 levels below white.
                    if (!isInk(x, y) && channels[k] < 250) ++paperOff;
                    // Ink may miss by 8 levels either way, so ink bleached towards white fails as
                    // well as ink left too dark.
                    if (isInk(x, y) && std::abs(channels[k] - ink[k]) > 8) ++inkOff;
                }
            }
        }
        // Paper white everywhere, the ink as it looks on white paper.
        EXPECT_EQ(paperOff, 0);
        EXPECT_EQ(inkOff, 0);
    }
}

// The result of FindSourceFormat is dereferenced unchecked, so this relies on .PNG being a known
// format in batch mode.
void Load(const std::string& file, TWorkingImage& image) {
    LoadSource(file, *FindSourceFormat(".PNG", TLoadMode::lmBatch), image);
}

// Proves both directions on one scan: with Flatten on, the automatic level must meet both bounds
// for either edge mode; with it off, a sweep over the fixed levels must find none that does.
TEST(FlattenQuality, AutomaticLevelClearsAShadowedPageOnlyWhenFlattened) {
    TTempDir dir;
    const test::TScan scan =
        test::MakeScan(dir.File("shadow.png"), {"--width", "1240", "--height", "1754", "--crop",
                                                "--crop-size", "640x480", "--shadow", "60"});
    for (const char* edges : {"hard", "soft"}) {
        SCOPED_TRACE(edges);
        const test::TDecodedPng result = test::ConvertWithSettings(
            scan.File, {{"Flatten", "1"}, {"RGBLevel", "auto"}, {"Edges", edges}},
            dir.File("out.png"));
        const test::TKeyShares shares =
            test::KeyShares(scan, [&](int x, int y) { return result.Alpha(x, y) == 0; });
        std::printf("flattened, %s edges: paper cleared %.4f%%, ink kept %.4f%%\n", edges,
                    100 * shares.PaperCleared, 100 * shares.InkKept);
        EXPECT_GE(shares.PaperCleared, 0.995);
        EXPECT_GE(shares.InkKept, 0.99);
    }

    // Without flattening, every RGBLevel of the pixel rules fails one of the two.
    int bothAt = -1;
    // The best near miss, kept for the printed line only; no expectation reads it.
    double bestPaper = 0, bestInk = 0;
    for (int level = 1; level < 256; ++level) {
        // The stages change the image in place, so each level starts from a freshly loaded scan.
        TWorkingImage image;
        Load(scan.File, image);
        TConversionOptions options;
        options.Rules.GreyToWhite = true;
        options.Rules.RGBLevel = level;
        RunStages(image, options);
        // Cleared here means exactly clWhite in the bitmap, since no PNG with an alpha channel is
        // made on this path.
        const test::TKeyShares shares = test::KeyShares(
            scan, [&](int x, int y) { return image.Bitmap.PixelColor(x, y) == clWhite; });
        // Only levels that keep enough ink compete, and the strict comparison leaves the lowest
        // level standing on a tie.
        if (shares.InkKept >= 0.99 && shares.PaperCleared > bestPaper) {
            bestPaper = shares.PaperCleared;
            bestInk = shares.InkKept;
        }
        // Uses the same two bounds as the flattened runs above; change them together, or the two
        // halves no longer prove the same thing.
        if (shares.PaperCleared >= 0.995 && shares.InkKept >= 0.99) bothAt = level;
    }
    std::printf(
        "without flattening, the best level keeping 99%% of the ink clears %.2f%% of the "
        "paper (ink kept %.2f%%)\n",
        100 * bestPaper, 100 * bestInk);
    // A failure here prints the highest level that met both bounds, and means that the scan's
    // shadow no longer shows a need for flattening.
    EXPECT_EQ(bothAt, -1);
}

}  // namespace
}  // namespace clarovex
