// Paper=local: the paper estimated around every pixel and divided out. Pages
// made here: cream paper with grain, black strokes of several widths, and
// light laid over them (a diagonal shadow to 30 %, a gutter, a vignette, a
// colour cast), so that the true paper and ink of every pixel are known.
#include "app/core/stages/local_paper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "app/core/pipeline.h"
#include "app/core/settings.h"
#include "platform/colors.h"

namespace clarovex {
namespace {

constexpr int Width = 480, Height = 320;
// Reflectance of the paper (blue, green, red) and of the ink.
constexpr double PaperBGR[3] = {205, 228, 240};
constexpr double InkBGR[3] = {35, 25, 25};

// Vertical strokes of these widths, from x = 40 on, 40 pixels apart, from
// y = 60 to 260.
constexpr int StrokeWidths[] = {1, 2, 3, 5, 8, 12, 20};

bool IsInk(int x, int y) {
    if (y < 60 || y >= 260) return false;
    int left = 40;
    for (int w : StrokeWidths) {
        if (x >= left && x < left + w) return true;
        left += 60;
    }
    return false;
}

// Ink or paper, and the pixels at least 3 away from any ink.
bool NearInk(int x, int y) {
    for (int dy = -3; dy <= 3; ++dy)
        for (int dx = -3; dx <= 3; ++dx)
            if (IsInk(x + dx, y + dy)) return true;
    return false;
}

using TLight = std::function<void(int x, int y, double light[3])>;

// The page under the light, with a grain of +-6 levels.
void MakePage(TBitmap& bitmap, const TLight& light) {
    bitmap.Allocate(Width, Height, pf24bit);
    uint32_t seed = 12345;
    for (int y = 0; y < Height; ++y) {
        uint8_t* p = bitmap.ScanLine(y);
        for (int x = 0; x < Width; ++x, p += 3) {
            double l[3] = {1, 1, 1};
            light(x, y, l);
            seed = seed * 1664525u + 1013904223u;
            const double grain = static_cast<double>(seed >> 24) / 255.0 * 12 - 6;
            for (int c = 0; c < 3; ++c) {
                const double v = ((IsInk(x, y) ? InkBGR[c] : PaperBGR[c]) + grain) * l[c];
                p[c] = static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
            }
        }
    }
}

struct TLightCase {
    const char* Name;
    TLight Light;
};

std::vector<TLightCase> Lights() {
    return {
        {"even", [](int, int, double l[3]) { l[0] = l[1] = l[2] = 1; }},
        // Beyond the diagonal 30 % of the light, a soft edge 20 pixels wide.
        {"deep diagonal shadow",
         [](int x, int y, double l[3]) {
             const double t = (x + y * 1.5 - 420) / 20.0;
             l[0] = l[1] = l[2] = 1 - 0.7 / (1 + std::exp(-t));
         }},
        // A gutter: a dark valley 120 pixels wide down the middle, to 35 %.
        {"gutter",
         [](int x, int, double l[3]) {
             const double d = (x - 240) / 60.0;
             l[0] = l[1] = l[2] = 1 - 0.65 * std::exp(-d * d);
         }},
        {"vignette",
         [](int x, int y, double l[3]) {
             const double dx = (x - 240) / 240.0, dy = (y - 160) / 160.0;
             l[0] = l[1] = l[2] = 1 - 0.3 * (dx * dx + dy * dy);
         }},
        {"warm cast",
         [](int, int, double l[3]) {
             l[0] = 0.7;
             l[1] = 0.88;
             l[2] = 1;
         }},
    };
}

TEST(LocalPaper, PaperBecomesWhiteAndInkKeepsItsContrast) {
    for (const TLightCase& c : Lights()) {
        SCOPED_TRACE(c.Name);
        TBitmap bitmap;
        MakePage(bitmap, c.Light);
        DivideLocalPaper(bitmap);
        uint64_t paper = 0, white = 0, ink = 0, dark = 0;
        for (int y = 0; y < Height; ++y) {
            const uint8_t* p = bitmap.ScanLine(y);
            for (int x = 0; x < Width; ++x, p += 3) {
                const int darkest = std::min({p[0], p[1], p[2]});
                if (IsInk(x, y)) {
                    ++ink;
                    // Ink over the paper is about 15 %: well under half of white.
                    dark += darkest < 100;
                } else if (!NearInk(x, y)) {
                    ++paper;
                    // Grain of +-6 on paper of 205..240 is within 8 % of it.
                    white += darkest >= 230;
                }
            }
        }
        EXPECT_GE(double(white) / double(paper), 0.999) << white << " of " << paper;
        EXPECT_GE(double(dark) / double(ink), 0.99) << dark << " of " << ink;
    }
}

TEST(LocalPaper, OnePassClearsEveryLightAndKeepsEveryStroke) {
    for (const TLightCase& c : Lights()) {
        for (const char* edges : {"hard", "soft"}) {
            SCOPED_TRACE(std::string(c.Name) + ", " + edges + " edges");
            TWorkingImage image;
            MakePage(image.Bitmap, c.Light);
            RunStages(image, ReadSettings({"",
                                           {{"Paper", "local"},
                                            {"RGBLevel", "auto"},
                                            {"Greys", "keep"},
                                            {"Edges", edges}}}));
            auto transparent = [&](int x, int y) {
                return image.HasAlpha() ? image.Alpha[size_t(y) * Width + size_t(x)] == 0
                                        : image.Bitmap.PixelColor(x, y) == clWhite;
            };
            uint64_t paper = 0, cleared = 0, ink = 0, kept = 0;
            for (int y = 0; y < Height; ++y) {
                for (int x = 0; x < Width; ++x) {
                    if (IsInk(x, y)) {
                        ++ink;
                        kept += image.HasAlpha() ? image.Alpha[size_t(y) * Width + size_t(x)] >= 128
                                                 : !transparent(x, y);
                    } else if (!NearInk(x, y)) {
                        ++paper;
                        cleared += transparent(x, y);
                    }
                }
            }
            EXPECT_GE(double(cleared) / double(paper), 0.999) << cleared << " of " << paper;
            EXPECT_GE(double(kept) / double(ink), 0.99) << kept << " of " << ink;
            EXPECT_FALSE(image.Empty);
        }
    }
}

TEST(LocalPaper, TheDescribedRulesAloneLoseTheShadowedHalf) {
    // What the stage is for: the same page under the deep shadow with the
    // level alone keeps the shadowed paper as ink, or loses the lit ink.
    TWorkingImage image;
    MakePage(image.Bitmap, Lights()[1].Light);
    RunStages(image, ReadSettings({"", {{"RGBLevel", "auto"}, {"Greys", "keep"}}}));
    uint64_t paper = 0, cleared = 0;
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x)
            if (!NearInk(x, y)) ++paper, cleared += image.Bitmap.PixelColor(x, y) == clWhite;
    EXPECT_LT(double(cleared) / double(paper), 0.9);
}

}  // namespace
}  // namespace clarovex
