// What the program prints when something fails, run as the real program: one
// form in every mode, one line per message, no escape sequences for a dumb
// terminal, no toolkit lines before our own, and the status a signal gives.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/cli/cli_fixture.h"

namespace clarovex {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::TCommandLineTest;
using test::TProgramResult;

class Messages : public TCommandLineTest {};

// "clarovex: FILE: reason", one line, alike in one-file mode, from the
// desktop entry (no display: no box) and on the command line.
TEST_F(Messages, OneFormInEveryMode) {
    WriteText("empty.png", "");
    WriteText("empty.jpg", "");
    WriteText("notes.tga", "II*");
    // A PNG whose first chunk is not IHDR: the codec's text holds a CR LF.
    test::WriteFileText(Path("bad.png"), std::string("\x89PNG\r\n\x1a\n", 8) +
                                             std::string("\0\0\0\0IEND\xae\x42\x60\x82", 12));
    fs::create_directories(Path("bin"));
    const struct {
        const char* Source;
        const char* Line;  // the whole of standard error
    } cases[] = {
        {"missing.jpg", "clarovex: missing.jpg: No such file or directory\n"},
        {"empty.png", "clarovex: empty.png: empty file\n"},
        {"empty.jpg", "clarovex: empty.jpg: empty file\n"},
        {"bad.png",
         "clarovex: bad.png: This \"Portable Network Graphics\" image is not supported or it "
         "might be invalid. (IHDR chunk is not the first)\n"},
        {"notes.tga", "clarovex: notes.tga: Unknown picture file extension (.tga)\n"},
    };
    for (const auto& c : cases) {
        for (const std::vector<std::string>& args : {std::vector<std::string>{c.Source},
                                                     {"--from-desktop", c.Source},
                                                     {"--", c.Source},
                                                     {"-q", c.Source},
                                                     {"-j", "2", c.Source}}) {
            SCOPED_TRACE(testing::PrintToString(args));
            const TProgramResult run = Run(args, {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}});
            EXPECT_EQ(run.ExitStatus, 1);
            EXPECT_EQ(run.Stderr, c.Line);
        }
    }
}

TEST_F(Messages, ADumbTerminalGetsNoEscapeSequences) {
    for (int i = 0; i < 4; ++i)
        Write("in/s" + std::to_string(i) + ".bmp", test::ScanImage(30, 20, i));
    for (const char* term : {"dumb", "xterm"}) {
        SCOPED_TRACE(term);
        test::TRunSetup setup = Setup({"-j1", "in"});
        setup.Environment["TERM"] = term;
        const TProgramResult run = test::RunOnTerminal(setup);
        ASSERT_EQ(run.ExitStatus, 0) << run.Stdout;
        EXPECT_NE(run.Stdout.find("4/4 files"), std::string::npos) << run.Stdout;
        EXPECT_NE(run.Stdout.find("Converted 4"), std::string::npos) << run.Stdout;
        EXPECT_EQ(run.Stdout.find('\x1b') == std::string::npos, std::string(term) == "dumb")
            << run.Stdout;
    }
}

// Without a display the window's start says one line of ours, and nothing
// of the toolkit's before it.
TEST_F(Messages, NoToolkitLinesWhenNoDisplayCanBeOpened) {
    const TProgramResult run =
        Run({}, {{"DISPLAY", ":4271"}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}});
    if (run.ExitStatus == 2) GTEST_SKIP() << "a build without the window: " << run.Stderr;
    EXPECT_EQ(run.ExitStatus, 1);
    EXPECT_EQ(run.Stderr, "clarovex: the window cannot be shown: no display could be opened\n");
}

// A run a signal stops ends with 128 + the signal's number once the files in
// hand are finished, and leaves no half-written file.
TEST_F(Messages, StoppedBySignalsTheStatusSaysWhich) {
    constexpr int Sources = 300;
    for (int i = 0; i < Sources; ++i)
        Write("in/s" + std::to_string(1000 + i) + ".bmp", test::ScanImage(240, 180, i));
    for (const auto& [signal, status] : {std::pair{SIGTERM, 143}, std::pair{SIGINT, 130}}) {
        SCOPED_TRACE(signal);
        for (const std::string& name : Files())
            if (name.find("_TR") != std::string::npos) fs::remove(Path(name));
        test::TBackgroundProgram run(Setup({"-v", "-j1", "in"}));
        ASSERT_TRUE(run.WaitForStderr(" -> ", 30s)) << "no file converted";
        run.Signal(signal);
        const TProgramResult result = run.Wait(30s);
        EXPECT_EQ(result.ExitStatus, status) << result.Stderr;
        EXPECT_NE(result.Stderr.find("(interrupted)"), std::string::npos) << result.Stderr;
        size_t outputs = 0;
        for (const std::string& name : Files()) {
            if (name.find("_TR.PNG") != std::string::npos) ++outputs;
            // Only sources and whole outputs: no temporary file is left.
            EXPECT_TRUE(name.find("_TR.PNG") != std::string::npos ||
                        name.rfind(".bmp") == name.size() - 4)
                << name;
        }
        EXPECT_GT(outputs, 0u);
        EXPECT_LT(outputs, size_t{Sources});
    }
    // A watch ends with Ctrl+C as it always did, and says so when terminated.
    fs::create_directories(Path("inbox"));
    for (const auto& [signal, status] : {std::pair{SIGTERM, 143}, std::pair{SIGINT, 0}}) {
        SCOPED_TRACE(signal);
        test::TBackgroundProgram watch(Setup({"-v", "--watch", "inbox"}));
        ASSERT_TRUE(watch.WaitForStderr("Watching inbox", 10s));
        watch.Signal(signal);
        EXPECT_EQ(watch.Wait(10s).ExitStatus, status);
    }
}

}  // namespace
}  // namespace clarovex
