// Sources recognised by their content: a file whose extension names another
// format than its bytes converts as its bytes say, and -v names the mismatch.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/core/source_formats.h"
#include "tests/cli/cli_fixture.h"

namespace clarovex {
namespace {

using test::TCommandLineTest;
using test::TProgramResult;

class Sources : public TCommandLineTest {
protected:
    // Three scans png/p1..p3.png (widths 30 + widthStep x page), `recipe` run
    // in the test folder to make multi/ and single/ from them, then the PNGs
    // converted as the reference of each page.
    void MakePages(int widthStep, const std::string& recipe) {
        for (int i = 1; i <= 3; ++i)
            Write("png/p" + std::to_string(i) + ".png",
                  test::ScanImage(30 + widthStep * i, 20, static_cast<uint32_t>(5 + i)));
        std::filesystem::create_directories(Path("multi"));
        std::filesystem::create_directories(Path("single"));
        ASSERT_EQ(test::RunProgram({"/bin/sh", "-c", "exec 2>/dev/null; " + recipe}, dir_.Path())
                      .ExitStatus,
                  0);
        ASSERT_EQ(Run({"--", "png"}).ExitStatus, 0);
    }
    std::string PageOut(int page) const {
        return Path("multi/scan-" + std::to_string(page) + "_TR.PNG");
    }
    // Page `page` of multi/scan converted as png/p<png>.png converts.
    bool SamePage(int page, int png) const {
        return test::ReadFileBytes(PageOut(page)) ==
               test::ReadFileBytes(Path("png/p" + std::to_string(png) + "_TR.PNG"));
    }
};

TEST_F(Sources, ContentDecidesTheReaderAndVerboseNamesTheMismatch) {
    struct TCase {
        const char* Content;  // the extension the bytes are written for
        const char* Named;    // the extension the file carries
        const char* Read;     // the format named in the warning
    };
    const TCase cases[] = {
        {"png", "jpg", "PNG"},
        {"jpg", "png", "JPEG"},
        {"bmp", "JPEG", "BMP"},
        {"png", "bmp", "PNG"},
    };
    const test::TImageRGB scan = test::ScanImage(24, 16, 3);
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.Content) + " named " + c.Named);
        Write(std::string("right/s.") + c.Content, scan);
        Write(std::string("wrong/s.") + c.Content, scan);
        const std::string wrong = std::string("wrong/s.") + c.Named;
        ASSERT_EQ(
            std::rename(Path(std::string("wrong/s.") + c.Content).c_str(), Path(wrong).c_str()), 0);

        const TProgramResult right = Run({"-v", "right"});
        ASSERT_EQ(right.ExitStatus, 0) << right.Stderr;
        EXPECT_EQ(right.Stderr.find("warning"), std::string::npos) << right.Stderr;
        const TProgramResult run = Run({"-v", "wrong"});
        ASSERT_EQ(run.ExitStatus, 0) << run.Stderr;
        EXPECT_NE(run.Stderr.find(wrong + ": warning: The file is named ." + c.Named +
                                  " but its content is " + c.Read + "; it is read as " + c.Read),
                  std::string::npos)
            << run.Stderr;
        // The same bytes out as from the file that is named for what it holds.
        EXPECT_EQ(test::ReadFileBytes(Path("wrong/s_TR.PNG")),
                  test::ReadFileBytes(Path("right/s_TR.PNG")));
        // Without -v nothing is said; batch mode (one file) reads it alike.
        std::filesystem::remove(Path("wrong/s_TR.PNG"));
        const TProgramResult quiet = Run({wrong});
        EXPECT_EQ(quiet.ExitStatus, 0) << quiet.Stderr;
        EXPECT_EQ(test::ReadFileBytes(Path("wrong/s_TR.PNG")),
                  test::ReadFileBytes(Path("right/s_TR.PNG")));
        EXPECT_EQ(quiet.Stderr.find("warning"), std::string::npos) << quiet.Stderr;
        std::filesystem::remove_all(Path("right"));
        std::filesystem::remove_all(Path("wrong"));
    }
}

// Bytes that no reader knows go to the reader the extension names, which
// refuses them with its own message, as before.
TEST_F(Sources, UnknownContentFailsInTheExtensionsReader) {
    WriteText("in/a.png", "no image at all");
    WriteText("in/b.bmp", "BX no image");
    const TProgramResult run = Run({"in/a.png", "in/b.bmp"});
    EXPECT_EQ(run.ExitStatus, 1);
    EXPECT_NE(run.Stderr.find("in/a.png: "), std::string::npos) << run.Stderr;
    EXPECT_NE(run.Stderr.find("in/b.bmp: Bitmap image is not valid"), std::string::npos)
        << run.Stderr;
}

bool HaveTools(const std::string& folder, const char* tools) {
    return test::RunProgram({"/bin/sh", "-c", std::string("command -v ") + tools}, folder)
               .ExitStatus == 0;
}

// A TIFF of three pages, put together by tiffcp from three single pages,
// converts page by page to what each page converts to alone (as a PNG).
TEST_F(Sources, EveryPageOfATiffConvertsToItsOwnFile) {
    if (!HaveTools(dir_.Path(), "pngtopam pamtotiff tiffcp"))
        GTEST_SKIP() << "netpbm or libtiff's tools are not installed";
    MakePages(0,
              "for i in 1 2 3; do pngtopam png/p$i.png | pamtotiff -truecolor > p$i.tif || exit 1;"
              " done; tiffcp p1.tif p2.tif p3.tif multi/scan.tif && cp p2.tif single/one.tif");
    if (HasFatalFailure()) return;
    const TProgramResult all = Run({"-v", "multi"});
    ASSERT_EQ(all.ExitStatus, 0) << all.Stderr;
    for (int page = 1; page <= 3; ++page) EXPECT_TRUE(SamePage(page, page)) << page;
    EXPECT_FALSE(test::FileExists(Path("multi/scan_TR.PNG")));
    EXPECT_NE(all.Stderr.find("scan-1_TR.PNG, "), std::string::npos) << all.Stderr;

    for (int page = 1; page <= 3; ++page) std::filesystem::remove(PageOut(page));
    const TProgramResult some = Run({"--pages", "1,3-3", "multi"});
    ASSERT_EQ(some.ExitStatus, 0) << some.Stderr;
    EXPECT_TRUE(SamePage(1, 1));
    EXPECT_FALSE(test::FileExists(PageOut(2)));
    EXPECT_TRUE(SamePage(3, 3));

    // Batch mode (one file) converts every page too.
    for (int page = 1; page <= 3; ++page) std::filesystem::remove(PageOut(page));
    ASSERT_EQ(Run({Path("multi/scan.tif")}).ExitStatus, 0);
    for (int page = 1; page <= 3; ++page) EXPECT_TRUE(SamePage(page, page)) << page;

    const TProgramResult none = Run({"--pages", "4-9", "multi"});
    EXPECT_EQ(none.ExitStatus, 1);
    EXPECT_NE(none.Stderr.find("Pages: none of the source's 3 page(s) is selected"),
              std::string::npos)
        << none.Stderr;
    for (const char* bad : {"0", "2-1", "x", "1,", "$3"}) {
        const TProgramResult refused = Run({"--pages", bad, "multi"});
        EXPECT_NE(refused.ExitStatus, 0) << bad;
        EXPECT_NE(refused.Stderr.find(std::string("Pages=") + bad +
                                      ": expected page numbers from 1 and ranges"),
                  std::string::npos)
            << refused.Stderr;
    }

    // One page keeps the usual name.
    const TProgramResult one = Run({"--pages", "1", "single"});
    ASSERT_EQ(one.ExitStatus, 0) << one.Stderr;
    EXPECT_EQ(test::ReadFileBytes(Path("single/one_TR.PNG")),
              test::ReadFileBytes(Path("png/p2_TR.PNG")));
}

// A PDF of three scanned pages, one picture each (img2pdf), converts page
// by page to what each picture converts to as a PNG, named as a TIFF's pages.
TEST_F(Sources, EveryPageOfAPdfConvertsToItsOwnFile) {
    if (!HaveTools(dir_.Path(), "img2pdf pngtopam pnmtopng"))
        GTEST_SKIP() << "img2pdf or netpbm is not installed";
    // Through netpbm, so that the pictures are plain RGB, as a scanner's.
    MakePages(1,
              "for i in 1 2 3; do pngtopam png/p$i.png | pnmtopng > rgb$i.png &&"
              " cp rgb$i.png png/p$i.png || exit 1; done; img2pdf rgb1.png rgb2.png rgb3.png -o"
              " multi/scan.pdf && img2pdf rgb2.png -o single/one.pdf");
    if (HasFatalFailure()) return;
    const TProgramResult all = Run({"-v", "multi"});
    ASSERT_EQ(all.ExitStatus, 0) << all.Stderr;
    for (int page = 1; page <= 3; ++page) EXPECT_TRUE(SamePage(page, page)) << page;
    EXPECT_FALSE(test::FileExists(Path("multi/scan_TR.PNG")));

    for (int page = 1; page <= 3; ++page) std::filesystem::remove(PageOut(page));
    const TProgramResult some = Run({"--pages", "2-3", "multi"});
    ASSERT_EQ(some.ExitStatus, 0) << some.Stderr;
    EXPECT_FALSE(test::FileExists(PageOut(1)));
    EXPECT_TRUE(SamePage(2, 2));
    EXPECT_TRUE(SamePage(3, 3));

    const TProgramResult none = Run({"--pages", "4", "multi"});
    EXPECT_EQ(none.ExitStatus, 1);
    EXPECT_NE(none.Stderr.find("Pages: none of the source's 3 page(s) is selected"),
              std::string::npos)
        << none.Stderr;

    // Batch mode (one file) too; one page keeps the usual name.
    ASSERT_EQ(Run({Path("single/one.pdf")}).ExitStatus, 0);
    EXPECT_EQ(test::ReadFileBytes(Path("single/one_TR.PNG")),
              test::ReadFileBytes(Path("png/p2_TR.PNG")));
}

// A folder without sources says which extensions it looked for: the table's.
TEST_F(Sources, AnEmptyFolderNamesEveryExtensionOfTheTable) {
    WriteText("in/notes.txt", "no image");
    const TProgramResult run = Run({"-v", "in"});
    EXPECT_EQ(run.ExitStatus, 0) << run.Stderr;
    for (const TSourceFormat* f = SourceFormatsBegin(); f != SourceFormatsEnd(); ++f) {
        std::string lower = f->Extension;
        for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        EXPECT_TRUE(run.Stderr.find(lower + ",") != std::string::npos ||
                    run.Stderr.find(lower + ")") != std::string::npos)
            << lower << " in " << run.Stderr;
    }
}

// The desktop entry and the metainfo claim the MIME type of every source
// format, and completion and the man page offer its extension.
TEST(SourceFormats, PackagingNamesEveryFormatOfTheTable) {
    const std::string packaging = CLAROVEX_PACKAGING_DIR;
    const std::string desktop = test::ReadFileText(packaging + "/clarovex.desktop");
    const std::string metainfo =
        test::ReadFileText(packaging + "/org.clarovex.clarovex.metainfo.xml");
    const std::string completion = test::ReadFileText(packaging + "/clarovex.bash");
    const std::string man = test::ReadFileText(packaging + "/clarovex.1");
    const size_t mimeLine = desktop.find("\nMimeType=");
    ASSERT_NE(mimeLine, std::string::npos);
    const std::string mimeTypes =
        ";" + desktop.substr(mimeLine + 10, desktop.find('\n', mimeLine + 1) - mimeLine - 10);
    for (const TSourceFormat* f = SourceFormatsBegin(); f != SourceFormatsEnd(); ++f) {
        SCOPED_TRACE(f->Extension);
        std::string lower = f->Extension;
        for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        EXPECT_NE(mimeTypes.find(std::string(";") + f->MimeType + ";"), std::string::npos);
        EXPECT_NE(metainfo.find(std::string("<mediatype>") + f->MimeType + "</mediatype>"),
                  std::string::npos);
        EXPECT_TRUE(completion.find("*" + lower + " ") != std::string::npos ||
                    completion.find("*" + lower + ")") != std::string::npos);
        EXPECT_NE(man.find(lower), std::string::npos);
    }
}

}  // namespace
}  // namespace clarovex
