// Crop to the mark: the box with its margin at every edge, clipped to the
// image; the alpha plane's box; a page with nothing left.
#include "app/core/stages/crop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/core/pipeline.h"
#include "app/core/settings.h"
#include "tests/app/fit_support.h"
#include "tests/app/image_files.h"
#include "tests/support/test_files.h"

namespace clarovex {
namespace {

using test::MakeImage;
using test::PixelOf;

struct TInk {
    int X, Y;
};

// A 20 x 12 page, white but for the ink points, each in a colour of its own.
void InkPage(TWorkingImage& image, const std::vector<TInk>& ink) {
    MakeImage(image, 20, 12, [&](int x, int y, uint8_t* p) {
        p[0] = p[1] = p[2] = 255;
        for (const TInk& i : ink)
            if (i.X == x && i.Y == y) p[0] = uint8_t(10 * x), p[1] = uint8_t(10 * y), p[2] = 7;
    });
}

// Options as the settings give them (units and all) for one key.
TConversionOptions OptionsWith(const std::string& key, const std::string& value) {
    return ReadSettings({"", {{key, value}}});
}

TEST(CropToMark, BoxPlusMarginClippedToTheImage) {
    struct TCase {
        const char* Name;
        std::vector<TInk> Ink;
        const char* Margin;
        double Dpi;
        TRect Expected;
    };
    const TCase cases[] = {
        {"one pixel, no margin", {{7, 4}}, "0", 0, {7, 4, 8, 5}},
        {"two pixels span the box", {{3, 9}, {15, 2}}, "0", 0, {3, 2, 16, 10}},
        {"margin on every side", {{7, 4}, {9, 6}}, "2", 0, {5, 2, 12, 9}},
        {"margin cut at the left and top", {{1, 1}, {9, 6}}, "3px", 0, {0, 0, 13, 10}},
        {"margin cut at the right and bottom", {{17, 10}, {9, 6}}, "3", 0, {6, 3, 20, 12}},
        {"mark touching every border", {{0, 5}, {19, 0}, {4, 11}}, "0", 0, {0, 0, 20, 12}},
        {"touching a corner, with a margin", {{0, 0}}, "4", 0, {0, 0, 5, 5}},
        {"margin in millimetres at 254 dpi", {{10, 6}}, "0.3mm", 254, {7, 3, 14, 10}},
        {"margin in inches, 300 dpi when unknown", {{10, 6}}, "0.01in", 0, {7, 3, 14, 10}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TWorkingImage image, original;
        InkPage(image, c.Ink);
        InkPage(original, c.Ink);
        image.DpiX = image.DpiY = c.Dpi;
        CropToMark(image, OptionsWith("CropMargin", c.Margin));
        ASSERT_EQ(image.Bitmap.Width(), c.Expected.Width());
        ASSERT_EQ(image.Bitmap.Height(), c.Expected.Height());
        for (int y = 0; y < c.Expected.Height(); ++y)
            for (int x = 0; x < c.Expected.Width(); ++x)
                ASSERT_EQ(PixelOf(image, x, y),
                          PixelOf(original, x + c.Expected.Left, y + c.Expected.Top))
                    << x << "," << y;
    }
}

// With an alpha plane, coverage decides: ink colour under zero coverage is
// not part of the mark, faint coverage over white is.
TEST(CropToMark, CoverageDecidesOnceThereIsAnAlphaPlane) {
    TWorkingImage image;
    MakeImage(
        image, 16, 10, [](int x, int, uint8_t* p) { p[0] = p[1] = p[2] = x < 3 ? 0 : 255; },
        [](int x, int y) -> uint8_t { return (x == 5 && y == 2) || (x == 11 && y == 7) ? 9 : 0; });
    CropToMark(image, OptionsWith("CropMargin", "1"));
    ASSERT_EQ(image.Bitmap.Width(), 9);
    ASSERT_EQ(image.Bitmap.Height(), 8);
    ASSERT_EQ(image.Alpha.size(), 9u * 8u);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 9; ++x)
            EXPECT_EQ(image.Alpha[size_t(y) * 9 + x],
                      (x == 1 && y == 1) || (x == 7 && y == 6) ? 9 : 0);
}

TEST(CropToMark, NothingLeftFailsAndWritesNothing) {
    TWorkingImage blank;
    InkPage(blank, {});
    try {
        CropToMark(blank, OptionsWith("Crop", "1"));
        FAIL() << "no error";
    } catch (const EConversionError& e) {
        EXPECT_NE(e.Message.find("nothing left after background removal"), std::string::npos);
    }

    // Through the whole conversion: light paper only, so the rules leave nothing.
    test::TTempDir dir;
    const std::string source = dir.File("blank.bmp"), output = dir.File("blank_TR.PNG");
    test::TImageRGB paper{8, 8, std::vector<TColor>(64, RGB(240, 238, 236))};
    test::WriteFileBytes(source, test::EncodeBmp24(paper));
    TConversionOptions options = OptionsWith("Crop", "1");
    options.Rules.GreyToWhite = true;
    EXPECT_THROW(
        ConvertFile(source, *FindSourceFormat(".BMP", TLoadMode::lmBatch), options, output),
        EConversionError);
    EXPECT_FALSE(test::FileExists(output));
}

}  // namespace
}  // namespace clarovex
