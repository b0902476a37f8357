// What the command line learns of a source before converting it: the size of
// its largest page read from the header alone, for every source format, held
// against what the readers decode; headers it cannot read leave the file
// size's estimate; and on the command line, the estimate of a small fax page
// keeps parallel jobs within a memory limit.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/cli/image_probe.h"
#include "app/core/file_names.h"
#include "app/core/pipeline.h"
#include "platform/colors.h"
#include "platform/pdf.h"
#include "tests/app/source_recipes.h"
#include "tests/cli/cli_fixture.h"

namespace clarovex {
namespace {

namespace fs = std::filesystem;

// The pages as the readers decode them: their number and the largest one.
struct TDecoded {
    int Pages = 0;
    int Width = 0, Height = 0;
};

TDecoded DecodeEveryPage(const std::string& path) {
    const TSourceFormat* format = FindSourceFormat(UpperExtension(path), TLoadMode::lmBatch);
    if (format == nullptr) return {};
    TDecoded decoded;
    decoded.Pages = SourcePageCount(path, *format);
    for (int page = 0; page < decoded.Pages; ++page) {
        TWorkingImage image;
        if (decoded.Pages == 1)
            LoadSource(path, *format, TConversionOptions{}, image);
        else
            LoadSourcePage(path, *format, TConversionOptions{}, page, image);
        const int w = image.Bitmap.Width(), h = image.Bitmap.Height();
        if (int64_t{w} * h > int64_t{decoded.Width} * decoded.Height)
            decoded.Width = w, decoded.Height = h;
    }
    return decoded;
}

class SourceProbe : public test::TRecipeTest {
protected:
    void SetUp() override {
        if (!test::HaveTools({"pngtopam", "pnmtopng", "ppmtopgm", "pgmtopbm", "pamdepth",
                              "pnmtoplainpnm", "pamtotiff", "tiffcp", "cwebp", "heif-enc",
                              "img2pdf", "qpdf", "python3"}))
            GTEST_SKIP() << "netpbm, libtiff's, libwebp's or libheif's tools, img2pdf or qpdf "
                            "is not installed";
        // Three sizes, so that the largest page is told from the first and the last.
        test::WritePicturePng(File("small.png"), 29, 17, false);
        test::WritePicturePng(File("large.png"), 53, 41, false);
        test::WritePicturePng(File("alpha.png"), 40, 24, true);
        test::WritePicturePng(File("even.png"), 40, 24, false);
        ASSERT_TRUE(
            Recipe("pngtopam small.png > colour.ppm && pngtopam large.png > large.ppm &&"
                   " pnmtoplainpnm colour.ppm > plain.ppm && pngtopam -alphapam alpha.png >"
                   " alpha.pam && ppmtopgm large.ppm | pamdepth 65535 > deep.pgm &&"
                   " ppmtopgm colour.ppm | pgmtopbm -threshold > bits.pbm &&"
                   " ppmtopgm large.ppm | pgmtopbm -threshold > large.pbm"));
    }
};

TEST_F(SourceProbe, EveryFormatIsSizedAsItsReaderDecodesIt) {
    // A PGM whose header runs past the first block of bytes in comments.
    std::string comments = "P5\n";
    for (int i = 0; i < 200; ++i)
        comments += "# a scanner's note, line " + std::to_string(i) + "\n";
    comments += "31 7\n255\n" + std::string(31 * 7, '\x80');
    test::WriteFileText(File("comments.pgm"), comments);
    // A page without images is rendered at the default resolution.
    test::WriteFileText(File("blank.pdf"), test::HandMadePdf(200, 100, "0 0 1 rg 10 10 40 40 re f",
                                                             "", {}, "/Rotate 90"));
    const std::string rotate = "python3 '" CLAROVEX_HEIF_ROTATE "' ";
    ASSERT_TRUE(Recipe(
        // TIFF: fax, tiled, and pages of three sizes, the largest in the middle.
        "pamtotiff -g4 large.pbm > g4.tif && tiffcp -c lzw -t -w 16 -l 16 g4.tif tiled.tif &&"
        " pamtotiff -truecolor colour.ppm > small.tif && pamtotiff -truecolor large.ppm >"
        " large.tif && pamtotiff bits.pbm > bits.tif && tiffcp small.tif large.tif bits.tif"
        " pages.tif &&"
        // WebP: lossless (VP8L), lossy (VP8), lossy with alpha (VP8X).
        " cwebp -quiet -lossless large.png -o lossless.webp && cwebp -quiet -q 80 small.png -o"
        " lossy.webp && cwebp -quiet -q 60 -alpha_q 50 alpha.png -o alpha.webp &&"
        // HEIF: the primary image only (the first given), turned by its transform.
        " heif-enc -q 90 even.png -o photo.heic && heif-enc -A -q 90 even.png -o photo.avif &&"
        " heif-enc -q 90 even.png large.png -o two.heic && " +
        rotate +
        "photo.heic turned.heic 1 &&"
        // PDF: scanned pages at their images' resolutions, and a turned page
        // without images between them.
        " img2pdf --imgsize 150dpi small.png -o small.pdf && img2pdf --imgsize 600dpi"
        " large.png -o large.pdf && qpdf --empty --pages small.pdf blank.pdf large.pdf --"
        " pages.pdf"));
    struct TCase {
        const char* Source;
        TImageKind Kind;
    };
    const TCase cases[] = {
        {"colour.ppm", TImageKind::ikPnm},  {"plain.ppm", TImageKind::ikPnm},
        {"alpha.pam", TImageKind::ikPnm},   {"deep.pgm", TImageKind::ikPnm},
        {"bits.pbm", TImageKind::ikPnm},    {"comments.pgm", TImageKind::ikPnm},
        {"g4.tif", TImageKind::ikTiff},     {"tiled.tif", TImageKind::ikTiff},
        {"pages.tif", TImageKind::ikTiff},  {"lossless.webp", TImageKind::ikWebp},
        {"lossy.webp", TImageKind::ikWebp}, {"alpha.webp", TImageKind::ikWebp},
        {"photo.heic", TImageKind::ikHeif}, {"photo.avif", TImageKind::ikHeif},
        {"two.heic", TImageKind::ikHeif},   {"turned.heic", TImageKind::ikHeif},
        {"large.pdf", TImageKind::ikPdf},   {"blank.pdf", TImageKind::ikPdf},
        {"pages.pdf", TImageKind::ikPdf},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Source);
        const TDecoded decoded = DecodeEveryPage(File(c.Source));
        ASSERT_GT(decoded.Pages, 0);
        TImageSize size;
        ASSERT_TRUE(ProbeImageSize(File(c.Source), size));
        EXPECT_EQ(size.Kind, c.Kind);
        EXPECT_EQ(size.Pages, decoded.Pages);
        EXPECT_EQ(size.Width, decoded.Width);
        EXPECT_EQ(size.Height, decoded.Height);
        // The estimate follows the pixels, at least what a conversion was
        // measured to take of them, whatever the file's size.
        EXPECT_GE(EstimateSource(File(c.Source)).PeakBytes,
                  static_cast<uint64_t>(decoded.Width) * static_cast<uint64_t>(decoded.Height) * 6 +
                      fs::file_size(File(c.Source)));
    }
    // The cases the table stands for: several pages, a turned one, a
    // primary image smaller than the other one.
    const TDecoded pages = DecodeEveryPage(File("pages.tif"));
    EXPECT_EQ(pages.Pages, 3);
    EXPECT_EQ(pages.Width, 53);
    EXPECT_EQ(DecodeEveryPage(File("pages.pdf")).Width, 417);
    EXPECT_EQ(DecodeEveryPage(File("turned.heic")).Width, 24);
    EXPECT_EQ(DecodeEveryPage(File("two.heic")).Width, 40);
}

TEST_F(SourceProbe, HeadersItCannotReadLeaveTheFileSizesEstimate) {
    ASSERT_TRUE(
        Recipe("pamtotiff bits.pbm > one.tif && tiffcp $(for i in $(seq 1001); do echo one.tif;"
               " done) many.tif && cwebp -quiet -lossless small.png -o whole.webp &&"
               " heif-enc -q 90 even.png -o whole.heic && img2pdf small.png -o one.pdf &&"
               " qpdf --empty --pages $(for i in $(seq 1001); do echo one.pdf; done) --"
               " many.pdf"));
    const std::vector<uint8_t> webp = test::ReadFileBytes(File("whole.webp"));
    const std::vector<uint8_t> heic = test::ReadFileBytes(File("whole.heic"));
    ASSERT_GT(heic.size(), 200u);
    test::WriteFileBytes(File("cut.webp"), {webp.begin(), webp.begin() + 24});
    test::WriteFileBytes(File("cut.heic"), {heic.begin(), heic.begin() + 100});
    test::WriteFileText(File("cut.ppm"), "P6\n29 ");
    test::WriteFileText(File("over.pgm"), "P5 29 17 99999999999\n");
    // The first directory lies past the end of the file.
    test::WriteFileText(File("lost.tif"), std::string("II*\0\xff\xff\0\0", 8) + "padding");
    test::WriteFileText(File("garbage.pdf"), "%PDF-1.4\nnothing a reader can use\n");
    const char* const sources[] = {"cut.webp", "cut.heic", "cut.ppm", "over.pgm", "lost.tif",
                                   "garbage.pdf",
                                   // More pages than the readers take.
                                   "many.tif", "many.pdf"};
    for (const char* source : sources) {
        SCOPED_TRACE(source);
        TImageSize size;
        EXPECT_FALSE(ProbeImageSize(File(source), size));
        // As a file of the same size that no reader knows.
        test::WriteFileBytes(File("unknown.dat"),
                             std::vector<uint8_t>(fs::file_size(File(source)), 'x'));
        EXPECT_EQ(EstimateSource(File(source)).PeakBytes,
                  EstimateSource(File("unknown.dat")).PeakBytes);
    }
}

// The listing of a PDF's images stops when its time is spent: the pages
// left are taken at the default resolution (none was found before).
TEST_F(SourceProbe, APdfsListingOfImagesIsBoundedInTime) {
    // A 1-inch page covered by a 600 x 600 grey image.
    const std::string image = "q 72 0 0 72 0 0 cm BI /W 600 /H 600 /CS /G /BPC 8 ID " +
                              std::string(600 * 600, '\x40') + " EI Q\n";
    test::WriteFileText(File("dense.pdf"), test::HandMadePdf(72, 72, image));
    const TDecoded decoded = DecodeEveryPage(File("dense.pdf"));
    EXPECT_EQ(decoded.Width, 600);
    const int fd = open(File("dense.pdf").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const TSourceProbe listed = ProbePdfFile(fd);
    const TSourceProbe spent = ProbePdfFile(fd, 0);
    close(fd);
    EXPECT_EQ(listed.Width, decoded.Width);
    EXPECT_EQ(listed.Height, decoded.Height);
    EXPECT_EQ(spent.Width, DefaultPdfDpi);
    EXPECT_EQ(spent.Height, DefaultPdfDpi);
    EXPECT_EQ(spent.Pages, 1);
}

class ProbedJobs : public test::TCommandLineTest {};

// A fax page (1 bit, G4) is a few kilobytes for millions of pixels: counted
// by its size, every job would start at once under a limit that holds one.
TEST_F(ProbedJobs, AFaxPagesEstimateMakesTheJobsWaitForRoom) {
    if (test::UnderAddressSanitizer)
        GTEST_SKIP() << "the sanitizer's shadow memory needs more address space than the limit";
    if (!test::HaveTools({"pamtotiff", "pbmmake"})) GTEST_SKIP() << "netpbm is not installed";
    // An A4 page at 300 dpi, white with a black band across it.
    constexpr int Width = 2480, Height = 3508;
    std::string pbm = "P4\n" + std::to_string(Width) + " " + std::to_string(Height) + "\n";
    for (int y = 0; y < Height; ++y) {
        const bool band = y >= 1000 && y < 1100;
        pbm += std::string(Width / 8, band ? '\xff' : '\0');
    }
    WriteText("page.pbm", pbm);
    fs::create_directories(Path("in"));
    fs::create_directories(Path("huge"));
    ASSERT_EQ(test::RunProgram({"/bin/sh", "-c",
                                "pamtotiff -g4 page.pbm > in/p0.tif && pbmmake -white 10000 10000"
                                " | pamtotiff -g4 > huge/huge.tif"},
                               dir_.Path())
                  .ExitStatus,
              0);
    ASSERT_LT(fs::file_size(Path("in/p0.tif")), 100000u);
    for (int i = 1; i < 4; ++i)
        fs::copy_file(Path("in/p0.tif"), Path("in/p" + std::to_string(i) + ".tif"));

    test::TRunSetup setup = Setup({"-j", "4", "--keep-greys", "in", "huge/huge.tif"});
    setup.Limits[RLIMIT_AS] = uint64_t{200} << 20;
    const test::TProgramResult run = test::Run(setup);
    EXPECT_EQ(run.ExitStatus, 1) << run.Stderr;
    EXPECT_EQ(run.Stderr.find("Out of memory"), std::string::npos) << run.Stderr;
    EXPECT_EQ(run.Stderr.find("cannot be loaded"), std::string::npos) << run.Stderr;
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(test::FileExists(Path("in/p" + std::to_string(i) + "_TR.PNG"))) << i;
    // A 10000 x 10000 page of 20 kilobytes fails at once by its pixels.
    const std::string refusal =
        "clarovex: huge/huge.tif: Not enough memory: converting it needs about ";
    const size_t at = run.Stderr.find(refusal);
    ASSERT_NE(at, std::string::npos) << run.Stderr;
    const unsigned long megabytes = std::stoul(run.Stderr.substr(at + refusal.size()));
    EXPECT_GE(megabytes, 10000ul * 10000ul * 6 / (1 << 20));
    EXPECT_FALSE(test::FileExists(Path("huge/huge_TR.PNG")));
}

// The dynamic loader's own account of the files it loads (LD_DEBUG) shows
// the formats module loaded for a TIFF source alone: JPEG, BMP, PNG and PNM
// sources are sized and converted without it.
TEST_F(ProbedJobs, OnlySourcesThatNeedTheFormatsModuleLoadIt) {
    if (!test::HaveTools({"pamtotiff"})) GTEST_SKIP() << "netpbm is not installed";
    const test::TImageRGB scan = test::ScanImage(40, 30, 7);
    for (const char* name : {"in/a.jpg", "in/b.bmp", "in/c.png"}) Write(name, scan);
    std::string ppm = "P6\n40 30\n255\n";
    for (const TColor pixel : scan.Pixels)
        ppm += {static_cast<char>(GetRValue(pixel)), static_cast<char>(GetGValue(pixel)),
                static_cast<char>(GetBValue(pixel))};
    WriteText("in/d.ppm", ppm);
    fs::create_directories(Path("tiff"));
    ASSERT_EQ(test::RunProgram({"/bin/sh", "-c", "pamtotiff in/d.ppm > tiff/e.tif"}, dir_.Path())
                  .ExitStatus,
              0);
    struct TCase {
        const char* Folder;
        bool Loaded;
    };
    for (const TCase& c : {TCase{"in", false}, TCase{"tiff", true}}) {
        SCOPED_TRACE(c.Folder);
        const test::TProgramResult run =
            Run({"-q", "-j", "2", "-o", "out", c.Folder}, {{"LD_DEBUG", "files"}});
        EXPECT_EQ(run.ExitStatus, 0);
        EXPECT_EQ(run.Stderr.find("clarovex_formats.so") != std::string::npos, c.Loaded);
    }
    EXPECT_TRUE(test::FileExists(Path("out/d_TR.PNG")));
    EXPECT_TRUE(test::FileExists(Path("out/e_TR.PNG")));
}

}  // namespace
}  // namespace clarovex
