// Speck and hole removal: sizes in pixels and square millimetres, groups by
// 8-connected ink and 4-connected paper, hard and soft edges, and on a
// generated scan with specks of known sizes: every speck below the size
// gone, every other pixel as it was.
#include "app/core/stages/ink_groups.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/core/pipeline.h"
#include "app/core/settings.h"
#include "app/core/source_formats.h"
#include "png/png_object.h"
#include "tests/app/scan_truth.h"
#include "tests/support/test_files.h"

namespace clarovex {
namespace {

using test::TTempDir;

// Checks how a size setting becomes a whole pixel count: a plain pixel value ignores the
// resolution, while an area is scaled by both resolutions and rounded to the nearest pixel.
TEST(Specks, SizesInPixelsAndSquareMillimetres) {
    struct Case {
        TSpeckSize Size;
        double DpiX, DpiY;
        int64_t Pixels;
    };
    // 0.2 mm2 at 300 dpi is 27.9, so 28; at 600 dpi it is 111.6, so 112. With a resolution of 0
    // the expected 28 is the 300 dpi result. The last row has unequal resolutions, so using DpiX
    // twice would give 100 instead of 50.
    const Case cases[] = {
        {{0, false}, 300, 300, 0}, {{12, false}, 300, 300, 12},
        {{12.4, false}, 0, 0, 12}, {{0.2, true}, 300, 300, 28},  // 0.2 x (300 / 25.4)^2
        {{0.2, true}, 0, 0, 28},   {{0.2, true}, 600, 600, 112},
        {{1, true}, 254, 127, 50},  // 10 x 5 pixels per square millimetre
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.Size.Pixels(c.DpiX, c.DpiY), c.Pixels)
            << c.Size.Value << (c.Size.SquareMillimetres ? " mm2 at " : " px at ") << c.DpiX;
    }
}

// An image drawn as text: '#' ink (dark blue), '+' faint ink, '.' paper.
constexpr TColor Ink = RGB(20, 30, 90);
// Must differ from both clWhite and Ink, because Drawn tells the three kinds of pixel apart by
// exact colour.
constexpr TColor Faint = RGB(180, 190, 230);

// Expects at least one row and rows of equal length, as the width comes from the first. The hard
// case leaves Alpha as it finds it, so pass a fresh image.
void Draw(TWorkingImage& image, const std::vector<std::string>& rows, bool soft) {
    const int width = static_cast<int>(rows[0].size()), height = static_cast<int>(rows.size());
    image.Bitmap.Allocate(width, height, pf24bit);
    if (soft) image.Alpha.assign(size_t(width) * height, 0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const char c = rows[y][x];
            image.Bitmap.SetPixelColor(x, y, c == '#' ? Ink : c == '+' ? Faint : clWhite);
            if (soft) image.Alpha[size_t(y) * width + x] = c == '#' ? 255 : c == '+' ? 60 : 0;
        }
    }
}

// The inverse of Draw, so that results compare as text. A pixel whose colour and alpha don't
// belong together becomes '?', which no expected picture contains; a speck made transparent but
// left dark is caught that way.
std::vector<std::string> Drawn(const TWorkingImage& image) {
    std::vector<std::string> rows;
    for (int y = 0; y < image.Bitmap.Height(); ++y) {
        std::string row;
        for (int x = 0; x < image.Bitmap.Width(); ++x) {
            const TColor c = image.Bitmap.PixelColor(x, y);
            // With hard edges the alpha is made up from the colour, so that one set of checks
            // serves both modes.
            const int alpha = image.HasAlpha() ? image.Alpha[size_t(y) * image.Bitmap.Width() + x]
                                               : (c == clWhite ? 0 : 255);
            const char expected = alpha == 255 && c == Ink     ? '#'
                                  : alpha == 60 && c == Faint  ? '+'
                                  : alpha == 0 && c == clWhite ? '.'
                                                               : '?';
            // Hard edges know no alpha: faint ink is any colour but white.
            row += !image.HasAlpha() && c == Faint ? '+' : expected;
        }
        rows.push_back(row);
    }
    return rows;
}

// Runs each picture with hard and with soft edges and expects the same text from both. Both sizes
// are exclusive limits: a group or hole goes only when it has fewer pixels than the size, and a
// size of 0 leaves its kind alone.
TEST(Specks, RemovesSmallGroupsAndFillsSmallHoles) {
    struct Case {
        const char* Name;
        int Specks, Holes;
        std::vector<std::string> Before, After;
    };
    // In the second case the square has 4 pixels and stays at size 4, while the bent group has 3
    // and goes. The paper open to the border has only 4 pixels, below the 9 allowed, so it is the
    // border and not the size that saves it. In the last case the hole has 8 pixels around its
    // speck, which would be filled at size 9; with the speck gone it has 9.
    const Case cases[] = {
        {"a diagonal is one group of 3",
         3,
         0,
         {"#.....", ".#..#.", "..#...", "......"},
         {"#.....", ".#....", "..#...", "......"}},
        {"a group of exactly the size stays",
         4,
         0,
         {"##....", "##..#.", "....##", "......"},
         {"##....", "##....", "......", "......"}},
        {"faint ink counts as ink",
         4,
         0,
         {"#+....", "+#..+.", "......"},
         {"#+....", "+#....", "......"}},
        {"a hole below the size is filled",
         0,
         4,
         {"#####.", "#...#.", "#####.", "......"},
         {"#####.", "#####.", "#####.", "......"}},
        {"a hole of the size stays",
         0,
         3,
         {"#####.", "#...#.", "#####.", "......"},
         {"#####.", "#...#.", "#####.", "......"}},
        {"paper touching the border is no hole",
         0,
         9,
         {"#.###", "#...#", "#####"},
         {"#.###", "#...#", "#####"}},
        // Paper joins only along sides: the centre is enclosed by a diamond.
        {"a diamond of ink encloses its centre",
         0,
         2,
         {".#.", "#.#", ".#."},
         {".#.", "###", ".#."}},
        // Without its speck the hole is of the size, and stays.
        {"specks go before holes are filled",
         2,
         9,
         {"#####", "#...#", "#.#.#", "#...#", "#####"},
         {"#####", "#...#", "#...#", "#...#", "#####"}},
    };
    for (const Case& c : cases) {
        for (const bool soft : {false, true}) {
            SCOPED_TRACE(std::string(c.Name) + (soft ? ", soft" : ", hard"));
            // CleanInkGroups works in place, so each mode gets its own drawing.
            TWorkingImage image;
            Draw(image, c.Before, soft);
            CleanInkGroups(image, c.Specks, c.Holes);
            EXPECT_EQ(Drawn(image), c.After);
        }
    }
}

// The hole's left pixel has faint ink (alpha 60) beside it and full ink (alpha 255) above and
// below; it must take both alpha and colour from the full ink.
TEST(Specks, FilledHoleTakesTheMoreOpaqueNeighbour) {
    TWorkingImage image;
    Draw(image, {"#####", "+..##", "#####"}, true);
    CleanInkGroups(image, 0, 5);
    // The rows are 5 wide, so 5 + 1 and 5 + 2 are the two hole pixels of the middle row.
    EXPECT_EQ(image.Alpha[5 + 1], 255);
    EXPECT_EQ(image.Alpha[5 + 2], 255);
    EXPECT_EQ(image.Bitmap.PixelColor(1, 1), Ink);
}

// The page is 150 dpi: 0.2 mm2 is 7 pixels there, below the smallest stroke
// of the marks (8 pixels with hard edges, 10 with soft ones).
TEST(SpecksQuality, RemovesEverySpeckBelowTheSizeAndNoStrokeOfTheMark) {
    TTempDir dir;
    const test::TScan scan = test::MakeScan(
        dir.File("specks.png"), {"--width", "1240", "--height", "1754", "--crop", "--crop-size",
                                 "640x480", "--specks", "28", "--speck-sizes", "1-14"});
    ASSERT_EQ(scan.Specks.size(), 28u);
    const std::vector<std::pair<std::string, std::string>> soft = {
        {"Edges", "soft"}, {"RGBLevel", "auto"}, {"Paper", "auto"}};
    for (const auto& settings : {std::vector<std::pair<std::string, std::string>>{}, soft}) {
        SCOPED_TRACE(settings.empty() ? "hard" : "soft");
        // Runs the load, the stages and the PNG writer, then reads the file back through libpng,
        // so the checks see what a saved result holds. `settings` is copied first, so the two runs
        // differ only in the Specks entry.
        auto convert = [&](bool specks, const std::string& name) {
            auto all = settings;
            if (specks) all.emplace_back("Specks", "0.2mm2");
            TWorkingImage image;
            LoadSource(scan.File, *FindSourceFormat(".PNG", TLoadMode::lmBatch), image);
            // Must come between loading and the stages: the resolution turns 0.2 mm2 into 0.2 *
            // (150 / 25.4)^2 = 6.98, so 7 pixels. At 300 dpi it would be 28, and all the specks
            // here would count as small.
            image.DpiX = image.DpiY = 150;
            RunStages(image, ReadSettings({"", all}));
            MakeResultPng(image, {})->SaveToFile(dir.File(name));
            return test::DecodePngWithLibpng(test::ReadFileBytes(dir.File(name)));
        };
        const test::TDecodedPng before = convert(false, "before.png");
        const test::TDecodedPng after = convert(true, "after.png");

        // Marks the speck pixels, so that the comparison of the rest of the page below can skip
        // them.
        std::vector<bool> speck(size_t(scan.Width) * scan.Height);
        int removed = 0;
        for (const test::TSpeck& s : scan.Specks) {
            int gone = 0;
            for (const auto& [x, y] : s.Pixels) {
                speck[size_t(y) * scan.Width + x] = true;
                // The speck has to be visible without removal; otherwise a pixel cleared by the
                // level would pass as one cleared by speck removal.
                EXPECT_GT(before.Alpha(x, y), 0);
                gone += after.Alpha(x, y) == 0;
            }
            // All or nothing: a speck below 7 pixels loses every pixel, and one of 7 or more loses
            // none, as 7 is not below the size.
            EXPECT_EQ(gone, s.Size < 7 ? s.Size : 0) << "speck of " << s.Size;
            removed += gone > 0;
        }
        EXPECT_EQ(removed, 12);  // sizes 1 to 6, two of each
        // Every pixel of the marks as without speck removal; the paper only
        // loses what noise left opaque.
        int markChanged = 0, paperCleared = 0;
        for (int y = 0; y < scan.Height; ++y) {
            for (int x = 0; x < scan.Width; ++x) {
                if (speck[size_t(y) * scan.Width + x]) continue;
                const bool same = after.Alpha(x, y) == before.Alpha(x, y) &&
                                  after.Color(x, y) == before.Color(x, y);
                // Any coverage above 0 counts as mark, so the faint rims of strokes must survive
                // unchanged too.
                if (scan.CoverageAt(x, y) > 0) {
                    markChanged += !same;
                } else if (!same) {
                    // Paper may change in one direction only, to fully transparent; a pixel that
                    // turned opaque or merely changed colour while opaque fails.
                    EXPECT_EQ(after.Alpha(x, y), 0) << x << "," << y;
                    ++paperCleared;
                }
            }
        }
        EXPECT_EQ(markChanged, 0);
        std::printf("%s edges: %d specks removed, %d pixels of paper noise cleared\n",
                    settings.empty() ? "hard" : "soft", removed, paperCleared);
    }
}

}  // namespace
}  // namespace clarovex
