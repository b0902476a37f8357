// The indexed PNG: libpng reads it to the same RGBA as the direct output;
// palette, tRNS and bit depth follow the colours in use; more colours than
// entries are reduced without turning ink into paper.
#include "app/core/writers/png8.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "app/core/pipeline.h"
#include "platform/stream.h"
#include "png/png_object.h"
#include "tests/app/fit_support.h"
#include "tests/app/image_files.h"

namespace clarovex {
namespace {

using test::MakeImage;

std::vector<uint8_t> Bytes(TPNGObject& png) {
    TMemoryStream stream;
    png.SaveToStream(stream);
    return stream.TakeBytes();
}

// A 40 x 30 page: paper, and `colours` ink colours in bands.
void Banded(TWorkingImage& image, int colours) {
    MakeImage(image, 40, 30, [&](int x, int y, uint8_t* p) {
        const int k = (y * 40 + x) % (colours + 3);
        if (k >= colours) {
            p[0] = p[1] = p[2] = 255;
            return;
        }
        p[0] = uint8_t(k * 7 % 256), p[1] = uint8_t(k / 37 * 40), p[2] = uint8_t(200 - k % 200);
    });
}

TEST(MakeIndexedPng, HardEdgesReadAsTheDirectOutput) {
    struct TCase {
        int Colours;
        int BitDepth, PaletteSize;
    };
    // Paper takes entry 0 and the one tRNS value.
    const TCase cases[] = {{1, 1, 2}, {15, 4, 16}, {16, 8, 17}, {255, 8, 256}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Colours);
        TWorkingImage image;
        Banded(image, c.Colours);
        const std::vector<uint8_t> png8 = Bytes(*MakeIndexedPng(image));
        const test::TPngFacts facts = test::ReadPngFacts(png8);
        EXPECT_EQ(facts.ColorType, 3);
        EXPECT_EQ(facts.BitDepth, c.BitDepth);
        EXPECT_EQ(facts.PaletteSize, c.PaletteSize);
        EXPECT_EQ(facts.TrnsSize, 1);
        const test::TDecodedPng direct =
            test::DecodePngWithLibpng(Bytes(*MakeResultPng(image, TConversionOptions{})));
        EXPECT_EQ(test::DecodePngWithLibpng(png8).Rgba, direct.Rgba);
    }
}

TEST(MakeIndexedPng, SoftEdgesKeepEveryCoverageLevel) {
    // Two inks (left and right half) at the 120 coverage levels of rows 0 to
    // 119, and a last row of paper: 241 entries, the two opaque ones last,
    // so tRNS lists the others.
    TWorkingImage image;
    MakeImage(
        image, 60, 121,
        [](int x, int, uint8_t* p) {
            p[0] = x < 30 ? 200 : 20, p[1] = 40, p[2] = x < 30 ? 10 : 150;
        },
        [](int, int y) -> uint8_t { return static_cast<uint8_t>(y == 120 ? 0 : 136 + y); });
    const std::vector<uint8_t> png8 = Bytes(*MakeIndexedPng(image));
    const test::TPngFacts facts = test::ReadPngFacts(png8);
    EXPECT_EQ(facts.PaletteSize, 241);
    EXPECT_EQ(facts.TrnsSize, 241 - 2);
    const test::TDecodedPng decoded = test::DecodePngWithLibpng(png8);
    for (int y = 0; y < 121; ++y) {
        for (int x = 0; x < 60; ++x) {
            const uint8_t a = image.Alpha[size_t(y) * 60 + x];
            ASSERT_EQ(decoded.Alpha(x, y), a) << x << "," << y;
            if (a != 0) {
                ASSERT_EQ(decoded.Color(x, y), test::PixelOf(image, x, y));
            }
        }
    }
}

TEST(MakeIndexedPng, MoreColoursThanEntriesAreReduced) {
    struct TCase {
        const char* Name;
        bool Soft;
        int MaxColors;
        int Tolerance;  // largest channel error of a premultiplied colour
    };
    const TCase cases[] = {
        {"hard, 256", false, 256, 16},
        {"hard, 16", false, 16, 40},
        {"soft, 256", true, 256, 24},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // A smooth field of some 3000 colours (the noise of a scanned ink),
        // with paper around it.
        TWorkingImage image;
        auto colour = [](int x, int y, uint8_t* p) {
            const bool paper = x < 5 || y < 5;
            p[0] = paper ? 255 : uint8_t(100 + 2 * x);
            p[1] = paper ? 255 : uint8_t(3 * y);
            p[2] = paper ? 255 : uint8_t(x + y);
        };
        auto coverage = [](int x, int y) -> uint8_t {
            return x < 5 || y < 5 ? 0 : uint8_t(4 * x + y);
        };
        if (c.Soft)
            MakeImage(image, 64, 48, colour, coverage);
        else
            MakeImage(image, 64, 48, colour);
        const std::vector<uint8_t> png8 = Bytes(*MakeIndexedPng(image, c.MaxColors));
        EXPECT_LE(test::ReadPngFacts(png8).PaletteSize, c.MaxColors);
        const test::TDecodedPng decoded = test::DecodePngWithLibpng(png8);
        int worst = 0, count = 0;
        double total = 0;
        for (int y = 0; y < 48; ++y) {
            for (int x = 0; x < 64; ++x) {
                const bool paper = x < 5 || y < 5;
                const int a = c.Soft ? coverage(x, y) : paper ? 0 : 255;
                // Paper stays transparent and ink never becomes paper.
                ASSERT_EQ(decoded.Alpha(x, y) == 0, a == 0) << x << "," << y;
                if (a == 0) continue;
                const uint8_t* p = image.Bitmap.ScanLine(y) + 3 * x;
                const int got = decoded.Alpha(x, y);
                const TColor g = decoded.Color(x, y);
                const int want[3] = {p[2], p[1], p[0]};
                const int have[3] = {GetRValue(g), GetGValue(g), GetBValue(g)};
                EXPECT_LE(std::abs(got - a), c.Tolerance);
                for (int ch = 0; ch < 3; ++ch) {
                    const int e = std::abs(have[ch] * got - want[ch] * a) / 255;
                    worst = std::max(worst, e), total += e, ++count;
                }
            }
        }
        EXPECT_LE(worst, c.Tolerance);
        EXPECT_LE(total / count, c.Tolerance / 4.0);
    }
}

}  // namespace
}  // namespace clarovex
