// PDF sources: scanned pages made by recipe with img2pdf (each picture one
// image on its page) load into the working bitmap the PNG of the same
// picture gives, at the image's resolution, which becomes the density; a page
// without images renders at 300 dpi; the largest image decides; the bounds
// (pages, pixels, time) refuse with their messages. Pages written by hand
// here carry a cross-reference table of their own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/core/pipeline.h"
#include "platform/bitmap.h"
#include "platform/exceptions.h"
#include "platform/pdf.h"
#include "tests/app/source_recipes.h"
#include "tests/support/test_files.h"

namespace clarovex {
namespace {

using test::HandMadePdf;
using test::LoadAsFrontEndsDo;
using test::SamePixels;

// An 8-bit grey inline image of w x h samples drawn into the box.
std::string InlineImage(int w, int h, double x, double y, double boxWidth, double boxHeight,
                        uint8_t grey) {
    return "q " + std::to_string(boxWidth) + " 0 0 " + std::to_string(boxHeight) + " " +
           std::to_string(x) + " " + std::to_string(y) + " cm BI /W " + std::to_string(w) + " /H " +
           std::to_string(h) + " /CS /G /BPC 8 ID " +
           std::string(static_cast<size_t>(w * h), static_cast<char>(grey)) + " EI Q\n";
}

class PdfSource : public test::TRecipeTest {
protected:
    void SetUp() override {
        if (!test::HaveTools(
                {"img2pdf", "qpdf", "pngtopam", "pnmtopng", "ppmtopgm", "pgmtopbm", "pamflip"}))
            GTEST_SKIP() << "img2pdf, qpdf or netpbm is not installed";
        // img2pdf would keep the alpha channel libpng writes as a soft mask: the
        // sources are made from netpbm's PNG without it.
        test::WritePicturePng(File("picture.png"), 120, 80, false);
        ASSERT_TRUE(
            Recipe("pngtopam picture.png > colour.ppm && pnmtopng colour.ppm > rgb.png &&"
                   " ppmtopgm colour.ppm > grey.pgm &&"
                   " pnmtopng grey.pgm > grey.png && pgmtopbm -threshold grey.pgm > bits.pbm &&"
                   " pnmtopng bits.pbm > bits.png"));
    }

    void Write(const std::string& name, const std::string& text) {
        test::WriteFileText(File(name), text);
    }

    // Renders page 1 as the reader does, with a budget.
    void Read(const std::string& name, TBitmap& bitmap, TPdfPageInfo& info,
              double seconds = PdfRenderSeconds) {
        const std::vector<uint8_t> bytes = test::ReadFileBytes(File(name));
        ReadPdfPage(bytes.data(), bytes.size(), 0, bitmap, &info, seconds);
    }
};

TEST_F(PdfSource, ScannedPagesLoadAsThePngOfTheSamePicture) {
    // img2pdf keeps PNG rows losslessly (Flate) and a JPEG as it is (DCT).
    ASSERT_TRUE(Recipe(
        "img2pdf --imgsize 150dpi rgb.png -o rgb.pdf && img2pdf grey.png -o grey.pdf &&"
        " img2pdf --imgsize 600dpi bits.png -o bits.pdf && pnmtojpeg -quality 90 colour.ppm >"
        " photo.jpg && img2pdf --imgsize 200dpi photo.jpg -o photo.pdf"));
    struct TCase {
        const char* Pdf;
        const char* Same;  // the same picture, read as every front end reads it
        int Tolerance;
        double Dpi;  // the image's resolution, and so the page's density
    };
    const TCase cases[] = {
        {"rgb.pdf", "rgb.png", 0, 150},
        // img2pdf's default for a picture without a density.
        {"grey.pdf", "grey.png", 0, 96},
        {"bits.pdf", "bits.png", 0, 600},
        // Poppler's and libjpeg's decoding of the same DCT data.
        {"photo.pdf", "photo.jpg", 2, 200},
    };
    TConversionOptions keep;
    keep.KeepDpi = true;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Pdf);
        const auto page = LoadAsFrontEndsDo(File(c.Pdf), keep);
        EXPECT_TRUE(SamePixels(*page, *LoadAsFrontEndsDo(File(c.Same)), c.Tolerance));
        EXPECT_TRUE(page->Warnings.empty());
        EXPECT_NEAR(page->DpiX, c.Dpi, 1e-6);
        EXPECT_NEAR(page->DpiY, c.Dpi, 1e-6);
        if (c.Tolerance == 0) {
            EXPECT_TRUE(test::ConvertSame(File(c.Pdf), File(c.Same)));
        }
    }
}

// A density of its own on each axis, and a page turned by /Rotate: the
// rendering is turned as a viewer shows it, its density with it.
TEST_F(PdfSource, DensityPerAxisAndTheTurnedPage) {
    ASSERT_TRUE(
        Recipe("pnmtopng -size \"11811 5906 1\" colour.ppm > dense.png &&"
               " img2pdf dense.png -o dense.pdf && img2pdf --rotation 90 dense.png -o turned.pdf"
               " && pamflip -cw colour.ppm | pnmtopng > cw.png && img2pdf --rotation 180 rgb.png -o"
               " upside.pdf && pamflip -r180 colour.ppm | pnmtopng > r180.png"));
    TConversionOptions keep;
    keep.KeepDpi = true;
    const auto dense = LoadAsFrontEndsDo(File("dense.pdf"), keep);
    EXPECT_TRUE(SamePixels(*dense, *LoadAsFrontEndsDo(File("rgb.png"))));
    EXPECT_NEAR(dense->DpiX, 300, 0.01);
    EXPECT_NEAR(dense->DpiY, 150, 0.01);
    const auto turned = LoadAsFrontEndsDo(File("turned.pdf"), keep);
    EXPECT_TRUE(SamePixels(*turned, *LoadAsFrontEndsDo(File("cw.png"))));
    EXPECT_NEAR(turned->DpiX, 150, 0.01);
    EXPECT_NEAR(turned->DpiY, 300, 0.01);
    EXPECT_TRUE(
        SamePixels(*LoadAsFrontEndsDo(File("upside.pdf")), *LoadAsFrontEndsDo(File("r180.png"))));
}

// The page measured in points keeps its size in the PDF the result is
// written to: our writer's page is the source's.
TEST_F(PdfSource, ThePdfWriterKeepsThePagesSize) {
    ASSERT_TRUE(Recipe("img2pdf --imgsize 150dpi rgb.png -o rgb.pdf"));
    TBitmap bitmap;
    TPdfPageInfo info;
    Read("rgb.pdf", bitmap, info);
    EXPECT_NEAR(info.WidthPoints, 120 * 72.0 / 150, 1e-6);
    EXPECT_NEAR(info.HeightPoints, 80 * 72.0 / 150, 1e-6);
    TConversionOptions pdf;
    pdf.FormatSetting = TOutputFormat::ofPdf;
    ConvertFile(File("rgb.pdf"), *FindSourceFormat(".PDF", TLoadMode::lmBatch), pdf,
                File("out.pdf"));
    ASSERT_TRUE(Recipe("qpdf --check out.pdf"));
    TBitmap again;
    TPdfPageInfo written;
    Read("out.pdf", again, written);
    EXPECT_NEAR(written.WidthPoints, info.WidthPoints, 0.01);
    EXPECT_NEAR(written.HeightPoints, info.HeightPoints, 0.01);
}

TEST_F(PdfSource, APageWithoutImagesRendersAt300DpiAndTheLargestImageDecides) {
    // A black bar over the left half of a 72 x 36 point page.
    Write("vector.pdf", HandMadePdf(72, 36, "0 0 0 rg 0 0 36 36 re f"));
    TBitmap bitmap;
    TPdfPageInfo info;
    Read("vector.pdf", bitmap, info);
    EXPECT_EQ(bitmap.Width(), 300);
    EXPECT_EQ(bitmap.Height(), 150);
    EXPECT_DOUBLE_EQ(info.DpiX, 300);
    EXPECT_EQ(bitmap.PixelColor(10, 75), 0u);
    EXPECT_EQ(bitmap.PixelColor(290, 75), 0xFFFFFFu);

    // 8 x 8 samples on one inch (8 dpi: a background, not counted), 40 x 40
    // on half an inch (80 dpi) and 100 x 100 on a quarter (400 dpi): the
    // larger counted image gives 80 dpi, and the one-for-one copy keeps its
    // grey exactly.
    Write("images.pdf", HandMadePdf(144, 72,
                                    InlineImage(8, 8, 0, 0, 72, 72, 200) +
                                        InlineImage(40, 40, 72, 0, 36, 36, 90) +
                                        InlineImage(100, 100, 108, 36, 18, 18, 30)));
    Read("images.pdf", bitmap, info);
    EXPECT_EQ(bitmap.Width(), 160);
    EXPECT_EQ(bitmap.Height(), 80);
    EXPECT_DOUBLE_EQ(info.DpiY, 80);
    EXPECT_EQ(bitmap.PixelColor(80 + 20, 80 - 20), 0x5A5A5Au);
    EXPECT_EQ(bitmap.PixelColor(5, 5), 0xC8C8C8u);
}

TEST_F(PdfSource, BoundsRefuseWithTheirReasons) {
    // 200 x 200 inches at 300 dpi: 60000 x 60000 pixels, refused before rendering.
    Write("huge.pdf", HandMadePdf(14400, 14400, "0 0 0 rg 0 0 10 10 re f"));
    EXPECT_TRUE(test::RefusedWith(
        File("huge.pdf"),
        "PDF document is not valid: page 1 at 300 dpi is 60000 x 60000 pixels, over the limit"));
    // An image that claims more pixels than the limit, its data never read.
    Write("bigimage.pdf",
          HandMadePdf(72, 72, "q 72 0 0 72 0 0 cm /Im Do Q", "/XObject << /Im 5 0 R >>",
                      {"<< /Type /XObject /Subtype /Image /Width 20000 /Height 20000"
                       " /ColorSpace /DeviceGray /BitsPerComponent 8 /Length 4 >>\nstream\n"
                       "abcd\nendstream"}));
    EXPECT_TRUE(test::RefusedWith(File("bigimage.pdf"),
                                  "PDF document is not valid: an image of 20000 x 20000 pixels"));
    // 1001 pages put together by qpdf.
    ASSERT_TRUE(
        Recipe("img2pdf bits.png -o one.pdf && qpdf --empty --pages"
               " $(i=0; while [ $i -lt 1001 ]; do printf 'one.pdf '; i=$((i+1)); done)"
               " -- many.pdf && qpdf --empty --pages many.pdf 1-1000 -- enough.pdf"));
    EXPECT_TRUE(test::RefusedWith(File("many.pdf"),
                                  "PDF document is not valid: it has more than 1000 pages"));
    EXPECT_EQ(SourcePageCount(File("enough.pdf"), *FindSourceFormat(".PDF", TLoadMode::lmBatch)),
              1000);
    // A password, a file cut short.
    ASSERT_TRUE(
        Recipe("qpdf --encrypt secret owner 256 -- one.pdf locked.pdf && head -c 300"
               " one.pdf > cut.pdf && qpdf --encrypt '' owner 256 -- one.pdf open.pdf"));
    // Encrypted without a user password: it opens, as in a viewer.
    EXPECT_TRUE(
        SamePixels(*LoadAsFrontEndsDo(File("open.pdf")), *LoadAsFrontEndsDo(File("one.pdf"))));
    EXPECT_TRUE(test::RefusedWith(
        File("locked.pdf"), "PDF document is not valid: it is encrypted and needs a password"));
    EXPECT_TRUE(test::RefusedWith(File("cut.pdf"), "PDF document is not valid: "));
}

// A content stream with faults Poppler reads past (a state restored that
// was never saved, a stray character): the page converts as the sound one
// does, and the warnings name Poppler's reports.
TEST_F(PdfSource, AFaultReadPastConvertsAndSaysSo) {
    Write("sound.pdf", HandMadePdf(72, 36, "0 0 0 rg 0 0 36 36 re f"));
    Write("faulty.pdf", HandMadePdf(72, 36, "0 0 0 rg 0 0 36 36 re f Q )"));
    const auto faulty = LoadAsFrontEndsDo(File("faulty.pdf"));
    EXPECT_TRUE(SamePixels(*faulty, *LoadAsFrontEndsDo(File("sound.pdf"))));
    ASSERT_EQ(faulty->Warnings.size(), 2u);
    for (const std::string& w : faulty->Warnings) EXPECT_EQ(w.rfind("Poppler: ", 0), 0u) << w;
    EXPECT_TRUE(LoadAsFrontEndsDo(File("sound.pdf"))->Warnings.empty());
}

// The budget is checked between drawing operations: a page of many of them
// renders within the usual one and is refused once it is spent.
TEST_F(PdfSource, ATimeBudgetStopsTheRendering) {
    std::string content = "0 0 0 rg\n";
    for (int i = 0; i < 5000; ++i) content += std::to_string(i % 70) + " 1 1 1 re f\n";
    Write("busy.pdf", HandMadePdf(72, 72, content));
    TBitmap bitmap;
    TPdfPageInfo info;
    Read("busy.pdf", bitmap, info);
    EXPECT_EQ(bitmap.Width(), 300);
    TBitmap refused;
    try {
        Read("busy.pdf", refused, info, 0);
        ADD_FAILURE() << "the page rendered with no time given";
    } catch (const EInvalidGraphic& e) {
        EXPECT_EQ(e.Message, "PDF document is not valid: page 1 was not rendered within 0 s");
    }
    EXPECT_TRUE(refused.Empty());
}

}  // namespace
}  // namespace clarovex
