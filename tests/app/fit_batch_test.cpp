// The document-fit settings through the real program: a copy of it beside
// its settings file converts generated BMP scans.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/app/fit_support.h"
#include "tests/app/image_files.h"
#include "tests/support/test_files.h"

namespace clarovex {
namespace {

// 60 x 40 light paper with a dark 10 x 6 block at (20, 15).
std::vector<uint8_t> Scan(bool withMark) {
    test::TImageRGB page{60, 40, {}};
    // Rows on the outside, columns inside, because Pixels is filled row by row from the top. The
    // upper bounds are exclusive, so the mark covers x 20 to 29 and y 15 to 20. Without the mark
    // the page is one even colour.
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 60; ++x)
            page.Pixels.push_back(withMark && x >= 20 && x < 30 && y >= 15 && y < 21
                                      ? RGB(20, 40, 160)
                                      : RGB(245, 243, 240));
    return test::EncodeBmp24(page);
}

TEST(FitBatch, SettingsFileChoosesTheWriterAndTheCrop) {
    test::TTempDir dir;
    test::CopyFile(CLAROVEX_BINARY, dir.File("clarovex"));
    test::WriteFileBytes(dir.File("scan.bmp"), Scan(true));
    struct TCase {
        const char* Settings;
        const char* Output;
        int ColorType;  // of a PNG output; -1 for the PDF
        int Width, Height;
    };
    // The crop finds the 10 x 6 mark. A margin of 2 on every side makes it 14 x 10, and MaxWidth=5
    // halves it to 5 x 3 with the proportions kept. Colour type 3 is a palette PNG, 2 is
    // truecolour. The second row also shows that Format beats OUT_FILE_EXT.
    const TCase cases[] = {
        {"Crop=1\nCropMargin=2\nFormat=png8\n", "scan_TR.PNG", 3, 14, 10},
        {"Crop=1\nOUT_FILE_EXT=GIF\nFormat=png\n", "scan_TR.PNG", 2, 10, 6},
        {"Crop=1\nMaxWidth=5\n", "scan_TR.PNG", 2, 5, 3},
        {"Crop=1\nFormat=pdf\n", "scan_TR.PDF", -1, 0, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Settings);
        test::WriteFileText(dir.File("clarovex.INI"), std::string("[PARAMS]\n") + c.Settings);
        const test::TProgramResult run =
            test::RunProgram({dir.File("clarovex"), "scan.bmp"}, dir.Path());
        // An ASSERT, since the lines below need the output file: a failed run ends the whole test
        // here.
        ASSERT_EQ(run.ExitStatus, 0) << run.Stderr;
        EXPECT_EQ(run.Stderr, "");
        const std::vector<uint8_t> bytes = test::ReadFileBytes(dir.File(c.Output));
        // Three rows share the name scan_TR.PNG. Removing it after reading keeps a result of one
        // row from passing as the result of the next.
        std::remove(dir.File(c.Output).c_str());
        // For the PDF only the eight signature characters are compared; its Width and Height of 0
        // in the table are never looked at.
        if (c.ColorType < 0) {
            EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), "%PDF-1.4");
            continue;
        }
        EXPECT_EQ(test::ReadPngFacts(bytes).ColorType, c.ColorType);
        const test::TDecodedPng png = test::DecodePngWithLibpng(bytes);
        EXPECT_EQ(png.Width, c.Width);
        EXPECT_EQ(png.Height, c.Height);
    }
}

TEST(FitBatch, FailuresNameTheCauseAndWriteNothing) {
    test::TTempDir dir;
    test::CopyFile(CLAROVEX_BINARY, dir.File("clarovex"));
    struct TCase {
        const char* Settings;
        bool Mark;
        const char* Message;
    };
    // The first row has a page without the mark, so the crop finds nothing to keep. In the second,
    // 10 bytes cannot hold even the 8-byte PNG signature and the header chunk after it. The third
    // stops on the value of the setting itself.
    const TCase cases[] = {
        {"Crop=1\n", false, "nothing left after background removal"},
        {"MaxBytes=10\n", true,
         "MaxBytes=10: the result does not fit; the smallest file reached is"},
        {"Crop=maybe\n", true, "Crop=maybe: expected 0 or 1"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Settings);
        test::WriteFileText(dir.File("clarovex.INI"), std::string("[PARAMS]\n") + c.Settings);
        // The scan is written again for each row because Mark changes what is on it.
        test::WriteFileBytes(dir.File("scan.bmp"), Scan(c.Mark));
        const test::TProgramResult run =
            test::RunProgram({dir.File("clarovex"), "scan.bmp"}, dir.Path());
        EXPECT_EQ(run.ExitStatus, 1);
        // A search and not an exact comparison, as the text goes on after the part listed here,
        // for instance with the size that was reached.
        EXPECT_NE(run.Stderr.find(c.Message), std::string::npos) << run.Stderr;
        EXPECT_FALSE(test::FileExists(dir.File("scan_TR.PNG")));
    }
}

}  // namespace
}  // namespace clarovex
