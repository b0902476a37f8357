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

using testing::TCommandLineTest;
using testing::TProgramResult;

class Sources : public TCommandLineTest {};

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
    const testing::TImageRGB scan = testing::ScanImage(24, 16, 3);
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
        EXPECT_EQ(testing::ReadFileBytes(Path("wrong/s_TR.PNG")),
                  testing::ReadFileBytes(Path("right/s_TR.PNG")));
        // Without -v nothing is said; batch mode (one file) reads it alike.
        std::filesystem::remove(Path("wrong/s_TR.PNG"));
        const TProgramResult quiet = Run({wrong});
        EXPECT_EQ(quiet.ExitStatus, 0) << quiet.Stderr;
        EXPECT_EQ(testing::ReadFileBytes(Path("wrong/s_TR.PNG")),
                  testing::ReadFileBytes(Path("right/s_TR.PNG")));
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
    const std::string desktop = testing::ReadFileText(packaging + "/clarovex.desktop");
    const std::string metainfo =
        testing::ReadFileText(packaging + "/org.clarovex.clarovex.metainfo.xml");
    const std::string completion = testing::ReadFileText(packaging + "/clarovex.bash");
    const std::string man = testing::ReadFileText(packaging + "/clarovex.1");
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
