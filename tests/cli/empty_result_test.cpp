// An empty result (every pixel became paper) is told: batch mode on a
// terminal names the file and the likely cause, the command line counts it
// in its summary and marks it "empty" in --json, and Empty=fail makes it a
// failure a script sees by its exit status.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "tests/cli/cli_fixture.h"

namespace clarovex {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::TCommandLineTest;
using test::TImageRGB;
using test::TProgramResult;

// A page of grey paper with strokes of black ink, every pixel a pure grey
// (a signature scanned in grey); `tint` makes the ink blue instead.
TImageRGB GreyPage(bool tint) {
    TImageRGB image{60, 40, {}};
    for (int y = 0; y < image.Height; ++y) {
        for (int x = 0; x < image.Width; ++x) {
            const bool ink = (y >= 10 && y < 14) || (x >= 20 && x < 23);
            image.Pixels.push_back(ink ? (tint ? RGB(20, 30, 140) : RGB(25, 25, 25))
                                       : RGB(222, 222, 222));
        }
    }
    return image;
}

std::vector<json> JsonLines(const std::string& text) {
    std::vector<json> objects;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) objects.push_back(json::parse(line));
    return objects;
}

class EmptyResult : public TCommandLineTest {};

TEST_F(EmptyResult, CommandLineMarksAndCountsIt) {
    struct Case {
        std::vector<std::string> Options;
        bool GreyEmpty;
    };
    const Case cases[] = {{{}, true}, {{"--keep-greys"}, false}, {{"--edges", "soft"}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.Options));
        fs::remove_all(Path("in"));
        Write("in/grey.bmp", GreyPage(false));
        Write("in/blue.bmp", GreyPage(true));
        std::vector<std::string> arguments = c.Options;
        arguments.insert(arguments.end(), {"--json", "-v", "in"});
        const TProgramResult run = Run(arguments);
        // Written as described: an empty result is no failure.
        EXPECT_EQ(run.ExitStatus, 0) << run.Stderr;
        EXPECT_TRUE(test::FileExists(Path("in/grey_TR.PNG")));
        const std::vector<json> objects = JsonLines(run.Stdout);
        ASSERT_EQ(objects.size(), 3u) << run.Stdout;
        for (size_t i = 0; i < 2; ++i) {
            const json& file = objects[i];
            const bool grey = file.at("source") == "in/grey.bmp";
            EXPECT_EQ(file.at("empty"), grey && c.GreyEmpty) << file.dump();
            if (grey && c.GreyEmpty) {
                const std::string warning = file.at("warnings").at(0);
                EXPECT_EQ(warning.find("nothing is left: every pixel became paper"), 0u);
                EXPECT_NE(warning.find("Greys=keep"), std::string::npos) << warning;
            }
        }
        EXPECT_EQ(objects[2].at("empty"), c.GreyEmpty ? 1 : 0);
        const bool told =
            run.Stderr.find("in/grey.bmp: warning: nothing is left") != std::string::npos;
        EXPECT_EQ(told, c.GreyEmpty) << run.Stderr;
        const bool counted = run.Stderr.find("1 came out empty") != std::string::npos;
        EXPECT_EQ(counted, c.GreyEmpty) << run.Stderr;
    }
}

TEST_F(EmptyResult, BatchModeTellsATerminalAndEmptyFailTellsAScript) {
    Write("grey.bmp", GreyPage(false));
    const TProgramResult terminal = test::RunOnTerminal(Setup({Path("grey.bmp")}));
    EXPECT_EQ(terminal.ExitStatus, 0);
    EXPECT_NE(terminal.Stdout.find("grey.bmp: nothing is left: every pixel became paper; the "
                                   "image is all grey"),
              std::string::npos)
        << terminal.Stdout << terminal.Stderr;
    EXPECT_TRUE(test::FileExists(Path("grey_TR.PNG")));

    // Empty=fail: a copy of the program with its settings file beside it.
    fs::create_directories(Path("strict"));
    fs::copy_file(CLAROVEX_BINARY, Path("strict/clarovex"));
    WriteText("strict/clarovex.INI", "[PARAMS]\nEmpty=fail\n");
    Write("strict/grey.bmp", GreyPage(false));
    Write("strict/blue.bmp", GreyPage(true));
    test::TRunSetup setup{{Path("strict/clarovex"), Path("strict/grey.bmp")}, Path("strict"), {}};
    const TProgramResult failed = test::Run(setup);
    EXPECT_EQ(failed.ExitStatus, 1);
    EXPECT_NE(failed.Stderr.find("Nothing is left: every pixel became paper; the image is all "
                                 "grey"),
              std::string::npos)
        << failed.Stderr;
    EXPECT_FALSE(test::FileExists(Path("strict/grey_TR.PNG")));
    setup.Arguments.back() = Path("strict/blue.bmp");
    const TProgramResult kept = test::Run(setup);
    EXPECT_EQ(kept.ExitStatus, 0) << kept.Stderr;
    EXPECT_EQ(kept.Stderr, "");
    EXPECT_TRUE(test::FileExists(Path("strict/blue_TR.PNG")));
}

}  // namespace
}  // namespace clarovex
