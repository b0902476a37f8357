// The formats module is loaded only for a source that needs one of its
// readers: a copy of the program alone in a folder converts a BMP and refuses
// a TIFF with the module's file named; with the module in lib/clarovex/
// beside it the TIFF converts to the bytes the BMP of the same picture gives.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/app/image_files.h"
#include "tests/app/source_recipes.h"
#include "tests/support/test_files.h"

namespace clarovex {
namespace {

class FormatsModule : public test::TRecipeTest {
protected:
    void SetUp() override {
        if (!test::HaveTools({"bmptopnm", "pamtotiff"}))
            GTEST_SKIP() << "netpbm or libtiff's tools are not installed";
        test::TImageRGB image{3, 2, {}};
        image.Pixels = {RGB(250, 250, 250), RGB(30, 40, 150), RGB(0, 0, 0),
                        RGB(201, 210, 220), RGB(20, 20, 30),  RGB(254, 255, 255)};
        test::WriteFileBytes(File("seal.bmp"), test::EncodeBmp24(image));
        ASSERT_TRUE(Recipe("bmptopnm seal.bmp > seal.ppm && pamtotiff seal.ppm > scan.tif"));
        test::CopyFile(CLAROVEX_BINARY, File("clarovex"));
    }

    test::TProgramResult Run(const std::string& source) {
        return test::RunProgram({File("clarovex"), source}, dir_.Path());
    }
};

TEST_F(FormatsModule, LoadedOnlyForTheSourcesThatNeedIt) {
    struct TCase {
        const char* Source;
        const char* Output;
        int Status;
        const char* Message;  // in the error output; "" when there is none
    };
    const TCase cases[] = {
        {"seal.bmp", "seal_TR.PNG", 0, ""},
        {"scan.tif", "scan_TR.PNG", 1, "clarovex_formats.so"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Source);
        const test::TProgramResult run = Run(c.Source);
        EXPECT_EQ(run.ExitStatus, c.Status) << run.Stderr;
        if (*c.Message == '\0') {
            EXPECT_EQ(run.Stderr, "");
        } else {
            EXPECT_NE(run.Stderr.find(c.Message), std::string::npos) << run.Stderr;
        }
        EXPECT_EQ(test::FileExists(File(c.Output)), c.Status == 0);
    }
}

TEST_F(FormatsModule, FoundBesideTheProgramItGivesTheSameBytes) {
    const std::filesystem::path built =
        std::filesystem::path(CLAROVEX_BINARY).parent_path() / "lib/clarovex/clarovex_formats.so";
    std::filesystem::create_directories(File("lib/clarovex"));
    test::CopyFile(built.string(), File("lib/clarovex/clarovex_formats.so"));
    for (const char* source : {"seal.bmp", "scan.tif"}) {
        const test::TProgramResult run = Run(source);
        ASSERT_EQ(run.ExitStatus, 0) << source << ": " << run.Stderr;
        EXPECT_EQ(run.Stderr, "") << source;
    }
    const std::vector<uint8_t> fromBmp = test::ReadFileBytes(File("seal_TR.PNG"));
    ASSERT_FALSE(fromBmp.empty());
    EXPECT_EQ(test::ReadFileBytes(File("scan_TR.PNG")), fromBmp);
}

}  // namespace
}  // namespace clarovex
