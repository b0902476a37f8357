// The traced mark against independent renderers: librsvg (rsvg-convert)
// draws the SVG, poppler (pdftoppm) the vector PDF, libxml2 (xmllint) parses
// the SVG, qpdf checks the PDF. The scans come from the scan generator: the
// sample's stamp and signature, the stamp alone (rings and text) and the
// thin-stroke signature alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "app/core/file_names.h"
#include "app/core/pipeline.h"
#include "app/core/settings.h"
#include "app/core/writers/vector_writers.h"
#include "tests/app/fit_support.h"
#include "tests/app/image_files.h"
#include "tests/app/scan_truth.h"
#include "tests/support/test_files.h"

namespace clarovex {
namespace {

using Settings = std::vector<std::pair<std::string, std::string>>;

// Ink where a render or a result is at least half covered, rows top-down.
std::vector<bool> InkMask(const test::TDecodedPng& png) {
    std::vector<bool> mask(static_cast<size_t>(png.Width) * png.Height);
    for (int y = 0; y < png.Height; ++y)
        for (int x = 0; x < png.Width; ++x)
            mask[size_t(y) * png.Width + x] = png.Alpha(x, y) >= 128;
    return mask;
}

// Both masks must have the same length, since b is read at each index of a. 97 pixels set in both
// and 3 in just one give 97 / 100 = 0.97. Two masks without ink give 0 rather than 1, so a blank
// render fails a minimum instead of passing it.
double IntersectionOverUnion(const std::vector<bool>& a, const std::vector<bool>& b) {
    double both = 0, either = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        both += a[i] && b[i];
        either += a[i] || b[i];
    }
    return either > 0 ? both / either : 0;
}

// Pixels on the boundary of the mask (a 4-neighbour on the other side) and
// the share of them a renderer drew partly covered. Stair steps of the
// source's pixels, enlarged by a whole factor, fall on pixel edges and leave
// no pixel partly covered.
double PartlyCoveredShare(const std::vector<uint8_t>& alpha, int width, int height) {
    double boundary = 0, partly = 0;
    // The outermost rows and columns are left out, so all four neighbours of a visited pixel
    // exist.
    for (int y = 1; y + 1 < height; ++y) {
        for (int x = 1; x + 1 < width; ++x) {
            const size_t i = size_t(y) * width + x;
            const bool in = alpha[i] >= 128;
            // A pixel counts when its own side of 128 differs from a neighbour's, so an edge
            // between two pixels counts on its ink side and on its paper side.
            const bool edge = (alpha[i - 1] >= 128) != in || (alpha[i + 1] >= 128) != in ||
                              (alpha[i - width] >= 128) != in || (alpha[i + width] >= 128) != in;
            if (!edge) continue;
            ++boundary;
            // Values up to 8 and from 247 up pass as empty and full, which leaves room for a
            // renderer's rounding. 9 to 246 count as partly covered.
            partly += alpha[i] > 8 && alpha[i] < 247;
        }
    }
    // A picture without an edge gives 0, so a blank render fails a lower bound on the share.
    return boundary > 0 ? partly / boundary : 0;
}

// The scans are made once for the suite and shared through the static directory, and the tests
// only read them. Results go into the same directory, so each test builds its file names on a base
// of its own.
class VectorRender : public testing::Test {
protected:
    // This runs before the first SetUp, so the scans are made even where rsvg-convert is absent
    // and the tests are then skipped.
    static void SetUpTestSuite() {
        dir_ = std::make_unique<test::TTempDir>();
        for (const char* marks : {"both", "stamp", "signature"}) {
            test::MakeScan(dir_->File(std::string(marks) + ".jpg"), {"--crop", "--marks", marks});
        }
    }
    // The directory object is destroyed when the suite ends, not with the other static objects at
    // program exit.
    static void TearDownTestSuite() { dir_.reset(); }

    void SetUp() override {
        rsvg_ = test::FindTool("rsvg-convert");
        if (rsvg_.empty()) GTEST_SKIP() << "rsvg-convert (librsvg2-bin) is needed to render SVG";
    }

    // The name must be one of the three that SetUpTestSuite made: both, stamp or signature.
    static std::string Scan(const char* marks) { return dir_->File(std::string(marks) + ".jpg"); }

    // Converts the scan with the settings into `output`; returns its bytes.
    static std::vector<uint8_t> Convert(const std::string& source, const Settings& settings,
                                        const std::string& output) {
        const TConversionOptions options = ReadSettings({"", settings});
        const TSourceFormat* format = FindSourceFormat(UpperExtension(source), TLoadMode::lmBatch);
        // An exception from the conversion passes through to the caller, and
        // MaxBytesAppliesToTheSvg relies on that. After a conversion that succeeds, the bytes are
        // read back from disk, so the tests judge the file as written.
        ConvertFile(source, *format, options, output);
        return test::ReadFileBytes(output);
    }

    // The SVG drawn by librsvg at width x height pixels.
    test::TDecodedPng RenderSvg(const std::string& svg, int width, int height) {
        // The suffix is added to the whole name: iou-both.svg renders to iou-both.svg.png and
        // leaves the raster result iou-both.png alone.
        const std::string png = svg + ".png";
        const test::TProgramResult run = test::RunProgram(
            {rsvg_, "-w", std::to_string(width), "-h", std::to_string(height), "-o", png, svg},
            dir_->Path());
        // The fatal ASSERT forms work only in functions returning void, so a failed run is
        // recorded here and the decoding is still tried.
        EXPECT_EQ(run.ExitStatus, 0) << run.Stderr;
        return test::DecodePngWithLibpng(test::ReadFileBytes(png));
    }

    static std::unique_ptr<test::TTempDir> dir_;
    std::string rsvg_;
};

// The static member needs this one definition outside the class. It stays null until
// SetUpTestSuite fills it.
std::unique_ptr<test::TTempDir> VectorRender::dir_;

TEST_F(VectorRender, RenderedOutlinesCoverTheRasterMark) {
    struct Case {
        const char* Marks;
        double MinimumIoU;
    };
    // The signature's strokes are two to three pixels wide, so nearly every
    // one of its pixels lies on an edge where raster and outline may differ.
    const Case cases[] = {{"both", 0.97}, {"stamp", 0.97}, {"signature", 0.97}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Marks);
        const std::string base = dir_->File(std::string("iou-") + c.Marks);
        // Without settings the conversion gives the raster PNG. It is the reference here and also
        // sets the size at which the SVG is drawn, so an index means the same place in both masks.
        const test::TDecodedPng raster =
            test::DecodePngWithLibpng(Convert(Scan(c.Marks), {}, base + ".png"));
        Convert(Scan(c.Marks), {{"Format", "svg"}}, base + ".svg");
        const test::TDecodedPng drawn = RenderSvg(base + ".svg", raster.Width, raster.Height);
        // The sizes are fatal checks because the overlap below needs masks of equal length.
        ASSERT_EQ(drawn.Width, raster.Width);
        ASSERT_EQ(drawn.Height, raster.Height);
        const double iou = IntersectionOverUnion(InkMask(raster), InkMask(drawn));
        EXPECT_GE(iou, c.MinimumIoU);
        // The value goes into the test report even on success, so a slow drift towards the minimum
        // can be seen before the test fails.
        RecordProperty(std::string("iou_") + c.Marks, std::to_string(iou));
    }
}

TEST_F(VectorRender, EdgesStaySmoothAtFourTimesTheSize) {
    const std::string base = dir_->File("smooth");
    const test::TDecodedPng raster =
        test::DecodePngWithLibpng(Convert(Scan("both"), {}, base + ".png"));
    for (const char* smooth : {"0", "1"}) {
        SCOPED_TRACE(smooth);
        Convert(Scan("both"), {{"Format", "svg"}, {"TraceSmooth", smooth}}, base + ".svg");
        const test::TDecodedPng drawn =
            RenderSvg(base + ".svg", 4 * raster.Width, 4 * raster.Height);
        std::vector<uint8_t> alpha(size_t(drawn.Width) * drawn.Height);
        // Rgba holds four bytes per pixel with the alpha last, so pixel 2 has its alpha at byte
        // 11.
        for (size_t i = 0; i < alpha.size(); ++i) alpha[i] = drawn.Rgba[i * 4 + 3];
        // Antialiasing leaves partly covered pixels wherever an outline runs slanted or curved
        // across the pixel grid. An SVG that merely followed the source's pixel steps would come
        // out near 0.
        EXPECT_GT(PartlyCoveredShare(alpha, drawn.Width, drawn.Height), 0.3);
    }
    // The measure itself: the raster enlarged pixel by pixel has stair steps only.
    const int w = 4 * raster.Width, h = 4 * raster.Height;
    std::vector<uint8_t> enlarged(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) enlarged[size_t(y) * w + x] = raster.Alpha(x / 4, y / 4);
    // Exactly 0 also needs the raster itself to be hard-edged: a source pixel of middling alpha on
    // an edge would be enlarged to a 4 x 4 block and counted.
    EXPECT_EQ(PartlyCoveredShare(enlarged, w, h), 0);
}

TEST_F(VectorRender, SvgParsesAsXmlAndIsAQuarterOfTheIndexedPng) {
    const std::string xmllint = test::FindTool("xmllint");
    if (xmllint.empty()) GTEST_SKIP() << "xmllint (libxml2-utils) is needed to parse the SVG";
    const std::string base = dir_->File("size");
    const std::vector<uint8_t> indexed = Convert(Scan("both"), {{"Format", "png8"}}, base + ".png");
    const Settings variants[] = {
        {{"Format", "svg"}},
        {{"Format", "svg"}, {"VectorColors", "auto"}, {"TraceSmooth", "1"}},
        {{"Format", "svg"}, {"Edges", "soft"}, {"Crop", "1"}},
    };
    for (const Settings& s : variants) {
        SCOPED_TRACE(testing::PrintToString(s));
        // Each variant overwrites the same size.svg, so it has to be parsed before the next one is
        // converted.
        const std::vector<uint8_t> svg = Convert(Scan("both"), s, base + ".svg");
        const test::TProgramResult parse =
            test::RunProgram({xmllint, "--noout", base + ".svg"}, dir_->Path());
        EXPECT_EQ(parse.ExitStatus, 0) << parse.Stderr;
        const std::string text(svg.begin(), svg.end());
        EXPECT_EQ(text.find("<image"), std::string::npos);
        EXPECT_NE(text.find("mm\" height=\""), std::string::npos);
        EXPECT_NE(text.find("<path fill=\"#"), std::string::npos);
        // Only the plain SVG is held to the size limit. The test compares addresses, which works
        // because the loop variable is a reference; a copy would never match.
        if (&s == &variants[0]) {
            EXPECT_LE(svg.size() * 4, indexed.size());
        }
    }
}

TEST_F(VectorRender, AutomaticColoursFindTheStampAndTheSignatureInk) {
    const std::string base = dir_->File("colours");
    const std::vector<uint8_t> svg =
        Convert(Scan("both"), {{"Format", "svg"}, {"VectorColors", "auto"}}, base + ".svg");
    const std::string text(svg.begin(), svg.end());
    std::vector<TColor> fills;
    for (size_t at = text.find("fill=\"#"); at != std::string::npos;
         at = text.find("fill=\"#", at + 1)) {
        // The searched text is seven characters long, so the six hex digits start at at + 7. For
        // 1e3cc8 the shifts and the cuts to a byte give red 1E, green 3C and blue C8.
        const unsigned long rgb = std::stoul(text.substr(at + 7, 6), nullptr, 16);
        fills.push_back(RGB(uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb)));
    }
    ASSERT_EQ(fills.size(), 2u) << text.substr(0, 400);
    // The inks as scanned: each mark alone, decoded by libjpeg, its mean
    // colour over the pixels the generator's ground truth says it covers at
    // least half.
    for (const char* marks : {"stamp", "signature"}) {
        SCOPED_TRACE(marks);
        const std::string file = dir_->File(std::string("truth-") + marks + ".jpg");
        // The scan is made again because the coverage comes only as the return value of MakeScan,
        // which SetUpTestSuite does not keep.
        const test::TScan truth = test::MakeScan(file, {"--crop", "--marks", marks});
        const test::TImageRGB scanned = test::DecodeJpeg(test::ReadFileBytes(file));
        // One index serves both arrays below, so they must match pixel for pixel.
        ASSERT_EQ(scanned.Pixels.size(), truth.Coverage.size());
        double sum[3] = {0, 0, 0}, count = 0;
        for (size_t i = 0; i < truth.Coverage.size(); ++i) {
            if (truth.Coverage[i] < 0.5f) continue;
            sum[0] += GetRValue(scanned.Pixels[i]);
            sum[1] += GetGValue(scanned.Pixels[i]);
            sum[2] += GetBValue(scanned.Pixels[i]);
            ++count;
        }
        // This keeps the divisions by count valid and makes sure that the mean rests on a real
        // area of ink.
        ASSERT_GT(count, 1000);
        double nearest = 1e9;
        for (TColor f : fills) {
            const double dr = GetRValue(f) - sum[0] / count, dg = GetGValue(f) - sum[1] / count,
                         db = GetBValue(f) - sum[2] / count;
            nearest = std::min(nearest, std::sqrt(dr * dr + dg * dg + db * db));
        }
        EXPECT_LE(nearest, 16) << "no path near the mark's ink";
    }
}

TEST_F(VectorRender, RecolouringTracesThePrintColourAsAPathOfItsOwn) {
    const std::string base = dir_->File("print");
    const std::vector<uint8_t> svg =
        Convert(Scan("both"), {{"Format", "svg"}, {"Stamp", "1"}, {"StampColor", "$00C83C1E"}},
                base + ".svg");
    const std::string text(svg.begin(), svg.end());
    // $00C83C1E is blue C8, green 3C, red 1E: #1e3cc8, drawn first.
    const size_t print = text.find("<path fill=\"#1e3cc8\"");
    // This has to be fatal: npos + 1 wraps to 0, so the next search would start at the beginning
    // and could find any path.
    ASSERT_NE(print, std::string::npos) << text.substr(0, 400);
    EXPECT_NE(text.find("<path fill=", print + 1), std::string::npos) << "no path for the rest";
}

TEST_F(VectorRender, VectorPdfPassesQpdfAndRendersAsTheSvg) {
    const std::string qpdf = test::FindTool("qpdf"), pdftoppm = test::FindTool("pdftoppm");
    if (qpdf.empty() || pdftoppm.empty())
        GTEST_SKIP() << "qpdf and pdftoppm (poppler-utils) are needed to check PDF files";
    const std::string base = dir_->File("vector");
    Convert(Scan("both"), {{"Format", "svg"}}, base + ".svg");
    const std::vector<uint8_t> pdf =
        Convert(Scan("both"), {{"Format", "pdf"}, {"Vector", "1"}}, base + ".pdf");
    const std::string text(pdf.begin(), pdf.end());
    // The mark has to be drawn as paths, so the file may hold no image object.
    EXPECT_EQ(text.find("/Image"), std::string::npos);
    // 1200 x 900 pixels at 300 dpi: 288 x 216 points.
    EXPECT_NE(text.find("/MediaBox [0 0 288 216]"), std::string::npos);
    // qpdf exits with 0 only when it has neither errors nor warnings.
    const test::TProgramResult check =
        test::RunProgram({qpdf, "--check", base + ".pdf"}, dir_->Path());
    EXPECT_EQ(check.ExitStatus, 0) << check.Stdout << check.Stderr;

    // With -singlefile the output name gets no page number, just .png. 288 points at 300 dpi are
    // 288 / 72 * 300 = 1200 pixels.
    const test::TProgramResult run = test::RunProgram(
        {pdftoppm, "-png", "-singlefile", "-r", "300", base + ".pdf", base + "-page"},
        dir_->Path());
    ASSERT_EQ(run.ExitStatus, 0) << run.Stderr;
    const test::TDecodedPng page =
        test::DecodePngWithLibpng(test::ReadFileBytes(base + "-page.png"));
    ASSERT_EQ(page.Width, 1200);
    ASSERT_EQ(page.Height, 900);
    const test::TDecodedPng drawn = RenderSvg(base + ".svg", page.Width, page.Height);
    const std::vector<bool> svgInk = InkMask(drawn);
    // The page is ink where it is darker than halfway between white and the ink's colour.
    size_t first = 0;
    while (first < svgInk.size() && drawn.Rgba[first * 4 + 3] < 255) ++first;
    // The ink's colour is taken from the first fully opaque pixel of the SVG render; without one,
    // the index would lie past the end.
    ASSERT_LT(first, svgInk.size());
    const auto luma = [](const uint8_t* p) { return 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2]; };
    // For an ink of luma 55 this is (255 + 55) / 2 = 155, the value of a pixel half covered by
    // that ink on white. The PDF's threshold thus matches the alpha of 128 in InkMask.
    const double halfway = (255 + luma(&drawn.Rgba[first * 4])) / 2;
    int differ = 0, awayFromEdges = 0, inkPixels = 0;
    for (int y = 0; y < page.Height; ++y) {
        for (int x = 0; x < page.Width; ++x) {
            const size_t i = size_t(y) * page.Width + x;
            const bool pdfInk = luma(&page.Rgba[i * 4]) < halfway;
            inkPixels += svgInk[i];
            if (pdfInk == svgInk[i]) continue;
            ++differ;
            // A disagreement is excused only if one of the up to eight neighbours lies on the
            // other side in the SVG mask, as two renderers may round an edge pixel differently. A
            // missing shape or a shift of several pixels leaves disagreements deeper inside ink or
            // paper.
            bool nearEdge = false;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    if (nx >= 0 && ny >= 0 && nx < page.Width && ny < page.Height &&
                        svgInk[size_t(ny) * page.Width + nx] != svgInk[i])
                        nearEdge = true;
                }
            awayFromEdges += !nearEdge;
        }
    }
    EXPECT_EQ(awayFromEdges, 0);
    // Fewer than one pixel per fifty of ink may differ: with 20000 ink pixels, at most 399. The
    // check after it rules out a nearly blank drawing.
    EXPECT_LT(differ, inkPixels / 50);
    EXPECT_GT(inkPixels, 10000);
}

TEST_F(VectorRender, MaxBytesAppliesToTheSvg) {
    const std::string base = dir_->File("budget");
    const std::vector<uint8_t> full = Convert(Scan("both"), {{"Format", "svg"}}, base + ".svg");
    // The budget is 80 percent of the unrestricted size, in whole bytes: 10001 bytes give 80008 /
    // 10 = 8000.
    const std::string budget = std::to_string(full.size() * 8 / 10);
    const std::vector<uint8_t> fitted =
        Convert(Scan("both"), {{"Format", "svg"}, {"MaxBytes", budget}}, base + "-fit.svg");
    EXPECT_LE(fitted.size(), full.size() * 8 / 10);
    const std::string text(fitted.begin(), fitted.end());
    // Fewer pixels, the same physical size.
    EXPECT_NE(text.find("width=\"101.6mm\" height=\"76.2mm\""), std::string::npos)
        << text.substr(0, 300);
    // The viewBox counts pixels, so a changed one shows that the mark was traced from a smaller
    // image.
    EXPECT_EQ(text.find("viewBox=\"0 0 1200 900\""), std::string::npos);

    const std::string refused = base + "-small.svg";
    // The refused conversion gets a file name not used before, so a file found there afterwards
    // could only come from this call.
    EXPECT_THROW(Convert(Scan("both"), {{"Format", "svg"}, {"MaxBytes", "100"}}, refused),
                 EConversionError);
    EXPECT_FALSE(test::FileExists(refused));
}

TEST_F(VectorRender, DrawnForTheScreenAsLibrsvgDrawsTheSvg) {
    const std::string source = Scan("both");
    const TConversionOptions options =
        ReadSettings({"", {{"Format", "svg"}, {"VectorColors", "2"}}});
    const TSourceFormat* format = FindSourceFormat(UpperExtension(source), TLoadMode::lmBatch);
    TWorkingImage image;
    // The steps are run one by one instead of through Convert because the traced mark itself is
    // needed: DrawTraced and SvgBytes both get the same one, so differences come from the drawing
    // alone. Each step works on what the one before left in image.
    LoadSource(source, *format, options, image);
    RunStages(image, options);
    const TTracedMark mark = TraceMark(image, options);
    ASSERT_EQ(mark.Layers.size(), 2u);
    const std::string svg = dir_->File("drawn.svg");
    test::WriteFileBytes(svg, SvgBytes(mark));
    // The window's scales: smaller than the mark, its size, larger.
    for (const double scale : {0.25, 1.0, 2.0}) {
        SCOPED_TRACE(scale);
        // Fractions are cut off, and both renderers get the same whole numbers. A mark of 1200 x
        // 900 is drawn at 300 x 225, 1200 x 900 and 2400 x 1800.
        const int w = static_cast<int>(mark.Width * scale),
                  h = static_cast<int>(mark.Height * scale);
        TWorkingImage drawn;
        DrawTraced(mark, w, h, drawn);
        const test::TDecodedPng reference = RenderSvg(svg, w, h);
        // The sizes are checked first because the loops index the drawn alpha by w and h.
        ASSERT_EQ(drawn.Bitmap.Width(), w);
        ASSERT_EQ(drawn.Alpha.size(), size_t(w) * h);
        // Over the pixels either covers: the paper around the mark would hide any error.
        double alphaError = 0, covered = 0, colourError = 0, solid = 0;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const uint8_t a = drawn.Alpha[size_t(y) * w + x], ra = reference.Alpha(x, y);
                if (a == 0 && ra == 0) continue;
                alphaError += std::abs(a - ra);
                ++covered;
                // A partly covered pixel counts for the alpha error only, since its stored colour
                // may be rounded differently by each renderer.
                if (a < 255 || ra < 255) continue;
                // Where both are solid the colours agree.
                const TColor c = test::PixelOf(drawn, x, y), r = reference.Color(x, y);
                colourError += std::abs(GetRValue(c) - GetRValue(r)) +
                               std::abs(GetGValue(c) - GetGValue(r)) +
                               std::abs(GetBValue(c) - GetBValue(r));
                ++solid;
            }
        }
        // This also guards both divisions: every solid pixel has been counted as covered too.
        ASSERT_GT(solid, 100);
        EXPECT_LT(alphaError / covered, 4.0);
        // The error sums three channels, so the bound amounts to an average of less than one level
        // per channel.
        EXPECT_LT(colourError / solid, 3.0);
    }
}

}  // namespace
}  // namespace clarovex
