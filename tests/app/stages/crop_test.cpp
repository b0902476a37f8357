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

// The kept rectangle: clipped to the image, cut before the crop to the mark
// (which then finds the mark inside it alone), and the source area the
// result shows, through a resampling after it too.
TEST(CutToRect, KeepsTheRectangleClippedAndRecordsWhereTheResultLies) {
    struct TCase {
        const char* Name;
        const char* Settings;  // key=value, one per line
        TRect Kept;            // of the page, before any resampling
        struct {
            int Width, Height;
        } Size;      // of the result
        TRect Area;  // of the source the result shows
    };
    // Ink at (3, 2) and (15, 9): two marks far apart.
    const TCase cases[] = {
        {"inside", "CropRect=2,1,6,5", {2, 1, 8, 6}, {6, 5}, {2, 1, 8, 6}},
        {"clipped at the right and bottom",
         "CropRect=14,8,40,40",
         {14, 8, 20, 12},
         {6, 4},
         {14, 8, 20, 12}},
        {"the crop finds the mark inside it alone",
         "CropRect=0,0,10,12\nCrop=1",
         {3, 2, 4, 3},
         {1, 1},
         {3, 2, 4, 3}},
        {"a resampling keeps the area",
         "CropRect=10,4,10,8\nWidth=5",
         {10, 4, 20, 12},
         {5, 4},
         {10, 4, 20, 12}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TWorkingImage image, original;
        InkPage(image, {{3, 2}, {15, 9}});
        InkPage(original, {{3, 2}, {15, 9}});
        std::vector<std::pair<std::string, std::string>> values;
        std::string lines = c.Settings;
        for (size_t at = 0; at <= lines.size();) {
            const size_t end = std::min(lines.find('\n', at), lines.size());
            const std::string line = lines.substr(at, end - at);
            values.emplace_back(line.substr(0, line.find('=')), line.substr(line.find('=') + 1));
            at = end + 1;
        }
        TConversionOptions options = ReadSettings({"", values});
        options.Rules.GreyToWhite = false;
        ApplyPixelRules(original.Bitmap, options.Rules);
        RunStages(image, options);
        ASSERT_EQ(image.Bitmap.Width(), c.Size.Width);
        ASSERT_EQ(image.Bitmap.Height(), c.Size.Height);
        EXPECT_EQ(image.SourceArea, c.Area);
        if (c.Kept.Width() != c.Size.Width) continue;
        for (int y = 0; y < c.Size.Height; ++y)
            for (int x = 0; x < c.Size.Width; ++x)
                ASSERT_EQ(PixelOf(image, x, y), PixelOf(original, x + c.Kept.Left, y + c.Kept.Top))
                    << x << "," << y;
    }
    // No rectangle: the whole source, and no area recorded.
    TWorkingImage whole;
    InkPage(whole, {{3, 2}});
    RunStages(whole, ReadSettings({"", {}}));
    EXPECT_EQ(whole.SourceArea, TRect{});
    EXPECT_EQ(whole.ShownArea(), Rect(0, 0, 20, 12));
}

TEST(CutToRect, ARectangleOutsideTheImageFails) {
    for (const TRect& outside : {Rect(20, 0, 25, 5), Rect(0, 12, 4, 20), Rect(-9, -9, 0, 0)}) {
        TWorkingImage image;
        InkPage(image, {{3, 2}});
        try {
            CutToRect(image, outside);
            ADD_FAILURE() << outside.Left << "," << outside.Top << " cut";
        } catch (const EConversionError& e) {
            EXPECT_NE(e.Message.find("CropRect"), std::string::npos) << e.Message;
        }
        EXPECT_EQ(image.Bitmap.Width(), 20);
    }
}

}  // namespace
}  // namespace clarovex
