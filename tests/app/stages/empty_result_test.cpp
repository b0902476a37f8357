// The empty-result stage: which results count as empty, the cause named for
// each, and Empty=fail.
#include "app/core/stages/empty_result.h"

#include <gtest/gtest.h>

#include <functional>

#include "app/core/core_texts.h"
#include "app/core/pipeline.h"
#include "app/core/settings.h"
#include "platform/colors.h"

namespace clarovex {
namespace {

using TSettings = std::vector<std::pair<std::string, std::string>>;

// A page of `paper` with a band of `ink` rows and, when given, a small stamp
// of `stamp` (a 3 x 3 square).
void FillPage(TBitmap& bitmap, TColor paper, TColor ink, std::optional<TColor> stamp = {},
              int bandRows = 6) {
    bitmap.Allocate(80, 50, pf24bit);
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 80; ++x)
            bitmap.SetPixelColor(x, y, y >= 20 && y < 20 + bandRows ? ink : paper);
    if (stamp)
        for (int y = 40; y < 43; ++y)
            for (int x = 60; x < 63; ++x) bitmap.SetPixelColor(x, y, *stamp);
}

TEST(EmptyResult, CountsTheInkLeftAndNamesTheCause) {
    const TColor grey = RGB(225, 225, 225), cream = RGB(240, 235, 215);
    struct Case {
        const char* Name;
        TColor Paper, Ink;
        std::optional<TColor> Stamp;
        TSettings Settings;
        const char* Cause;  // nullptr: not empty
    };
    const Case cases[] = {
        {"grey scan", grey, RGB(30, 30, 30), {}, {}, texts::EmptyAllGrey},
        {"grey scan, Greys=keep", grey, RGB(30, 30, 30), {}, {{"Greys", "keep"}}, nullptr},
        {"grey scan, soft edges", grey, RGB(30, 30, 30), {}, {{"Edges", "soft"}}, nullptr},
        {"black ink on cream", cream, RGB(20, 20, 20), {}, {}, texts::EmptyGreyInk},
        {"blue ink on cream", cream, RGB(30, 40, 160), {}, {}, nullptr},
        // The grey rule removes black print around a coloured stamp on purpose:
        // a stamp of 9 pixels against 480 of print is a mark, not an empty page.
        {"stamp among black print", clWhite, RGB(0, 0, 0), RGB(200, 30, 40), {}, nullptr},
        {"blank page", clWhite, clWhite, {}, {}, texts::EmptyNoInk},
        {"every pixel whitened by the level",
         cream,
         RGB(30, 40, 160),
         {},
         {{"RGBLevel", "-1"}},
         texts::EmptyLevel},
        {"soft edges, level below the ink",
         cream,
         RGB(120, 120, 160),
         {},
         {{"Edges", "soft"}, {"RGBLevel", "100"}},
         texts::EmptyLevel},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TWorkingImage image;
        FillPage(image.Bitmap, c.Paper, c.Ink, c.Stamp);
        RunStages(image, ReadSettings({"", c.Settings}));
        EXPECT_EQ(image.Empty, c.Cause != nullptr);
        EXPECT_EQ(image.EmptyCause, c.Cause != nullptr ? c.Cause : "");
        // The warnings are the conversion's others; the empty result is told apart.
        EXPECT_TRUE(image.Warnings.empty());
    }
}

TEST(EmptyResult, NextToNothingOfTheSourcesInkCountsAsEmpty) {
    // One red pixel is left of the dark pixels once the grey rule has
    // whitened the black print: a mark beside 160 of them, next to nothing
    // (under a thousandth) beside 2240.
    struct Case {
        int BandRows;
        bool Empty;
    };
    for (const Case c : {Case{2, false}, Case{28, true}}) {
        SCOPED_TRACE(c.BandRows);
        TWorkingImage image;
        FillPage(image.Bitmap, clWhite, RGB(0, 0, 0), {}, c.BandRows);
        image.Bitmap.SetPixelColor(5, 48, RGB(200, 30, 40));
        const TSourceInk source = CountSourceInk(image.Bitmap);
        EXPECT_EQ(source.Dark, uint64_t(80 * c.BandRows + 1));
        EXPECT_FALSE(source.AllGrey);
        RunStages(image, ReadSettings({"", {}}));
        EXPECT_EQ(image.Empty, c.Empty);
    }
}

TEST(EmptyResult, EmptyFailRaisesInsteadOfWriting) {
    TWorkingImage image;
    FillPage(image.Bitmap, RGB(225, 225, 225), RGB(30, 30, 30));
    try {
        RunStages(image, ReadSettings({"", {{"Empty", "fail"}}}));
        ADD_FAILURE() << "no error";
    } catch (const EConversionError& e) {
        EXPECT_EQ(e.Message,
                  std::string("Nothing is left: every pixel became paper; ") + texts::EmptyAllGrey);
    }
    TWorkingImage kept;
    FillPage(kept.Bitmap, RGB(225, 225, 225), RGB(30, 30, 30));
    EXPECT_NO_THROW(RunStages(kept, ReadSettings({"", {{"Empty", "fail"}, {"Greys", "keep"}}})));
    EXPECT_FALSE(kept.Empty);
}

}  // namespace
}  // namespace clarovex
