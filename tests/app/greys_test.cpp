// Greys=keep: with hard edges pure greys are judged by the level like any
// other pixel instead of all becoming white, so black and grey ink stays.
#include <gtest/gtest.h>

#include "app/core/pipeline.h"
#include "app/core/settings.h"
#include "platform/colors.h"

namespace clarovex {
namespace {

// One pixel of each colour in a row.
void FillRow(TWorkingImage& image, const std::vector<TColor>& colours) {
    image.Bitmap.Allocate(static_cast<int>(colours.size()), 1, pf24bit);
    for (size_t x = 0; x < colours.size(); ++x)
        image.Bitmap.SetPixelColor(static_cast<int>(x), 0, colours[x]);
}

TEST(Greys, KeepJudgesPureGreysByTheLevel) {
    const std::vector<TColor> colours = {RGB(0, 0, 0),       RGB(90, 90, 90),    RGB(200, 200, 200),
                                         RGB(201, 201, 201), RGB(250, 250, 250), RGB(30, 40, 150)};
    struct Case {
        const char* Name;
        std::vector<std::pair<std::string, std::string>> Settings;
        // Per colour: true when it stays as it was, false when it turns white.
        std::vector<bool> Kept;
    };
    const Case cases[] = {
        // The described batch rule: every pure grey is white, only the blue stays.
        {"default", {}, {false, false, false, false, false, true}},
        {"Greys=white", {{"Greys", "white"}}, {false, false, false, false, false, true}},
        {"Greys=keep", {{"Greys", "keep"}}, {true, true, true, false, false, true}},
        {"Greys=keep RGBLevel=80",
         {{"Greys", "keep"}, {"RGBLevel", "80"}},
         {true, false, false, false, false, true}},
        // Greys on estimated paper go through the per-channel levels.
        {"Greys=keep Paper=auto",
         {{"Greys", "keep"}, {"Paper", "auto"}, {"RGBLevel", "150"}},
         {true, true, false, false, false, true}},
        // Soft edges never whitened greys; the key changes nothing there.
        {"Greys=white Edges=soft",
         {{"Greys", "white"}, {"Edges", "soft"}},
         {true, true, true, false, false, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TWorkingImage image;
        FillRow(image, colours);
        RunStages(image, ReadSettings({"", c.Settings}));
        for (size_t x = 0; x < colours.size(); ++x) {
            const bool transparent = image.HasAlpha()
                                         ? image.Alpha[x] == 0
                                         : image.Bitmap.PixelColor(int(x), 0) == clWhite;
            EXPECT_EQ(!transparent, c.Kept[x]) << "colour " << x;
            if (c.Kept[x] && !image.HasAlpha()) {
                EXPECT_EQ(image.Bitmap.PixelColor(int(x), 0), colours[x]) << "colour " << x;
            }
        }
    }
}

}  // namespace
}  // namespace clarovex
