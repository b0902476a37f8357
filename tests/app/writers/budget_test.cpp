// MaxBytes: the loop of smaller encodings on a generated A4 scan, a budget
// already met by the first encoding, and one that cannot be met.
#include "app/core/writers/budget.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "app/core/pipeline.h"
#include "app/core/settings.h"
#include "app/core/stages/resample.h"
#include "tests/app/fit_support.h"
#include "tests/app/image_files.h"
#include "tests/support/test_files.h"

namespace clarovex {
namespace {

// An A4 page at 300 dpi: off-white noisy paper, a blue ring with a bar
// through it, and dark signature strokes, all with scanner noise.
void A4Scan(TWorkingImage& image) {
    uint32_t seed = 12345;
    auto noise = [&seed]() {
        seed = seed * 1664525u + 1013904223u;
        return int(seed >> 28) - 8;
    };
    test::MakeImage(image, 2480, 3508, [&](int x, int y, uint8_t* p) {
        const double ring = std::hypot(x - 1240.0, y - 2700.0);
        const bool stamp = (ring > 260 && ring < 300) || (std::abs(y - 2700) < 30 && ring < 260);
        const bool stroke =
            std::abs(y - (2950 + 60 * std::sin(x / 40.0))) < 4 && x > 700 && x < 1900;
        const int n = noise();
        if (stroke) {
            p[0] = uint8_t(50 + n), p[1] = uint8_t(30 + n), p[2] = uint8_t(30 + n);
        } else if (stamp) {
            p[0] = uint8_t(170 + n), p[1] = uint8_t(70 + n), p[2] = uint8_t(40 + n);
        } else {
            p[0] = uint8_t(232 + n), p[1] = uint8_t(236 + n), p[2] = uint8_t(238 + n);
        }
    });
    image.DpiX = image.DpiY = 300;
}

TConversionOptions BatchOptions(const std::vector<std::pair<std::string, std::string>>& values) {
    TConversionOptions options = ReadSettings({"", values});
    options.Rules.GreyToWhite = true;
    return options;
}

TEST(MaxBytes, SmallerEncodingsUntilTheA4ScanFits) {
    TWorkingImage image;
    A4Scan(image);
    const TConversionOptions options = BatchOptions({{"MaxBytes", "64K"}, {"KeepDPI", "1"}});
    RunStages(image, options);
    const std::vector<uint8_t> direct = EncodeResult(image, options, TOutputFormat::ofPng);
    ASSERT_GT(direct.size(), 65536u);  // so the loop has work to do

    const std::vector<uint8_t> fitted = EncodeWithinBudget(image, options);
    EXPECT_LE(fitted.size(), 65536u);
    const test::TPngFacts facts = test::ReadPngFacts(fitted);
    EXPECT_EQ(facts.ColorType, 3);
    const test::TDecodedPng decoded = test::DecodePngWithLibpng(fitted);
    ASSERT_GT(decoded.Width, 0);
    // Shrunk or not, the physical size is the page's: 2480 pixels at 300 dpi.
    ASSERT_TRUE(facts.HasPhys);
    EXPECT_NEAR(decoded.Width / (facts.PhysX * 0.0254), 2480 / 300.0, 0.01);
    // Paper stays transparent: the corners are paper.
    EXPECT_EQ(decoded.Alpha(0, 0), 0);
    EXPECT_EQ(decoded.Alpha(decoded.Width - 1, decoded.Height - 1), 0);
}

TEST(MaxBytes, BudgetMetByTheFormatItselfWritesThatFile) {
    TWorkingImage image;
    test::MakeImage(image, 50, 40, [](int x, int y, uint8_t* p) {
        p[0] = p[1] = p[2] = (x * y) % 7 ? 255 : uint8_t(40 + x);
    });
    for (const char* format : {"png", "png8", "gif", "pdf"}) {
        SCOPED_TRACE(format);
        const TConversionOptions options = BatchOptions({{"Format", format}, {"MaxBytes", "1M"}});
        EXPECT_EQ(EncodeWithinBudget(image, options),
                  EncodeResult(image, options, options.OutputFormat()));
    }
}

TEST(MaxBytes, UnreachableBudgetFailsWithTheSmallestSizeAndKeepsTheOldFile) {
    TWorkingImage image;
    test::MakeImage(image, 64, 64, [](int x, int y, uint8_t* p) {
        p[0] = uint8_t(x * 4), p[1] = uint8_t(y * 4), p[2] = uint8_t(x ^ y);
    });
    test::TTempDir dir;
    const std::string output = dir.File("mark_TR.PNG");
    test::WriteFileText(output, "old");
    try {
        WriteResult(image, BatchOptions({{"MaxBytes", "60"}}), output);
        FAIL() << "no error";
    } catch (const EConversionError& e) {
        EXPECT_NE(e.Message.find("MaxBytes=60: "), std::string::npos) << e.Message;
        const size_t at = e.Message.find("smallest file reached is ");
        ASSERT_NE(at, std::string::npos) << e.Message;
        EXPECT_GT(std::stoul(e.Message.substr(at + 25)), 60u);
    }
    EXPECT_EQ(test::ReadFileText(output), "old");
}

// Fault: an unreachable MaxBytes went through every step of 0.8, each a
// copy and a resampling of the whole image (88 s on a 16384-pixel width);
// the search now starts near the step the bytes per pixel point to. The step
// it finds must be the one that going through every step finds: the first
// (largest) that fits, here against that walk done in the test.
TEST(MaxBytes, TheSearchFindsTheFirstStepThatFits) {
    TWorkingImage image;
    uint32_t seed = 7;
    test::MakeImage(image, 300, 200, [&](int x, int y, uint8_t* p) {
        seed = seed * 1664525u + 1013904223u;
        const bool ink = (x / 9 + y / 7) % 5 == 0;
        p[0] = uint8_t((ink ? 40 : 200) + (seed >> 27));
        p[1] = uint8_t((ink ? 60 : 210) + (seed >> 28));
        p[2] = uint8_t((ink ? 160 : 215) + (seed >> 29));
    });
    image.DpiX = image.DpiY = 300;
    for (const char* format : {"gif", "pdf"}) {
        const TConversionOptions plain = BatchOptions({{"Format", format}});
        RunStages(image, plain);
        const uint64_t full = EncodeResult(image, plain, plain.OutputFormat()).size();
        for (const double share : {0.9, 0.6, 0.35, 0.2, 0.1, 0.05, 0.02, 0.01}) {
            const uint64_t budget = static_cast<uint64_t>(static_cast<double>(full) * share);
            SCOPED_TRACE(std::string(format) + " " + std::to_string(budget));
            // Every step in turn, from the whole image down.
            std::vector<uint8_t> expected;
            int previousWidth = image.Bitmap.Width(), previousHeight = image.Bitmap.Height();
            for (double scale = 0.8; std::max(300, 200) * scale >= 16; scale *= 0.8) {
                const int w = std::max(1, static_cast<int>(std::lround(300 * scale)));
                const int h = std::max(1, static_cast<int>(std::lround(200 * scale)));
                if (w == previousWidth && h == previousHeight) continue;
                previousWidth = w, previousHeight = h;
                TWorkingImage smaller;
                smaller.Bitmap.Assign(&image.Bitmap);
                smaller.DpiX = image.DpiX * w / 300;
                smaller.DpiY = image.DpiY * h / 200;
                ResampleImage(smaller, w, h);
                std::vector<uint8_t> bytes = EncodeResult(smaller, plain, plain.OutputFormat());
                if (bytes.size() <= budget) {
                    expected = std::move(bytes);
                    break;
                }
            }
            const TConversionOptions options =
                BatchOptions({{"Format", format}, {"MaxBytes", std::to_string(budget)}});
            if (expected.empty()) {
                EXPECT_THROW(EncodeWithinBudget(image, options), EConversionError);
            } else {
                EXPECT_EQ(EncodeWithinBudget(image, options), expected);
            }
        }
    }
}

// Fault: MaxBytes=0.5 failed as "MaxBytes=1", a value nobody gave.
TEST(MaxBytes, TheFailureNamesTheValueAsGiven) {
    TWorkingImage image;
    test::MakeImage(image, 40, 30, [](int x, int y, uint8_t* p) {
        p[0] = uint8_t(x * 6), p[1] = uint8_t(y * 8), p[2] = uint8_t(x ^ y);
    });
    for (const char* given : {"0.5", "60", "0.05K"}) {
        SCOPED_TRACE(given);
        try {
            EncodeWithinBudget(image, BatchOptions({{"MaxBytes", given}}));
            ADD_FAILURE() << "no error";
        } catch (const EConversionError& e) {
            EXPECT_EQ(e.Message.rfind(std::string("MaxBytes=") + given + ": ", 0), 0u) << e.Message;
        }
    }
}

}  // namespace
}  // namespace clarovex
