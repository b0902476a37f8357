// What a run prints, and --watch: JSON objects a script can parse, the
// progress line drawn on a terminal only (the program runs on a
// pseudo-terminal here), -v and -q, and a watched folder converting a file
// written after the start while passing over its own outputs.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/cli/cli_fixture.h"

namespace clarovex {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::JsonLines;
using test::TCommandLineTest;
using test::TProgramResult;
using namespace std::chrono_literals;

// Each test puts its sources in the fixture's folder, runs the real program there and judges the
// exit status, both output streams and the files left behind. In the JSON tests the objects are
// read in order, one for each file and the summary last, so a count of objects also shows which
// files were passed over. The progress test rebuilds its folder for each case, while the watch
// test keeps the program running and has to wait for its messages before going on.
class Feedback : public TCommandLineTest {
protected:
    void MakeSources(int count) {
        for (int i = 0; i < count; ++i) {
            Write("in/s" + std::to_string(i) + ".bmp", test::ScanImage(40, 30, i));
        }
    }
};

TEST_F(Feedback, JsonGivesAnObjectPerFileAndASummary) {
    MakeSources(2);
    test::WriteFileText(Path("in/bad.png"), "no image at all");
    // This output makes s1.bmp the skipped one. It is no source itself: the four others and the
    // summary make the five objects expected below.
    test::WriteFileText(Path("in/s1_TR.PNG"), "old");
    // The \t is a real tab character inside the file name.
    test::WriteFileText(Path("in/tab\there.jpg"), "no image either");
    const TProgramResult run = Run({"--json", "--skip-existing", "in"});
    // Two failures set the status to 1 although another file converted; the skipped one is not
    // counted as failed.
    EXPECT_EQ(run.ExitStatus, 1);
    const std::vector<json> objects = JsonLines(run.Stdout);
    // Asserted, because the loop and back() below rely on the objects being there.
    ASSERT_EQ(objects.size(), 5u) << run.Stdout;
    std::map<std::string, json> bySource;
    // Stops before the last object, which is the summary. Keying by source keeps the checks free
    // of the order in which the files finish.
    for (size_t i = 0; i + 1 < objects.size(); ++i) {
        EXPECT_EQ(objects[i].at("type"), "file");
        bySource[objects[i].at("source")] = objects[i];
    }
    // at() throws for a source that was not reported, which fails the test instead of comparing
    // against an empty value.
    const json& converted = bySource.at("in/s0.bmp");
    EXPECT_EQ(converted.at("status"), "converted");
    EXPECT_EQ(converted.at("output"), "in/s0_TR.PNG");
    EXPECT_EQ(converted.at("bytes").get<uint64_t>(), fs::file_size(Path("in/s0_TR.PNG")));
    EXPECT_GE(converted.at("ms").get<int>(), 0);
    EXPECT_EQ(bySource.at("in/s1.bmp").at("status"), "skipped");
    EXPECT_EQ(bySource.at("in/s1.bmp").at("reason"), "the output exists");
    EXPECT_EQ(bySource.at("in/bad.png").at("status"), "failed");
    EXPECT_FALSE(bySource.at("in/bad.png").at("error").get<std::string>().empty());
    // A control character in a name is escaped for JSON and kept.
    EXPECT_EQ(bySource.at("in/tab\there.jpg").at("status"), "failed");
    const json& summary = objects.back();
    EXPECT_EQ(summary.at("type"), "summary");
    EXPECT_EQ(summary.at("converted"), 1);
    EXPECT_EQ(summary.at("skipped"), 1);
    EXPECT_EQ(summary.at("failed"), 2);
    EXPECT_GE(summary.at("wall_ms").get<int>(), 0);
    // Failures still name the file on standard error, escaped for a terminal.
    EXPECT_NE(run.Stderr.find("clarovex: in/bad.png: "), std::string::npos) << run.Stderr;
    // Here the tab must appear as the four characters \x09, so a file name cannot send control
    // characters to the terminal.
    EXPECT_NE(run.Stderr.find("clarovex: in/tab\\x09here.jpg: "), std::string::npos) << run.Stderr;
}

// What a conversion passed over is said with -v and in --json, and only there.
TEST_F(Feedback, WarningsShowWithVerboseAndJson) {
    MakeSources(1);
    const TProgramResult verbose = Run({"-v", "--format", "gif", "--dpi", "300", "in"});
    EXPECT_EQ(verbose.ExitStatus, 0) << verbose.Stderr;
    EXPECT_NE(verbose.Stderr.find("in/s0.bmp: warning: "), std::string::npos) << verbose.Stderr;
    // The same folder is used again: the GIF from the run before is replaced and is not taken as a
    // source, so the JSON run below still gives one file object and the summary.
    const TProgramResult plain = Run({"--format", "gif", "--dpi", "300", "in"});
    EXPECT_EQ(plain.ExitStatus, 0);
    EXPECT_EQ(plain.Stderr.find("warning"), std::string::npos) << plain.Stderr;
    const TProgramResult machine = Run({"--json", "--format", "gif", "--dpi", "300", "in"});
    const std::vector<json> objects = JsonLines(machine.Stdout);
    ASSERT_EQ(objects.size(), 2u) << machine.Stdout;
    // Checked before indexing, since [0] on an empty constant array is undefined.
    ASSERT_EQ(objects[0].at("warnings").size(), 1u);
    EXPECT_FALSE(objects[0].at("warnings")[0].get<std::string>().empty());
    // A PNG carries the density: nothing to warn about.
    const TProgramResult png = Run({"--json", "--dpi", "300", "in"});
    // Without warnings the key is left out altogether, not written as an empty array.
    EXPECT_FALSE(JsonLines(png.Stdout).at(0).contains("warnings")) << png.Stdout;
}

TEST_F(Feedback, ProgressOnlyOnATerminal) {
    MakeSources(6);
    struct Case {
        std::vector<std::string> Args;
        bool Terminal;
        // Fragments looked for in both streams together. An empty list asks for more than no
        // check: the run must then print nothing at all.
        std::vector<std::string> Present;
        std::vector<std::string> Absent;
    };
    const Case cases[] = {
        {{"-j2", "in"},
         true,
         {"\r", "6/6 files", "images/s", "Converted 6, skipped 0, failed 0 in "},
         {}},
        {{"-q", "in"}, true, {}, {"files", "Converted"}},
        {{"-j2", "in"}, false, {}, {"files", "Converted"}},
        {{"-v", "in"},
         false,
         {"in/s3.bmp -> in/s3_TR.PNG (", " ms, ", " bytes)\n", "Converted 6, skipped 0, failed 0"},
         {"\r"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.Args) + (c.Terminal ? " on a terminal" : ""));
        // A fresh folder for each case; otherwise the s5_TR.PNG of the case before would satisfy
        // the last check.
        fs::remove_all(Path("in"));
        MakeSources(6);
        const test::TRunSetup setup = Setup(c.Args);
        const TProgramResult run = c.Terminal ? test::RunOnTerminal(setup) : test::Run(setup);
        EXPECT_EQ(run.ExitStatus, 0) << run.Stdout << run.Stderr;
        // Joined so that a fragment is found, or proved absent, whichever stream carries it.
        const std::string printed = run.Stdout + run.Stderr;
        for (const std::string& part : c.Present) {
            EXPECT_NE(printed.find(part), std::string::npos) << part << " in:\n" << printed;
        }
        for (const std::string& part : c.Absent) {
            EXPECT_EQ(printed.find(part), std::string::npos) << part << " in:\n" << printed;
        }
        if (c.Present.empty()) {
            EXPECT_EQ(printed, "");
        }
        // The last of the six sources, numbered from 0, has its output: a run that prints nothing
        // still converts.
        EXPECT_TRUE(test::FileExists(Path("in/s5_TR.PNG")));
    }
}

TEST_F(Feedback, WatchConvertsArrivalsAndPassesOverItsOwnOutputs) {
    fs::create_directories(Path("inbox/sub"));
    Write("inbox/before.bmp", test::ScanImage(30, 20, 1));
    test::TBackgroundProgram watch(Setup({"--watch", "inbox", "-r", "-v", "--json"}));
    // Anything written before this message could count as already there and never be converted, so
    // the test stops here if it does not come.
    ASSERT_TRUE(watch.WaitForStderr("Watching inbox", 10s)) << "no start";

    // Written in place (closed after writing), and moved in whole.
    Write("inbox/written.bmp", test::ScanImage(30, 20, 2));
    // Written outside the watched folder, so the rename is the only thing the watch can see of
    // this file.
    Write("elsewhere/moved.jpg", test::ScanImage(30, 20, 3));
    fs::rename(Path("elsewhere/moved.jpg"), Path("inbox/sub/moved.jpg"));
    // Half-written files under a temporary name are passed over.
    test::WriteFileText(Path("inbox/.partial.png"), "not yet");
    test::WriteFileText(Path("inbox/notes.txt"), "not an image");
    ASSERT_TRUE(test::WaitForFile(Path("inbox/written_TR.PNG"), 10s));
    ASSERT_TRUE(test::WaitForFile(Path("inbox/sub/moved_TR.PNG"), 10s));
    // The output file alone does not show that its report was printed, so the message is awaited
    // too before the program is stopped.
    ASSERT_TRUE(watch.WaitForStderr("inbox/sub/moved.jpg -> inbox/sub/moved_TR.PNG", 10s));
    // That something does not happen cannot be waited for. The pause gives a wrong conversion of
    // an output time to show.
    std::this_thread::sleep_for(300ms);

    // An interrupt is the normal end of a watch: the summary is still printed and the status is 0.
    watch.Signal(SIGINT);
    const TProgramResult run = watch.Wait(10s);
    EXPECT_EQ(run.ExitStatus, 0) << run.Stderr;
    EXPECT_NE(run.Stderr.find("Converted 2, skipped 0, failed 0"), std::string::npos) << run.Stderr;
    const std::vector<json> objects = JsonLines(run.Stdout);
    // Two arrivals and the summary. The text file and the one with a leading dot are not even
    // reported as skipped.
    ASSERT_EQ(objects.size(), 3u) << run.Stdout;
    EXPECT_EQ(objects.back().at("type"), "summary");
    // Nothing converted its own output, nor what was there before the start.
    for (const std::string& name : Files()) {
        // If written_TR.PNG were taken as a source, it would give written_TR_TR.PNG.
        EXPECT_EQ(name.find("_TR_TR"), std::string::npos) << name;
    }
    EXPECT_FALSE(test::FileExists(Path("inbox/before_TR.PNG")));
    EXPECT_FALSE(test::FileExists(Path("inbox/.partial_TR.PNG")));
}

}  // namespace
}  // namespace clarovex
