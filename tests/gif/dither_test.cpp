// The error-diffusion engines: the factory, each kernel's response to a
// single error (golden pictures of the published kernels, mirrored on
// right-to-left rows, lost beyond the row ends), truncating division,
// clamping, and agreement with a plain two-dimensional reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "gif_oracle.h"
#include "palette/color_lookup.h"
#include "palette/color_reduction.h"
#include "palette/dither_engines.h"
#include "platform/bitmap.h"

namespace clarovex {
namespace {

// A lookup that answers every colour exactly (error 0), except for the calls
// given a colour of their own; it records what it was asked.
class TScriptedLookup final : public TColorLookup {
public:
    TScriptedLookup() { colorCount_ = 256; }

    uint8_t NearestIndex(uint8_t red, uint8_t green, uint8_t blue, uint8_t& outRed,
                         uint8_t& outGreen, uint8_t& outBlue) override {
        const int call = static_cast<int>(Asked.size());
        Asked.push_back({red, green, blue});
        outRed = red;
        outGreen = green;
        outBlue = blue;
        if (auto it = Chosen.find(call); it != Chosen.end()) {
            outRed = it->second[0];
            outGreen = it->second[1];
            outBlue = it->second[2];
        }
        return static_cast<uint8_t>(call);
    }
    void LookupRow(const uint8_t* bgr, uint8_t* out, int count, int heading) override {
        uint8_t r, g, b;
        for (int i = 0; i < count; ++i, bgr += 3 * heading, out += heading)
            *out = NearestIndex(bgr[2], bgr[1], bgr[0], r, g, b);
    }

    std::map<int, std::array<uint8_t, 3>> Chosen;
    std::vector<std::array<uint8_t, 3>> Asked;
};

// Records the questions put to another lookup.
class TRecordingLookup final : public TColorLookup {
public:
    explicit TRecordingLookup(TColorLookup& inner) : inner_(inner) {
        colorCount_ = inner.ColorCount();
    }
    uint8_t NearestIndex(uint8_t red, uint8_t green, uint8_t blue, uint8_t& outRed,
                         uint8_t& outGreen, uint8_t& outBlue) override {
        Asked.push_back(red);
        return inner_.NearestIndex(red, green, blue, outRed, outGreen, outBlue);
    }
    void LookupRow(const uint8_t* bgr, uint8_t* out, int count, int heading) override {
        inner_.LookupRow(bgr, out, count, heading);
    }
    std::vector<int> Asked;  // red channel of each question

private:
    TColorLookup& inner_;
};

// Blue-green-red rows of one grey level per pixel.
struct TGreyImage {
    int Width, Height;
    std::vector<uint8_t> Bgr;
    TGreyImage(int width, int height, const std::vector<int>& levels)
        : Width(width), Height(height), Bgr(3 * levels.size()) {
        for (size_t i = 0; i < levels.size(); ++i) std::memset(&Bgr[3 * i], levels[i], 3);
    }
};

// Runs an engine over an image the way the reduction does; indices row by row.
std::vector<uint8_t> RunEngine(TDitherEngine& engine, const uint8_t* bgr, int width, int height) {
    std::vector<uint8_t> indices(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        engine.MapRow(bgr + static_cast<size_t>(3 * width) * y,
                      indices.data() + static_cast<size_t>(width) * y);
        engine.EndRow();
    }
    return indices;
}

// The published kernels as pictures: columns -3..+3 around the pixel
// (marked by its row 0, column 3), rows from the current one down.
struct TKernelPicture {
    TDitherMode Method;
    const char* Name;
    int Divisor;
    std::vector<std::array<int, 7>> Rows;
};

const TKernelPicture Kernels[] = {
    {dtFloydSteinberg, "FloydSteinberg", 16, {{0, 0, 0, 0, 7, 0, 0}, {0, 0, 3, 5, 1, 0, 0}}},
    {dtStucki, "Stucki", 42, {{0, 0, 0, 0, 8, 4, 0}, {0, 2, 4, 8, 4, 2, 0}, {0, 1, 2, 4, 2, 1, 0}}},
    {dtSierra, "Sierra", 32, {{0, 0, 0, 0, 5, 3, 0}, {0, 2, 4, 5, 4, 2, 0}, {0, 0, 2, 3, 2, 0, 0}}},
    {dtJarvisJudiceNinke,
     "JarvisJudiceNinke",
     48,
     {{0, 0, 0, 0, 7, 5, 0}, {0, 3, 5, 7, 5, 3, 0}, {0, 1, 3, 5, 3, 1, 0}}},
    {dtStevensonArce,
     "StevensonArce",
     200,
     {{0, 0, 0, 0, 0, 32, 0},
      {12, 0, 26, 0, 30, 0, 16},
      {0, 12, 0, 26, 0, 12, 0},
      {5, 0, 12, 0, 12, 0, 5}}},
    {dtBurkes, "Burkes", 32, {{0, 0, 0, 0, 8, 4, 0}, {0, 2, 4, 8, 4, 2, 0}}},
};

int Weight(const TKernelPicture& k, int dx, int dy) {
    if (dy < 0 || dy >= static_cast<int>(k.Rows.size()) || dx < -3 || dx > 3) return 0;
    return k.Rows[dy][dx + 3];
}

// The visiting order of the serpentine walk: call number of pixel (x, y).
int CallOf(int x, int y, int width) {
    return y * width + (y % 2 == 0 ? x : width - 1 - x);
}

TEST(DitherEngines, FactoryMakesTheEngineOfEachMethod) {
    TScriptedLookup lookup;
    const std::pair<TDitherMode, const std::type_info*> expected[] = {
        {dtNearest, &typeid(TDitherEngine)},
        {dtFloydSteinberg, &typeid(TFloydSteinbergDitherer)},
        {dtStucki, &typeid(TStuckiDitherer)},
        {dtSierra, &typeid(TSierraDitherer)},
        {dtJarvisJudiceNinke, &typeid(TJaJuNiDitherer)},
        {dtStevensonArce, &typeid(TSteveArcheDitherer)},
        {dtBurkes, &typeid(TBurkesDitherer)},
    };
    for (const auto& [method, type] : expected) {
        auto engine = CreateDitherEngine(method, 4, lookup);
        ASSERT_NE(engine, nullptr) << int(method);
        EXPECT_EQ(typeid(*engine), *type) << int(method);
        EXPECT_EQ(engine->Heading, 1);
        EXPECT_EQ(engine->CurrentColumn, 0);
    }
    EXPECT_NE(dynamic_cast<T5by3Ditherer*>(CreateDitherEngine(dtSierra, 4, lookup).get()), nullptr);
    EXPECT_EQ(dynamic_cast<T5by3Ditherer*>(CreateDitherEngine(dtBurkes, 4, lookup).get()), nullptr);
    EXPECT_EQ(CreateDitherEngine(static_cast<TDitherMode>(7), 4, lookup), nullptr);
}

// One error at one pixel; every pixel after it is asked for its level plus
// its share, (weight x error + D div 2) div D, truncated toward zero.
struct TImpulse {
    int X, Y;
    int Error;
};

const TImpulse Impulses[] = {
    {3, 0, 64},   // left to right, middle
    {3, 1, 64},   // right to left: the kernel mirrored
    {3, 1, -37},  // negative shares truncate toward zero
    {0, 0, 90},   // left edge: shares behind are lost
    {6, 0, -90},  // right edge, last pixel of its row
    {6, 1, 50},   // first pixel of a right-to-left row
    {0, 3, 77},   // last pixel of a right-to-left row; the rows below the image are lost
};

TEST(DitherEngines, SingleErrorSpreadsByTheKernelPicture) {
    constexpr int W = 7, H = 5, Level = 100;
    const TGreyImage image(W, H, std::vector<int>(W * H, Level));
    for (const TKernelPicture& k : Kernels) {
        for (const TImpulse& imp : Impulses) {
            SCOPED_TRACE(std::string(k.Name) + " at " + std::to_string(imp.X) + "," +
                         std::to_string(imp.Y) + " error " + std::to_string(imp.Error));
            TScriptedLookup lookup;
            const uint8_t chosen = static_cast<uint8_t>(Level - imp.Error);
            lookup.Chosen[CallOf(imp.X, imp.Y, W)] = {chosen, chosen, chosen};
            auto engine = CreateDitherEngine(k.Method, W, lookup);
            RunEngine(*engine, image.Bgr.data(), W, H);
            ASSERT_EQ(lookup.Asked.size(), size_t{W * H});
            const int heading = imp.Y % 2 == 0 ? 1 : -1;
            for (int y = 0; y < H; ++y) {
                for (int x = 0; x < W; ++x) {
                    const int after = CallOf(x, y, W) > CallOf(imp.X, imp.Y, W);
                    const int w = after ? Weight(k, (x - imp.X) * heading, y - imp.Y) : 0;
                    const int want = Level + (w * imp.Error + k.Divisor / 2) / k.Divisor;
                    const auto& asked = lookup.Asked[CallOf(x, y, W)];
                    EXPECT_EQ(asked[0], want) << "pixel " << x << "," << y;
                    EXPECT_EQ(asked[1], want) << "pixel " << x << "," << y;
                    EXPECT_EQ(asked[2], want) << "pixel " << x << "," << y;
                }
            }
        }
    }
}

TEST(DitherEngines, RightToLeftRowGivesAheadWeightToTheLeftPixel) {
    // Row 1 runs right to left: its first pixel is column 3, the next column 2.
    const TGreyImage image(4, 2, std::vector<int>(8, 100));
    const std::pair<TDitherMode, int> ahead[] = {{dtFloydSteinberg, 100 + (7 * 48 + 8) / 16},
                                                 {dtStucki, 100 + (8 * 48 + 21) / 42},
                                                 {dtBurkes, 100 + (8 * 48 + 16) / 32}};
    for (const auto& [method, want] : ahead) {
        TScriptedLookup lookup;
        lookup.Chosen[CallOf(3, 1, 4)] = {52, 52, 52};
        auto engine = CreateDitherEngine(method, 4, lookup);
        RunEngine(*engine, image.Bgr.data(), 4, 2);
        EXPECT_EQ(lookup.Asked[CallOf(2, 1, 4)][0], want) << int(method);
    }
}

struct TScriptCase {
    const char* Name;
    int Width;
    std::vector<int> Levels;                       // grey levels, rows top to bottom
    std::map<int, std::array<uint8_t, 3>> Chosen;  // by call
    std::vector<int> Asked;                        // red channel asked, in call order
};

const TScriptCase FloydSteinbergScripts[] = {
    // 0 chosen as 255: error -255; the next pixel is 71 + (-1785 + 8) div 16 = -40, asked as 0,
    // chosen exactly, so nothing is spread further.
    {"ClampsBelowZero", 3, {0, 71, 50}, {{0, {255, 255, 255}}}, {0, 0, 50}},
    // 255 chosen as 0: 188 + (1785 + 8) div 16 = 300, asked as 255.
    {"ClampsAbove255", 3, {255, 188, 50}, {{0, {0, 0, 0}}}, {255, 255, 50}},
    // Column 1 of row 1 sums 1 x 1 + 5 x (-2) = -9, and (-9 + 8) div 16 is 0, not -1.
    {"NegativeSumTruncatesTowardZero",
     2,
     {1, 0, 100, 100},
     {{0, {0, 0, 0}}, {1, {2, 2, 2}}},
     {1, 0, 100, 100}},
};

TEST(DitherEngines, FloydSteinbergScripts) {
    for (const TScriptCase& c : FloydSteinbergScripts) {
        SCOPED_TRACE(c.Name);
        const int height = static_cast<int>(c.Levels.size()) / c.Width;
        const TGreyImage image(c.Width, height, c.Levels);
        TScriptedLookup lookup;
        lookup.Chosen = c.Chosen;
        TFloydSteinbergDitherer engine(c.Width, lookup);
        RunEngine(engine, image.Bgr.data(), c.Width, height);
        std::vector<int> asked;
        for (const auto& a : lookup.Asked) asked.push_back(a[0]);
        EXPECT_EQ(asked, c.Asked);
    }
}

TEST(DitherEngines, FloydSteinbergOnePixelWideTakesFiveSixteenthsFromAbove) {
    // Grey 100 under black and white: each row is asked 100 + (5 e + 8) div 16.
    TMonochromeLookup mono;
    TRecordingLookup lookup(mono);
    const TGreyImage image(1, 5, std::vector<int>(5, 100));
    TFloydSteinbergDitherer engine(1, lookup);
    const std::vector<uint8_t> indices = RunEngine(engine, image.Bgr.data(), 1, 5);
    EXPECT_EQ(lookup.Asked, (std::vector<int>{100, 131, 62, 119, 137}));
    EXPECT_EQ(indices, (std::vector<uint8_t>{0, 1, 0, 0, 1}));
}

TEST(DitherEngines, FloydSteinbergTwoGreyPixelsUnderBlackAndWhite) {
    // The first maps to black (error 100); the second is asked 100 + (700 + 8) div 16 = 144.
    TMonochromeLookup mono;
    TRecordingLookup lookup(mono);
    const TGreyImage image(2, 1, {100, 100});
    TFloydSteinbergDitherer engine(2, lookup);
    EXPECT_EQ(RunEngine(engine, image.Bgr.data(), 2, 1), (std::vector<uint8_t>{0, 1}));
    EXPECT_EQ(lookup.Asked, (std::vector<int>{100, 144}));

    // The same through the reduction.
    TBitmap bitmap;
    bitmap.Allocate(2, 1, pf24bit);
    std::memset(bitmap.ScanLine(0), 100, 6);
    auto reduced = ReduceBitmap(bitmap, rdBlackWhite, dtFloydSteinberg, 8, nullptr);
    ASSERT_EQ(reduced->PixelFormat(), pf8bit);
    EXPECT_EQ(reduced->ScanLine(0)[0], 0);
    EXPECT_EQ(reduced->ScanLine(0)[1], 1);
}

// A plain two-dimensional error-diffusion over the kernel picture.
std::vector<uint8_t> Reference(const TKernelPicture& k, const std::vector<uint8_t>& bgr, int width,
                               int height, TColorLookup& lookup) {
    std::vector<int32_t> sums(3 * static_cast<size_t>(width) * height, 0);
    auto sum = [&](int c, int x, int y) -> int32_t& {
        return sums[(static_cast<size_t>(y) * width + x) * 3 + c];
    };
    std::vector<uint8_t> indices(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        const int heading = y % 2 == 0 ? 1 : -1;
        for (int i = 0; i < width; ++i) {
            const int x = heading > 0 ? i : width - 1 - i;
            const uint8_t* p = &bgr[(static_cast<size_t>(y) * width + x) * 3];
            const int in[3] = {p[2], p[1], p[0]};
            int v[3];
            for (int c = 0; c < 3; ++c)
                v[c] = std::clamp(in[c] + (sum(c, x, y) + k.Divisor / 2) / k.Divisor, 0, 255);
            uint8_t out[3];
            indices[static_cast<size_t>(y) * width + x] = lookup.NearestIndex(
                uint8_t(v[0]), uint8_t(v[1]), uint8_t(v[2]), out[0], out[1], out[2]);
            for (int c = 0; c < 3; ++c) {
                const int e = v[c] - out[c];
                for (int dy = 0; dy < static_cast<int>(k.Rows.size()); ++dy)
                    for (int dx = -3; dx <= 3; ++dx) {
                        const int tx = x + dx * heading, ty = y + dy;
                        if (Weight(k, dx, dy) && tx >= 0 && tx < width && ty < height)
                            sum(c, tx, ty) += e * Weight(k, dx, dy);
                    }
            }
        }
    }
    return indices;
}

std::vector<uint8_t> NoiseImage(int width, int height, uint32_t seed) {
    test::Lcg random(seed);
    std::vector<uint8_t> bgr(3 * static_cast<size_t>(width) * height);
    for (size_t i = 0; i < bgr.size(); ++i)
        bgr[i] = static_cast<uint8_t>((i / 3 % 7) * 30 + random.Next() % 40);
    return bgr;
}

TEST(DitherEngines, AgreeWithTwoDimensionalReference) {
    TNetscapeColorLookup cube;
    TMonochromeLookup mono;
    TGrayScaleLookup grey;
    TColorLookup* lookups[] = {&cube, &mono, &grey};
    const int sizes[][2] = {{1, 9}, {2, 2}, {5, 4}, {33, 17}};
    for (const TKernelPicture& k : Kernels) {
        for (TColorLookup* lookup : lookups) {
            for (const auto& size : sizes) {
                SCOPED_TRACE(std::string(k.Name) + " " + std::to_string(size[0]) + "x" +
                             std::to_string(size[1]));
                const std::vector<uint8_t> bgr =
                    NoiseImage(size[0], size[1], size[0] * 7 + size[1]);
                auto engine = CreateDitherEngine(k.Method, size[0], *lookup);
                EXPECT_EQ(RunEngine(*engine, bgr.data(), size[0], size[1]),
                          Reference(k, bgr, size[0], size[1], *lookup));
            }
        }
    }
}

TEST(DitherEngines, MapPixelMatchesMapRow) {
    // The per-pixel entry point gives what the row loop gives.
    TNetscapeColorLookup cube;
    const std::vector<uint8_t> bgr = NoiseImage(9, 6, 3);
    for (const TKernelPicture& k : Kernels) {
        auto byRow = CreateDitherEngine(k.Method, 9, cube);
        const std::vector<uint8_t> want = RunEngine(*byRow, bgr.data(), 9, 6);
        auto byPixel = CreateDitherEngine(k.Method, 9, cube);
        std::vector<uint8_t> got(9 * 6);
        for (int y = 0; y < 6; ++y) {
            while (byPixel->CurrentColumn >= 0 && byPixel->CurrentColumn < 9) {
                const int x = byPixel->CurrentColumn;
                const uint8_t* p = &bgr[(y * 9 + x) * 3];
                uint8_t r, g, b;
                got[y * 9 + x] = byPixel->MapPixel(p[2], p[1], p[0], r, g, b);
                EXPECT_EQ(byPixel->CurrentColumn, x + byPixel->Heading);
            }
            byPixel->EndRow();
        }
        EXPECT_EQ(got, want) << k.Name;
    }
}

TEST(DitherEngines, ExactColoursGiveTheNearestIndices) {
    // Multiples of 51 are cube colours: no error, so no engine differs from the plain one.
    test::Lcg random(51);
    const int width = 13, height = 7;
    std::vector<uint8_t> bgr(3 * width * height);
    for (uint8_t& b : bgr) b = static_cast<uint8_t>(51 * (random.Next() % 6));
    TNetscapeColorLookup cube;
    TDitherEngine plain(width, cube);
    const std::vector<uint8_t> nearest = RunEngine(plain, bgr.data(), width, height);
    for (const TKernelPicture& k : Kernels) {
        auto engine = CreateDitherEngine(k.Method, width, cube);
        EXPECT_EQ(RunEngine(*engine, bgr.data(), width, height), nearest) << k.Name;
    }
}

TEST(DitherEngines, BurkesAndSierraDifferOnlyByTheirKernels) {
    // Same divisor and rows; a grey ramp still comes out differently.
    TMonochromeLookup mono;
    const int width = 24, height = 8;
    std::vector<int> levels;
    for (int i = 0; i < width * height; ++i) levels.push_back(40 + (i % width) * 7);
    const TGreyImage image(width, height, levels);
    TBurkesDitherer burkes(width, mono);
    TSierraDitherer sierra(width, mono);
    EXPECT_EQ(burkes.KernelDivisor(), sierra.KernelDivisor());
    const std::vector<uint8_t> b = RunEngine(burkes, image.Bgr.data(), width, height);
    const std::vector<uint8_t> s = RunEngine(sierra, image.Bgr.data(), width, height);
    EXPECT_NE(b, s);
    EXPECT_EQ(b, Reference(Kernels[5], image.Bgr, width, height, mono));
    EXPECT_EQ(s, Reference(Kernels[2], image.Bgr, width, height, mono));
}

TEST(DitherEngines, ReductionUsesTheImagesDitherMethod) {
    // A frame imported with each method holds what the engine gives.
    const int width = 20, height = 10;
    const std::vector<uint8_t> bgr = NoiseImage(width, height, 9);
    for (const TKernelPicture& k : Kernels) {
        TBitmap bitmap;
        bitmap.Allocate(width, height, pf24bit);
        for (int y = 0; y < height; ++y)
            std::memcpy(bitmap.ScanLine(y), &bgr[3 * width * y], 3 * width);
        auto reduced = ReduceBitmap(bitmap, rdWebCube216, k.Method, 8, nullptr);
        TNetscapeColorLookup cube;
        auto engine = CreateDitherEngine(k.Method, width, cube);
        const std::vector<uint8_t> want = RunEngine(*engine, bgr.data(), width, height);
        for (int y = 0; y < height; ++y)
            EXPECT_TRUE(std::equal(want.begin() + width * y, want.begin() + width * (y + 1),
                                   reduced->ScanLine(y)))
                << k.Name << " row " << y;
    }
}

}  // namespace
}  // namespace clarovex
