// Every valid PngSuite file loaded as a batch source gives the working bitmap
// that libpng's decoding, drawn onto white, predicts: pixel for pixel, before
// any pixel rule runs.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "app/core/pipeline.h"
#include "tests/png/libpng_oracle.h"
#include "tests/support/test_files.h"

namespace clarovex {
namespace {

const std::string kSuite = std::string(CLAROVEX_TESTDATA) + "/pngsuite";

// The decoding gamma table of a file's gAMA value (identity without one).
std::vector<uint8_t> GammaTable(const test::LibpngImage& info) {
    std::vector<uint8_t> table(256);
    for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(i);
    if (!info.HasGamma || info.GammaFixed == 0) return table;
    const long double e = 1.0L / (info.GammaFixed / 100000.0L * 2.2L);
    for (int i = 1; i < 256; ++i)
        table[i] = static_cast<uint8_t>(nearbyintl(255.0L * powl(i / 255.0L, e)));
    return table;
}

// A palette tRNS with exactly one entry that is not opaque is a colour key:
// that entry is drawn fully transparent whatever its alpha.
bool PaletteColourKey(const test::LibpngImage& raw) {
    int notOpaque = 0;
    for (uint8_t a : raw.Trns) notOpaque += a != 255;
    return raw.ColorType == 3 && notOpaque == 1;
}

// The picture drawn onto white: colours through the file's gamma (grey and
// alpha images draw their grey samples as they are), alpha blended as
// (x a + (255 - a) 255 + 255) div 256.
std::vector<uint8_t> DrawnOntoWhite(const std::vector<uint8_t>& bytes) {
    const test::LibpngImage raw = test::LibpngDecodeRaw(bytes);
    const test::LibpngImage rgba = test::LibpngDecodeRGBA(bytes);
    EXPECT_TRUE(rgba.Ok) << rgba.Error;
    const std::vector<uint8_t> gamma = GammaTable(raw);
    const bool key = PaletteColourKey(raw);
    std::vector<uint8_t> rgb;
    for (uint32_t y = 0; y < rgba.Height; ++y) {
        for (uint32_t x = 0; x < rgba.Width; ++x) {
            const uint8_t* p = &rgba.Rows[y][4 * x];
            unsigned a = p[3];
            if (key && a != 255) a = 0;
            for (int c = 0; c < 3; ++c) {
                const unsigned v = raw.ColorType == 4 ? p[c] : gamma[p[c]];
                rgb.push_back(static_cast<uint8_t>((v * a + (255 - a) * 255 + 255) >> 8));
            }
        }
    }
    return rgb;
}

TEST(PngSuiteWorkingBitmap, EveryFileEqualsThePictureDrawnOntoWhite) {
    // The suite is part of the repository: without it the test fails.
    if (!std::filesystem::is_directory(kSuite))
        GTEST_FAIL() << "PngSuite missing at " << kSuite << " (tests/data/conformance)";
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(kSuite)) {
        const std::string name = entry.path().filename().string();
        if (entry.path().extension() != ".png" || name[0] == 'x') continue;
        SCOPED_TRACE(name);
        ++files;
        const std::vector<uint8_t> want = DrawnOntoWhite(test::ReadFileBytes(entry.path()));
        const TSourceFormat* format = FindSourceFormat(".PNG", TLoadMode::lmBatch);
        ASSERT_NE(format, nullptr);
        TWorkingImage image;
        LoadSource(entry.path(), *format, image);
        const TBitmap& bitmap = image.Bitmap;
        ASSERT_EQ(bitmap.PixelFormat(), pf24bit);
        const int width = bitmap.Width(), height = bitmap.Height();
        ASSERT_EQ(want.size(), size_t(width) * height * 3);
        int wrong = 0;
        std::string first;
        for (int y = 0; y < height; ++y) {
            const uint8_t* row = bitmap.ScanLine(y);
            for (int x = 0; x < width; ++x) {
                const uint8_t* w = &want[(size_t(y) * width + x) * 3];
                const uint8_t* g = row + 3 * x;
                if (g[2] == w[0] && g[1] == w[1] && g[0] == w[2]) continue;
                if (wrong++ == 0)
                    first = "(" + std::to_string(x) + ", " + std::to_string(y) + ") is (" +
                            std::to_string(g[2]) + ", " + std::to_string(g[1]) + ", " +
                            std::to_string(g[0]) + "), not (" + std::to_string(w[0]) + ", " +
                            std::to_string(w[1]) + ", " + std::to_string(w[2]) + ")";
            }
        }
        EXPECT_EQ(wrong, 0) << "first: " << first;
    }
    EXPECT_EQ(files, 161);
}

}  // namespace
}  // namespace clarovex
