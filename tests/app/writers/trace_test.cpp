// The tracer on images made in code: the ink's colours and which pixels go
// to each, the SVG's size and outlines, the settings of tracing, and the
// bounds that refuse a mark before anything is written.
#include "app/core/writers/trace.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/core/pipeline.h"
#include "app/core/settings.h"
#include "app/core/writers/vector_writers.h"
#include "platform/colors.h"
#include "tests/app/fit_support.h"
#include "tests/support/test_files.h"

namespace clarovex {
namespace {

using test::MakeImage;

constexpr TColor Blue = 0xA84826;   // red 38, green 72, blue 168
constexpr TColor Black = 0x301816;  // red 22, green 24, blue 48

void SetBgr(uint8_t* bgr, TColor c) {
    bgr[0] = static_cast<uint8_t>(c >> 16);
    bgr[1] = static_cast<uint8_t>(c >> 8);
    bgr[2] = static_cast<uint8_t>(c);
}

// A mix of the ink with white paper, as an edge pixel of a hard-edged scan is.
TColor Lighter(TColor c, double ink) {
    const auto channel = [&](int shift) {
        const double v = 255 - ink * (255 - ((c >> shift) & 0xFF));
        return static_cast<TColor>(std::lround(v)) << shift;
    };
    return channel(0) | channel(8) | channel(16);
}

double Distance(TColor a, TColor b) {
    double sum = 0;
    for (int shift : {0, 8, 16}) {
        const double d = static_cast<double>((a >> shift) & 0xFF) - ((b >> shift) & 0xFF);
        sum += d * d;
    }
    return std::sqrt(sum);
}

// 60 x 40, white paper: a blue block (x 5-24) and a black block (x 35-54),
// rows 5-34, each ringed by a one-pixel edge of its ink mixed with white:
// half of the blue, a quarter of the black.
void TwoInks(TWorkingImage& image) {
    MakeImage(image, 60, 40, [](int x, int y, uint8_t* bgr) {
        TColor c = clWhite;
        const auto block = [&](int left, TColor ink, double edgeInk) {
            if (x >= left && x < left + 20 && y >= 5 && y < 35) {
                const bool edge = x == left || x == left + 19 || y == 5 || y == 34;
                c = edge ? Lighter(ink, edgeInk) : ink;
            }
        };
        block(5, Blue, 0.5);
        block(35, Black, 0.25);
        SetBgr(bgr, c);
    });
}

TEST(TraceColors, ReducesTheInkToTheColoursAsked) {
    TWorkingImage image;
    TwoInks(image);
    struct Case {
        const char* Colors;
        std::vector<TColor> Expected;  // lighter first
    };
    // One colour is the mean of the solid ink (the lighter edges left out);
    // auto finds both inks and no third.
    const TColor mean = RGB(30, 48, 108);
    const Case cases[] = {
        {"1", {mean}},
        {"2", {Blue, Black}},
        {"auto", {Blue, Black}},
        {"8", {Blue, Black}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Colors);
        const TConversionOptions options = ReadSettings({"", {{"VectorColors", c.Colors}}});
        const TTraceColors colors = TraceColors(image, options);
        EXPECT_FALSE(colors.Print);
        ASSERT_EQ(colors.Colors.size(), c.Expected.size());
        for (size_t k = 0; k < c.Expected.size(); ++k)
            EXPECT_LE(Distance(colors.Colors[k], c.Expected[k]), 2.0) << k;
    }
}

TEST(TraceColors, PrintColourIsALayerOfItsOwn) {
    TWorkingImage image;
    TwoInks(image);
    const TColor print = 0x1E3CC8;
    // The blue block's solid pixels become the print colour, as recolouring paints them.
    for (int y = 6; y < 34; ++y)
        for (int x = 6; x < 24; ++x) SetBgr(image.Bitmap.ScanLine(y) + 3 * x, print);
    const TConversionOptions options =
        ReadSettings({"", {{"Stamp", "1"}, {"StampColor", std::to_string(print)}}});
    const TTraceColors colors = TraceColors(image, options);
    ASSERT_TRUE(colors.Print);
    ASSERT_EQ(colors.Colors.size(), 2u);
    EXPECT_EQ(colors.Colors[0], print);
    const std::vector<int8_t> layers = TraceLayerMap(image, colors);
    EXPECT_EQ(layers[10 * 60 + 10], 0);   // the print colour
    EXPECT_EQ(layers[10 * 60 + 40], 1);   // the rest of the ink
    EXPECT_EQ(layers[10 * 60 + 30], -1);  // paper

    // No pixel of the print colour: no layer for it.
    TWorkingImage plain;
    TwoInks(plain);
    EXPECT_FALSE(TraceColors(plain, options).Print);
}

TEST(TraceLayerMap, AnEdgePixelGoesToTheInkItIsAMixOf) {
    TWorkingImage image;
    TwoInks(image);
    const TConversionOptions options = ReadSettings({"", {{"VectorColors", "2"}}});
    const TTraceColors colors = TraceColors(image, options);
    ASSERT_EQ(colors.Colors.size(), 2u);
    const std::vector<int8_t> layers = TraceLayerMap(image, colors);
    // The black's light edge lies nearer the blue than the black in plain
    // RGB distance, yet it is black mixed with paper.
    const TColor edge = Lighter(Black, 0.25);
    ASSERT_LT(Distance(edge, Blue), Distance(edge, Black));
    for (int y = 5; y < 35; ++y) {
        for (int x = 5; x < 25; ++x) ASSERT_EQ(layers[y * 60 + x], 0) << x << "," << y;
        for (int x = 35; x < 55; ++x) ASSERT_EQ(layers[y * 60 + x], 1) << x << "," << y;
    }
}

TEST(TraceLayerMap, FlecksOfAnotherInkJoinTheInkAroundThem) {
    struct Case {
        const char* Name;
        int Left, Top, Size;  // a square of black painted into the blue block
        int8_t Expected;      // its layer afterwards
    };
    const Case cases[] = {
        {"two pixels on the edge", 5, 10, 1, 0},  // and (5, 11) below
        {"3 x 3 inside", 12, 15, 3, 0},
        {"4 x 4 inside", 12, 15, 4, 0},
        {"5 x 5 inside stays", 12, 15, 5, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TWorkingImage image;
        TwoInks(image);
        const auto paint = [&](int x, int y) { SetBgr(image.Bitmap.ScanLine(y) + 3 * x, Black); };
        for (int y = c.Top; y < c.Top + c.Size; ++y)
            for (int x = c.Left; x < c.Left + c.Size; ++x) paint(x, y);
        if (c.Size == 1) paint(c.Left, c.Top + 1);
        const TTraceColors colors = TraceColors(image, ReadSettings({"", {{"VectorColors", "2"}}}));
        ASSERT_EQ(colors.Colors.size(), 2u);
        const std::vector<int8_t> layers = TraceLayerMap(image, colors);
        EXPECT_EQ(layers[size_t(c.Top + c.Size / 2) * 60 + c.Left + c.Size / 2], c.Expected);
        EXPECT_EQ(layers[20 * 60 + 40], 1);  // the black block
    }
}

TEST(TraceColors, SoftEdgesTraceTheCoverageAtOneHalf) {
    TWorkingImage image;
    // A 20 x 20 square of ink: coverage 255 inside, 100 on a ring two pixels wide.
    MakeImage(
        image, 30, 30,
        [](int x, int y, uint8_t* bgr) {
            SetBgr(bgr, x >= 3 && x < 27 && y >= 3 && y < 27 ? Blue : clWhite);
        },
        [](int x, int y) -> uint8_t {
            if (x < 3 || x >= 27 || y < 3 || y >= 27) return 0;
            return x < 5 || x >= 25 || y < 5 || y >= 25 ? 100 : 255;
        });
    const TConversionOptions options;
    const TTraceColors colors = TraceColors(image, options);
    ASSERT_EQ(colors.Colors.size(), 1u);
    EXPECT_EQ(colors.Colors[0], Blue);
    const std::vector<int8_t> layers = TraceLayerMap(image, colors);
    EXPECT_EQ(layers[4 * 30 + 10], -1);  // coverage below one half
    EXPECT_EQ(layers[5 * 30 + 10], 0);
    const TTracedMark mark = TraceMark(image, options);
    ASSERT_EQ(mark.Layers.size(), 1u);
    ASSERT_EQ(mark.Layers[0].Outlines.size(), 1u);
    // The outline of the 20 x 20 square, its corners and ends within a
    // quarter pixel of its pixel edges (the ring would put them at 3 and 27).
    double minX = 1e9, maxX = -1e9;
    for (const TTraceSegment& s : mark.Layers[0].Outlines[0].Segments) {
        for (const TTracePoint& p : {s.A, s.End}) {
            minX = std::min(minX, p.X);
            maxX = std::max(maxX, p.X);
        }
    }
    EXPECT_NEAR(minX, 5, 0.25);
    EXPECT_NEAR(maxX, 25, 0.25);
}

TEST(TraceSpeckle, FollowsSpecksUnlessGiven) {
    TWorkingImage image;
    MakeImage(image, 4, 4, [](int, int, uint8_t* bgr) { SetBgr(bgr, clWhite); });
    image.DpiX = image.DpiY = 600;
    struct Case {
        std::vector<std::pair<std::string, std::string>> Settings;
        int Expected;
    };
    const Case cases[] = {
        {{}, 2},
        {{{"Specks", "12"}}, 11},
        {{{"Specks", "12"}, {"TraceSpeckle", "5"}}, 5},
        {{{"TraceSpeckle", "0"}}, 0},
        // 0.1 mm2 at 600 dpi: 55.8 pixels, rounded to 56.
        {{{"Specks", "0.1mm2"}}, 55},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.Settings));
        EXPECT_EQ(TraceSpeckle(image, ReadSettings({"", c.Settings})), c.Expected);
    }
}

TEST(TraceSettings, KeysReachTheOptionsAndBadValuesAreReported) {
    const TConversionOptions defaults = ReadSettings({"", {}});
    EXPECT_FALSE(defaults.Traced());
    EXPECT_EQ(defaults.Vector.Colors, 1);
    EXPECT_EQ(defaults.Vector.Smooth, 0);
    EXPECT_DOUBLE_EQ(defaults.Vector.Optimize, 0.2);
    EXPECT_FALSE(defaults.Vector.Speckle);

    const TConversionOptions given = ReadSettings({"",
                                                   {{"Format", "svg"},
                                                    {"VectorColors", "auto"},
                                                    {"TraceSmooth", "1.25"},
                                                    {"TraceSpeckle", "7"},
                                                    {"TraceOptimize", "0.5"}}});
    EXPECT_EQ(given.OutputFormat(), TOutputFormat::ofSvg);
    EXPECT_TRUE(given.Traced());
    EXPECT_EQ(given.Vector.Colors, 0);
    EXPECT_DOUBLE_EQ(given.Vector.Smooth, 1.25);
    EXPECT_EQ(given.Vector.Speckle, 7);
    EXPECT_DOUBLE_EQ(given.Vector.Optimize, 0.5);
    EXPECT_TRUE(ReadSettings({"", {{"Format", "pdf"}, {"Vector", "1"}}}).Traced());
    // Vector=1 changes nothing but the PDF.
    EXPECT_FALSE(ReadSettings({"", {{"Format", "png"}, {"Vector", "1"}}}).Traced());

    const std::pair<const char*, const char*> bad[] = {
        {"VectorColors", "0"},   {"VectorColors", "9"},   {"VectorColors", "2.5"},
        {"TraceSmooth", "1.5"},  {"TraceSmooth", "x"},    {"TraceSpeckle", "1.5"},
        {"TraceOptimize", "-1"}, {"TraceOptimize", "11"}, {"Vector", "yes"},
    };
    for (const auto& [key, value] : bad) {
        try {
            ReadSettings({"", {{key, value}}});
            ADD_FAILURE() << key << "=" << value << " was taken";
        } catch (const ESettingsError& e) {
            EXPECT_EQ(e.Message.rfind(std::string(key) + "=" + value + ": expected ", 0), 0u)
                << e.Message;
        }
    }
}

// 2500 dots of 2 x 2 pixels, 4 pixels apart: 20000 pixel edges, and one
// outline of more than six points for each dot (at least three corners and
// its start).
void Dots(TWorkingImage& image) {
    MakeImage(image, 200, 200, [](int x, int y, uint8_t* bgr) {
        SetBgr(bgr, x % 4 < 2 && y % 4 < 2 ? Black : clWhite);
    });
}

TEST(TraceBounds, ATooComplexOrTooSlowMarkFailsAndWritesNothing) {
    test::TTempDir dir;
    const std::string output = dir.File("mark.svg");
    test::WriteFileText(output, "kept");
    struct Case {
        const char* Name;
        int64_t MaxPoints;
        double TimeBudget;
        const char* Message;
    };
    const Case cases[] = {
        // Refused from the count of pixel edges, before potrace runs.
        {"few points", 1000, 120, "too complex to trace"},
        // Refused from the points traced: the edges are within twice the limit.
        {"points traced", 15000, 120, "too complex to trace"},
        {"time", 1'000'000, 1e-9, "took longer than"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TWorkingImage image;
        Dots(image);
        TConversionOptions options = ReadSettings({"", {{"Format", "svg"}}});
        options.Vector.MaxPoints = c.MaxPoints;
        options.Vector.TimeBudget = c.TimeBudget;
        try {
            WriteResult(image, options, output);
            ADD_FAILURE() << "written";
        } catch (const EConversionError& e) {
            EXPECT_NE(e.Message.find(c.Message), std::string::npos) << e.Message;
            EXPECT_NE(e.Message.find("nothing is written"), std::string::npos) << e.Message;
        }
        EXPECT_EQ(test::ReadFileText(output), "kept");
    }
    // Within the bounds the same mark is written.
    TWorkingImage image;
    Dots(image);
    const TConversionOptions options = ReadSettings({"", {{"Format", "svg"}}});
    const TTracedMark mark = TraceMark(image, options);
    ASSERT_EQ(mark.Layers.size(), 1u);
    const std::vector<TTraceOutline>& outlines = mark.Layers[0].Outlines;
    ASSERT_EQ(outlines.size(), 2500u);
    // Every dot is the same shape: the same number of points each.
    const int64_t each = 1 + 2 * static_cast<int64_t>(outlines[0].Segments.size());
    EXPECT_GE(each, 7);
    EXPECT_EQ(mark.Points(), 2500 * each);
    EXPECT_GT(mark.Points(), 15000);  // the limit of the "points traced" case
    WriteResult(image, options, output);
    EXPECT_EQ(test::ReadFileText(output).rfind("<?xml", 0), 0u);
}

TEST(SvgBytes, SizeInMillimetresAndViewBoxInPixels) {
    struct Case {
        double Dpi;
        const char* Width;
        const char* Height;
    };
    // 600 x 300 pixels.
    const Case cases[] = {
        {0, "width=\"50.8mm\"", "height=\"25.4mm\""},  // 300 dpi assumed
        {300, "width=\"50.8mm\"", "height=\"25.4mm\""},
        {600, "width=\"25.4mm\"", "height=\"12.7mm\""},
        {254, "width=\"60mm\"", "height=\"30mm\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Dpi);
        TWorkingImage image;
        MakeImage(image, 600, 300, [](int x, int y, uint8_t* bgr) {
            SetBgr(bgr, x >= 100 && x < 500 && y >= 100 && y < 200 ? Black : clWhite);
        });
        image.DpiX = image.DpiY = c.Dpi;
        const std::vector<uint8_t> bytes = SvgBytes(TraceMark(image, TConversionOptions{}));
        const std::string svg(bytes.begin(), bytes.end());
        EXPECT_NE(svg.find(c.Width), std::string::npos) << svg;
        EXPECT_NE(svg.find(c.Height), std::string::npos) << svg;
        EXPECT_NE(svg.find("viewBox=\"0 0 600 300\""), std::string::npos);
        EXPECT_EQ(svg.find("<image"), std::string::npos);
        EXPECT_NE(svg.find("fill=\"#161830\""), std::string::npos) << svg;
        EXPECT_NE(svg.find("d=\"M"), std::string::npos);
    }
}

TEST(SvgBytes, NoInkGivesAnEmptyPicture) {
    TWorkingImage image;
    MakeImage(image, 8, 8, [](int, int, uint8_t* bgr) { SetBgr(bgr, clWhite); });
    const std::vector<uint8_t> bytes = SvgBytes(TraceMark(image, TConversionOptions{}));
    const std::string svg(bytes.begin(), bytes.end());
    EXPECT_EQ(svg.find("<path"), std::string::npos);
    EXPECT_NE(svg.find("</svg>"), std::string::npos);
}

TEST(TraceMark, ALonePixelAndAThinLineKeepTheirInk) {
    // One pixel at (10, 10) and a line one pixel wide along row 20, x 5-34.
    TWorkingImage image;
    MakeImage(image, 40, 30, [](int x, int y, uint8_t* bgr) {
        SetBgr(bgr, (x == 10 && y == 10) || (y == 20 && x >= 5 && x < 35) ? Black : clWhite);
    });
    const TTracedMark mark = TraceMark(image, ReadSettings({"", {{"TraceSpeckle", "0"}}}));
    ASSERT_EQ(mark.Layers.size(), 1u);
    ASSERT_EQ(mark.Layers[0].Outlines.size(), 2u);
    for (const TTraceOutline& outline : mark.Layers[0].Outlines) {
        double minX = 1e9, maxX = -1e9, minY = 1e9, maxY = -1e9;
        for (const TTraceSegment& s : outline.Segments)
            for (const TTracePoint& p : {s.A, s.End}) {
                minX = std::min(minX, p.X), maxX = std::max(maxX, p.X);
                minY = std::min(minY, p.Y), maxY = std::max(maxY, p.Y);
            }
        const bool lone = maxX < 20;
        SCOPED_TRACE(lone ? "pixel" : "line");
        // Around the pixels' centres, within a quarter pixel of their edges.
        EXPECT_NEAR(minX, lone ? 10 : 5, 0.25);
        EXPECT_NEAR(maxX, lone ? 11 : 35, 0.25);
        EXPECT_NEAR(minY, lone ? 10 : 20, 0.25);
        EXPECT_NEAR(maxY, lone ? 11 : 21, 0.25);
    }
    // At the default speckle size the lone pixel is dropped, the line kept.
    EXPECT_EQ(TraceMark(image, TConversionOptions{}).Layers[0].Outlines.size(), 1u);
}

TEST(SvgBytes, CornersAreJoinedStraightAndAxisLinesTakeOneNumber) {
    // Outlines as the tracer gives them: each corner segment goes to its
    // corner and on to the middle of the next side.
    const auto corner = [](double cx, double cy, double ex, double ey) {
        TTraceSegment s;
        s.A = {cx, cy};
        s.End = {ex, ey};
        return s;
    };
    struct Case {
        const char* Name;
        TTraceOutline Outline;
        const char* Path;
    };
    TTraceOutline square{{10, 20}, {}};  // corners (10, 10) (30, 10) (30, 30) (10, 30)
    square.Segments = {corner(10, 10, 20, 10), corner(30, 10, 30, 20), corner(30, 30, 20, 30),
                       corner(10, 30, 10, 20)};
    TTraceOutline slanted{{15, 20}, {}};  // corners (10, 10) (30, 12) (20, 30)
    slanted.Segments = {corner(10, 10, 20, 11), corner(30, 12, 25, 21), corner(20, 30, 15, 20)};
    // A curve between two corners: the middles next to it are its ends.
    TTraceOutline curved = square;
    curved.Segments[1].Curve = true;
    curved.Segments[1].A = {25, 10};
    curved.Segments[1].B = {30, 15};
    const Case cases[] = {
        {"square", square, "M40 40h80v80h-80z"},
        {"slanted", slanted, "M40 40l80 8-40 72z"},
        {"curve", curved, "M40 40h40c20 0 40 20 40 40v40h-80z"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TTracedMark mark;
        mark.Width = mark.Height = 40;
        mark.Layers.push_back({Black, {c.Outline}});
        const std::vector<uint8_t> bytes = SvgBytes(mark);
        const std::string svg(bytes.begin(), bytes.end());
        EXPECT_NE(svg.find(std::string("d=\"") + c.Path + "\""), std::string::npos) << svg;
    }
}

}  // namespace
}  // namespace clarovex
