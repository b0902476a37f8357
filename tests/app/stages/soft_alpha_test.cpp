// Soft edges: alpha and ink colour per pixel, recolouring by the ink's own
// colour, the RGBA PNG and the GIFs with and without a matte, and the
// quality of the result over a coloured page against the ground truth, the
// hard key and the colour-to-alpha filter of GEGL.
#include "app/core/stages/soft_alpha.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/core/pipeline.h"
#include "app/core/settings.h"
#include "app/core/source_formats.h"
#include "tests/app/image_files.h"
#include "tests/app/scan_truth.h"
#include "tests/support/test_files.h"

namespace clarovex {
namespace {

using test::TDecodedPng;
using test::TScan;
using test::TTempDir;

void Fill(TWorkingImage& image, const std::vector<TColor>& pixels, int width) {
    const int height = static_cast<int>(pixels.size()) / width;
    image.Bitmap.Allocate(width, height, pf24bit);
    for (size_t i = 0; i < pixels.size(); ++i)
        image.Bitmap.SetPixelColor(int(i) % width, int(i) / width, pixels[i]);
}

TConversionOptions SoftOptions(TColor paper, int level, int solid) {
    TConversionOptions options;
    options.Rules.GreyToWhite = true;  // as in batch mode: soft edges do not use it
    options.Rules.RGBLevel = level;
    options.Clean.Edges = TEdges::edSoft;
    options.Clean.Paper = paper;
    options.Clean.SolidLevel = solid;
    return options;
}

uint8_t AlphaAt(const TWorkingImage& image, int x, int y = 0) {
    return image.Alpha[size_t(y) * image.Bitmap.Width() + x];
}

TEST(SoftAlpha, CoverageAndInkColourOfEachPixel) {
    constexpr TColor White = clWhite;
    constexpr TColor Cream = RGB(240, 230, 200);
    struct Case {
        const char* Name;
        TColor Paper;
        int Level, Solid;
        TColor Pixel;
        int Alpha;
    };
    const Case cases[] = {
        {"white paper", White, 250, 50, RGB(255, 255, 255), 0},
        {"paper noise above the level", White, 250, 50, RGB(251, 252, 253), 0},
        {"at the level: what the ink needs", White, 250, 50, RGB(250, 250, 250), 5},
        {"solid ink", White, 250, 50, RGB(40, 80, 160), 255},
        {"half coverage", White, 250, 50, RGB(148, 168, 208), 130},
        {"darkest in red", White, 250, 50, RGB(148, 230, 230), 130},
        {"darkest in green", White, 250, 50, RGB(230, 148, 230), 130},
        {"darkest in blue", White, 250, 50, RGB(230, 230, 148), 130},
        {"pure grey ink is not whitened", White, 250, 50, RGB(40, 40, 40), 255},
        {"tinted paper", Cream, 250, 50, Cream, 0},
        {"tinted paper, slightly darker", Cream, 250, 50, RGB(236, 226, 197), 5},
        {"half coverage on tinted paper", Cream, 250, 50, RGB(140, 155, 150), 130},
        {"brighter than the paper", Cream, 250, 50, RGB(245, 240, 210), 0},
        {"tinted paper taken for white", White, 200, 50, Cream, 55},
        {"solid at or above the level: hard alpha", White, 200, 200, RGB(180, 190, 200), 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TWorkingImage image;
        Fill(image, {c.Pixel}, 1);
        const TConversionOptions options = SoftOptions(c.Paper, c.Level, c.Solid);
        RunStages(image, options);
        ASSERT_TRUE(image.HasAlpha());
        const int alpha = AlphaAt(image, 0);
        EXPECT_EQ(alpha, c.Alpha);
        const TColor ink = image.Bitmap.PixelColor(0, 0);
        if (alpha == 0) {
            EXPECT_EQ(ink, clWhite);
            continue;
        }
        // Composed over the paper the ink gives back the scanned pixel
        // (channels brighter than the paper stay at most white).
        const int scanned[3] = {GetRValue(c.Pixel), GetGValue(c.Pixel), GetBValue(c.Pixel)};
        const int paper[3] = {GetRValue(c.Paper), GetGValue(c.Paper), GetBValue(c.Paper)};
        const int inks[3] = {GetRValue(ink), GetGValue(ink), GetBValue(ink)};
        for (int k = 0; k < 3; ++k) {
            const double back = (alpha * inks[k] + (255 - alpha) * paper[k]) / 255.0;
            EXPECT_NEAR(back, scanned[k], 0.51 + (255 - alpha) / 255.0 * 0.5) << "channel " << k;
        }
    }
}

TEST(SoftAlpha, AutomaticPaperKeysCreamPaperAsPaper) {
    // A cream page with noise and a dark stroke, at the default level: its
    // blue channel lies about the level, so against white part of the page
    // stays; against the estimated paper all of it is cleared.
    std::vector<TColor> pixels;
    for (int i = 0; i < 400; ++i) {
        const int d = (i * 7) % 5 - 2;
        pixels.push_back(i % 20 == 0
                             ? RGB(30, 40, 90)
                             : RGB(uint8_t(250 + d / 2), uint8_t(240 + d), uint8_t(200 - d)));
    }
    for (const bool automatic : {false, true}) {
        SCOPED_TRACE(automatic ? "Paper=auto" : "Paper=white");
        TWorkingImage image;
        Fill(image, pixels, 20);
        TConversionOptions options = SoftOptions(clWhite, 200, 50);
        if (automatic) options.Clean.Paper.reset();
        RunStages(image, options);
        int clearedPaper = 0, solidInk = 0;
        for (int i = 0; i < 400; ++i) {
            if (i % 20 == 0) {
                solidInk += AlphaAt(image, i % 20, i / 20) == 255;
            } else {
                clearedPaper += AlphaAt(image, i % 20, i / 20) == 0;
            }
        }
        EXPECT_EQ(solidInk, 20);
        if (automatic) {
            EXPECT_EQ(clearedPaper, 380);
            EXPECT_EQ(image.Bitmap.PixelColor(0, 0), RGB(30, 40, 90));
        } else {
            EXPECT_LT(clearedPaper, 200);
        }
    }
}

TEST(SoftAlpha, RecoloursByTheInksOwnColourAndItsNeighbourhood) {
    constexpr TColor Red = RGB(220, 0, 0);
    struct Case {
        const char* Name;
        std::vector<TColor> Pixels;  // one row
        int Checked;                 // the pixel looked at
        bool Recoloured;
    };
    const Case cases[] = {
        // Value 94 % as scanned; the ink under the paper's dilution is dark blue.
        {"light fringe of blue ink", {RGB(200, 210, 240)}, 0, true},
        {"light fringe of red ink", {RGB(240, 200, 200)}, 0, false},
        // Alone its colour is noise (purple); next to solid blue it is blue's rim.
        {"faint pixel alone", {RGB(250, 249, 250)}, 0, false},
        {"faint pixel beside a blue stroke", {RGB(40, 80, 200), RGB(250, 249, 250)}, 1, true},
        {"paper beside a blue stroke", {RGB(40, 80, 200), RGB(255, 255, 255)}, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TWorkingImage image;
        Fill(image, c.Pixels, static_cast<int>(c.Pixels.size()));
        TConversionOptions options = SoftOptions(clWhite, 250, 50);
        options.Rules.Stamp = true;
        options.Rules.StampColor = Red;
        RunStages(image, options);
        const bool recoloured = image.Bitmap.PixelColor(c.Checked, 0) == Red;
        EXPECT_EQ(recoloured, c.Recoloured);
        // The print colour keeps the pixel's coverage.
        TWorkingImage plain;
        Fill(plain, c.Pixels, static_cast<int>(c.Pixels.size()));
        options.Rules.Stamp = false;
        RunStages(plain, options);
        EXPECT_EQ(AlphaAt(image, c.Checked), AlphaAt(plain, c.Checked));
    }
}

// The soft writers, decoded by libpng and giflib.
TEST(SoftAlpha, WritesRgbaPngAndGifWithAndWithoutMatte) {
    TWorkingImage image;
    Fill(image,
         {RGB(255, 255, 255), RGB(0, 0, 0), RGB(0, 51, 204), RGB(204, 0, 0), RGB(102, 102, 102)},
         5);
    image.Alpha = {0, 100, 128, 255, 127};
    TTempDir dir;

    TConversionOptions options;
    options.Clean.Edges = TEdges::edSoft;
    WriteResult(image, options, dir.File("soft.png"));
    const std::vector<uint8_t> bytes = test::ReadFileBytes(dir.File("soft.png"));
    ASSERT_GT(bytes.size(), 26u);
    EXPECT_EQ(bytes[24], 8);  // bit depth
    EXPECT_EQ(bytes[25], 6);  // colour type: RGB and alpha
    const TDecodedPng png = test::DecodePngWithLibpng(bytes);
    for (int x = 0; x < 5; ++x) {
        EXPECT_EQ(png.Alpha(x, 0), image.Alpha[x]) << x;
        EXPECT_EQ(png.Color(x, 0), image.Bitmap.PixelColor(x, 0)) << x;
    }

    // The GIF reduces to the web cube: each channel to the nearest multiple of 51.
    auto cube = [](int v) { return (v + 3) / 51 * 51; };
    constexpr TColor Matte = RGB(255, 255, 102);
    struct GifCase {
        const char* Name;
        std::optional<TColor> Matte;
        std::vector<TColor> Expected;  // -1: transparent
    };
    const auto composed = [&](TColor ink, int a) {
        auto mix = [&](int i, int m) { return cube((i * a + m * (255 - a) + 127) / 255); };
        return RGB(uint8_t(mix(GetRValue(ink), 255)), uint8_t(mix(GetGValue(ink), 255)),
                   uint8_t(mix(GetBValue(ink), 102)));
    };
    const GifCase gifs[] = {
        {"half and more opaque", std::nullopt, {-1, -1, RGB(0, 51, 204), RGB(204, 0, 0), -1}},
        {"composed over the matte",
         Matte,
         {-1, composed(0, 100), composed(RGB(0, 51, 204), 128), RGB(204, 0, 0),
          composed(RGB(102, 102, 102), 127)}},
    };
    for (const GifCase& g : gifs) {
        SCOPED_TRACE(g.Name);
        options.OutFileExt = "GIF";
        options.Clean.Matte = g.Matte;
        WriteResult(image, options, dir.File("soft.gif"));
        const test::TDecodedGif gif = test::DecodeGifWithGiflib(dir.File("soft.gif"));
        ASSERT_EQ(gif.Width, 5);
        for (int x = 0; x < 5; ++x) {
            const int index = gif.Index(x, 0);
            if (g.Expected[x] == -1) {
                EXPECT_EQ(index, gif.TransparentIndex) << x;
            } else {
                EXPECT_NE(index, gif.TransparentIndex) << x;
                EXPECT_EQ(gif.Colors[index], g.Expected[x]) << x;
            }
        }
    }
}

// Batch mode keys the GIF in the working bitmap itself; the window's
// WriteResult keys a copy. Both write the same file.
TEST(SoftAlpha, BatchAndWindowWriteTheSameGif) {
    test::TImageRGB source{16, 8, {}};
    for (int i = 0; i < 128; ++i) {
        const int t = (i % 16) * 16;
        source.Pixels.push_back(RGB(uint8_t(t), uint8_t(t / 2 + 100), 240));
    }
    TTempDir dir;
    test::WriteFileBytes(dir.File("scan.bmp"), test::EncodeBmp24(source));
    const TSourceFormat& bmp = *FindSourceFormat(".BMP", TLoadMode::lmBatch);
    for (const char* matte : {"none", "$96C8FF"}) {
        SCOPED_TRACE(matte);
        const TConversionOptions options = ReadSettings(
            {"",
             {{"Edges", "soft"}, {"OUT_FILE_EXT", "GIF"}, {"Matte", matte}, {"RGBLevel", "250"}}});
        ConvertFile(dir.File("scan.bmp"), bmp, options, dir.File("batch.gif"));
        TWorkingImage image;
        LoadSource(dir.File("scan.bmp"), bmp, image);
        RunStages(image, options);
        std::vector<TColor> before;
        for (int i = 0; i < 128; ++i) before.push_back(image.Bitmap.PixelColor(i % 16, i / 16));
        WriteResult(image, options, dir.File("window.gif"));
        EXPECT_EQ(test::ReadFileBytes(dir.File("batch.gif")),
                  test::ReadFileBytes(dir.File("window.gif")));
        // The window's image keeps its soft edges for the next write.
        for (int i = 0; i < 128; ++i)
            EXPECT_EQ(image.Bitmap.PixelColor(i % 16, i / 16), before[i]) << i;
        EXPECT_EQ(test::DecodeGifWithGiflib(dir.File("batch.gif")).Width, 16);
    }
}

// A half-size page (150 dpi) cut around the marks: anti-aliased strokes,
// the weak pad of the stamp, warm paper with noise.
TScan QualityScan(const TTempDir& dir) {
    return test::MakeScan(dir.File("scan.png"), {"--width", "1240", "--height", "1754", "--crop",
                                                 "--crop-size", "640x480"});
}

const std::vector<std::pair<std::string, std::string>> SoftSettings = {
    {"Edges", "soft"}, {"RGBLevel", "auto"}, {"Paper", "auto"}};

// Forms the mark is laid on: a light yellow one, and a grey-blue one on which
// a paper-tinted edge shows as a light ring.
constexpr TColor YellowForm = RGB(235, 225, 150);
constexpr TColor GreyBlueForm = RGB(150, 160, 175);

std::string Hex(TColor c) {
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", GetRValue(c), GetGValue(c), GetBValue(c));
    return text;
}

TEST(SoftAlphaQuality, ComposedOverAFormItBeatsTheHardKeyAndColourToAlpha) {
    TTempDir dir;
    const TScan scan = QualityScan(dir);
    const TDecodedPng soft =
        test::ConvertWithSettings(scan.File, SoftSettings, dir.File("soft.png"));
    const TDecodedPng hard = test::ConvertWithSettings(scan.File, {}, dir.File("hard.png"));
    const TDecodedPng hardAuto = test::ConvertWithSettings(
        scan.File, {{"RGBLevel", "auto"}, {"Paper", "auto"}}, dir.File("hard_auto.png"));

    // The peer is given the true paper colour.
    const std::string gegl = test::FindProgram("gegl");
    TDecodedPng peer;
    if (!gegl.empty()) {
        const test::TProgramResult run =
            test::RunProgram({gegl, scan.File, "-o", dir.File("gegl.png"), "--",
                              "gegl:color-to-alpha", "color=" + Hex(scan.Paper)},
                             dir.Path());
        ASSERT_EQ(run.ExitStatus, 0) << run.Stderr;
        peer = test::DecodePngWithLibpng(test::ReadFileBytes(dir.File("gegl.png")));
    }

    for (const TColor page : {YellowForm, GreyBlueForm}) {
        SCOPED_TRACE(Hex(page));
        const double softError = test::CompositeError(soft, scan, page);
        const double hardError = test::CompositeError(hard, scan, page);
        const double hardAutoError = test::CompositeError(hardAuto, scan, page);
        const int softHalo = test::HaloPixels(soft, scan, page, 4.0);
        const int hardHalo = test::HaloPixels(hard, scan, page, 4.0);
        std::printf(
            "over %s: mean absolute error soft %.3f, hard %.3f, hard with the automatic "
            "level %.3f; halo pixels soft %d, hard %d\n",
            Hex(page).c_str(), softError, hardError, hardAutoError, softHalo, hardHalo);
        EXPECT_LE(softError, 0.5 * hardError);
        EXPECT_LE(softError, 0.5 * hardAutoError);
        EXPECT_EQ(softHalo, 0);
        // The measure sees the hard key's halo where the form is darker than the paper.
        if (page == GreyBlueForm) {
            EXPECT_GT(hardHalo, 1000);
        }
        if (gegl.empty()) continue;
        const double peerError = test::CompositeError(peer, scan, page);
        std::printf("over %s: colour-to-alpha %.3f\n", Hex(page).c_str(), peerError);
        EXPECT_LE(softError, peerError);
    }
    if (gegl.empty()) GTEST_SKIP() << "gegl is not installed: colour-to-alpha not compared";
}

TEST(SoftAlphaQuality, RecolouringLeavesNoStampBlueAtTheRim) {
    TTempDir dir;
    const TScan scan = QualityScan(dir);
    std::vector<std::pair<std::string, std::string>> settings = SoftSettings;
    settings.insert(settings.end(), {{"Stamp", "1"}, {"StampColor", "$0000C0"}});
    const TDecodedPng soft = test::ConvertWithSettings(scan.File, settings, dir.File("soft.png"));
    settings.erase(settings.begin(), settings.begin() + 3);  // the same with hard edges
    const TDecodedPng hard = test::ConvertWithSettings(scan.File, settings, dir.File("hard.png"));

    // Stamp blue: a visible pixel whose hue lies in the recoloured range.
    auto blueLeft = [&](const TDecodedPng& png) {
        int count = 0;
        for (int y = 0; y < png.Height; ++y)
            for (int x = 0; x < png.Width; ++x) {
                const TColor c = png.Color(x, y);
                if (png.Alpha(x, y) == 0 || c == RGB(192, 0, 0)) continue;
                const HsvTriple hsv = ColorToHsv(c);
                if (hsv.Saturation > 0 && hsv.Hue >= 120 && hsv.Hue <= 240) ++count;
            }
        return count;
    };
    const int softLeft = blueLeft(soft), hardLeft = blueLeft(hard);
    std::printf("stamp-blue pixels left: soft %d, hard %d\n", softLeft, hardLeft);
    EXPECT_EQ(softLeft, 0);
    EXPECT_GT(hardLeft, 100);  // the hard rule leaves the light rim blue
}

}  // namespace
}  // namespace clarovex
