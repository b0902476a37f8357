// The PDF: qpdf checks every file written here, pdftoppm renders it to the
// expected pixels over white, and the page measures the mark's physical size.
#include "app/core/writers/pdf.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/core/pipeline.h"
#include "platform/stream.h"
#include "tests/app/fit_support.h"
#include "tests/app/image_files.h"
#include "tests/support/test_files.h"

namespace clarovex {
namespace {

using test::MakeImage;

class PdfOutput : public testing::Test {
protected:
    void SetUp() override {
        qpdf_ = test::FindTool("qpdf");
        pdftoppm_ = test::FindTool("pdftoppm");
        if (qpdf_.empty() || pdftoppm_.empty())
            GTEST_SKIP() << "qpdf and pdftoppm (poppler-utils) are needed to check PDF files";
    }

    // Writes the PDF, has qpdf check it and returns its text.
    std::string WriteChecked(const TWorkingImage& image) {
        SaveFileSafely(Pdf(), [&](TStream& stream) { WritePdf(image, stream); });
        const test::TProgramResult check = test::RunProgram({qpdf_, "--check", Pdf()}, dir_.Path());
        EXPECT_EQ(check.ExitStatus, 0) << check.Stdout << check.Stderr;
        EXPECT_NE(check.Stdout.find("No syntax or stream encoding errors"), std::string::npos);
        const std::vector<uint8_t> bytes = test::ReadFileBytes(Pdf());
        return std::string(bytes.begin(), bytes.end());
    }

    // The page rendered at the image's density: one pixel of the page per
    // pixel of the image. Poppler interpolates an image drawn at exactly its
    // own size; a hair below it, it takes each pixel as it is.
    test::TDecodedPng Render(double dpi) {
        const test::TProgramResult run =
            test::RunProgram({pdftoppm_, "-png", "-singlefile", "-r", std::to_string(dpi * 0.9999),
                              Pdf(), dir_.File("page")},
                             dir_.Path());
        EXPECT_EQ(run.ExitStatus, 0) << run.Stderr;
        return test::DecodePngWithLibpng(test::ReadFileBytes(dir_.File("page.png")));
    }

    std::string Pdf() const { return dir_.File("mark.pdf"); }

    test::TTempDir dir_;
    std::string qpdf_, pdftoppm_;
};

void Stamp(int x, int y, uint8_t* p) {
    const bool ink = std::hypot(x - 18, y - 11) < 9 || (y == 20 && x > 3);
    p[0] = ink ? uint8_t(150 + x) : 255;
    p[1] = ink ? uint8_t(8 * y) : 255;
    p[2] = ink ? 30 : 255;
}

TEST_F(PdfOutput, HardEdgesRenderAsTheMarkOverWhite) {
    TWorkingImage image;
    MakeImage(image, 37, 23, Stamp);
    image.DpiX = image.DpiY = 96;
    const std::string pdf = WriteChecked(image);
    // 37 and 23 pixels at 96 dpi are 27.75 and 17.25 points.
    EXPECT_NE(pdf.find("/MediaBox [0 0 27.75 17.25]"), std::string::npos);
    EXPECT_NE(pdf.find("/Mask [255 255 255 255 255 255]"), std::string::npos);
    EXPECT_EQ(pdf.find("/SMask"), std::string::npos);
    const test::TDecodedPng page = Render(96);
    ASSERT_EQ(page.Width, 37);
    ASSERT_EQ(page.Height, 23);
    for (int y = 0; y < 23; ++y)
        for (int x = 0; x < 37; ++x)
            ASSERT_EQ(page.Color(x, y), test::PixelOf(image, x, y)) << x << "," << y;
}

TEST_F(PdfOutput, SoftEdgesRenderBlendedOverWhite) {
    TWorkingImage image;
    MakeImage(image, 30, 20, Stamp, [](int x, int y) { return uint8_t((9 * x + 13 * y) % 256); });
    // No density: 300 dpi, so 30 x 20 pixels are 7.2 x 4.8 points.
    const std::string pdf = WriteChecked(image);
    EXPECT_NE(pdf.find("/MediaBox [0 0 7.2 4.8]"), std::string::npos);
    EXPECT_NE(pdf.find("/SMask 6 0 R"), std::string::npos);
    const test::TDecodedPng page = Render(300);
    ASSERT_EQ(page.Width, 30);
    ASSERT_EQ(page.Height, 20);
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 30; ++x) {
            const double a = image.Alpha[size_t(y) * 30 + x] / 255.0;
            const TColor c = test::PixelOf(image, x, y), got = page.Color(x, y);
            const int want[3] = {GetRValue(c), GetGValue(c), GetBValue(c)};
            const int have[3] = {GetRValue(got), GetGValue(got), GetBValue(got)};
            for (int ch = 0; ch < 3; ++ch)
                ASSERT_NEAR(have[ch], a * want[ch] + (1 - a) * 255, 2) << x << "," << y;
        }
    }
}

}  // namespace
}  // namespace clarovex
