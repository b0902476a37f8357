// Speck and hole sizes in square millimetres on a source without a
// resolution: counted at 300 dpi, and said so among the warnings.
#include <gtest/gtest.h>

#include "app/core/pipeline.h"
#include "app/core/settings.h"
#include "platform/colors.h"

namespace clarovex {
namespace {

// Each case runs a fresh image through the stages and compares the whole list of warnings, so an
// extra one or another order fails too.
TEST(SpeckDensity, SquareMillimetresWithoutAResolutionAreWarned) {
    struct Case {
        const char* Name;
        std::vector<std::pair<std::string, std::string>> Settings;
        double Dpi;
        std::vector<std::string> Warnings;
    };
    // At 300 dpi a square millimetre holds (300 / 25.4)² = 139.5 pixels: 0.2mm2 gives 27.9,
    // rounded to 28, and 1mm2 gives 140. The last three cases stay silent because the resolution
    // is known, the sizes are already in pixels, or the size is zero.
    const Case cases[] = {
        {"mm2, no resolution",
         {{"Specks", "0.2mm2"}},
         0,
         {"Specks=0.2mm2: the source states no resolution; 300 dpi is assumed (28 pixels)"}},
        {"both, no resolution",
         {{"Specks", "0.2mm2"}, {"Holes", "1mm2"}},
         0,
         {"Specks=0.2mm2: the source states no resolution; 300 dpi is assumed (28 pixels)",
          "Holes=1mm2: the source states no resolution; 300 dpi is assumed (140 pixels)"}},
        {"mm2 at 96 dpi", {{"Specks", "0.2mm2"}}, 96, {}},
        {"pixels, no resolution", {{"Specks", "12"}, {"Holes", "4px"}}, 0, {}},
        {"off", {{"Specks", "0mm2"}}, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TWorkingImage image;
        image.Bitmap.Allocate(20, 10, pf24bit);
        image.Bitmap.Canvas().FillRect(TRect{0, 0, 20, 10});
        image.Bitmap.SetPixelColor(3, 3, RGB(20, 30, 150));
        // A Dpi of 0 stands for a source that states no resolution. It must be set before the
        // stages run, as the warnings depend on it.
        image.DpiX = image.DpiY = c.Dpi;
        RunStages(image, ReadSettings({"", c.Settings}));
        EXPECT_EQ(image.Warnings, c.Warnings);
    }
}

}  // namespace
}  // namespace clarovex
