// Faults met by a hostile or careless user of the command line, run as the
// real program: a FIFO among the sources, standard output that cannot be
// written, a reader gone from the pipe, a file-size limit, a killed run's
// temporary files, colours outside the colours, and a watch that meets an
// empty suffix, files still being written and folders that move.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/image_files.h"
#include "tests/cli/cli_fixture.h"

namespace clarovex {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::JsonLines;
using test::TBackgroundProgram;
using test::TCommandLineTest;
using test::TProgramResult;
using namespace std::chrono_literals;

class Faults : public TCommandLineTest {
protected:
    bool Has(const std::string& text, const std::string& part) const {
        return text.find(part) != std::string::npos;
    }
    // The names of the hidden files below the folder.
    std::vector<std::string> Hidden() const {
        std::vector<std::string> names;
        for (const std::string& name : Files()) {
            if (fs::path(name).filename().string()[0] == '.' && name.rfind(".home", 0) != 0)
                names.push_back(name);
        }
        return names;
    }
};

// Fault: the size probe opened a FIFO with a blocking open on the main
// thread, which waited for a writer for ever while Ctrl+C and SIGTERM waited
// in the signal descriptor; in a watch nothing more was converted.
TEST_F(Faults, FifoSourceNeitherHangsNorHoldsSignals) {
    fs::create_directories(Path("in"));
    ASSERT_EQ(mkfifo(Path("in/f.png").c_str(), 0644), 0);
    Write("in/a.bmp", test::ScanImage(30, 20, 1));
    TBackgroundProgram run(Setup({"-v", "in/f.png", "in/a.bmp"}));
    const TProgramResult done = run.Wait(20s);
    EXPECT_EQ(done.ExitStatus, 1) << done.Stderr;
    EXPECT_TRUE(Has(done.Stderr, "clarovex: in/f.png: ")) << done.Stderr;
    EXPECT_TRUE(Has(done.Stderr, "not a regular file")) << done.Stderr;
    EXPECT_TRUE(test::FileExists(Path("in/a_TR.PNG")));

    // One moved into a watched folder: the files after it convert, and
    // Ctrl+C is answered.
    fs::create_directories(Path("inbox"));
    TBackgroundProgram watch(Setup({"--watch", "inbox", "-v"}));
    ASSERT_TRUE(watch.WaitForStderr("Watching inbox", 10s));
    fs::rename(Path("in/f.png"), Path("inbox/f.png"));
    Write("inbox/b.bmp", test::ScanImage(30, 20, 2));
    EXPECT_TRUE(watch.WaitForStderr("inbox/b.bmp -> inbox/b_TR.PNG", 20s));
    watch.Signal(SIGINT);
    const TProgramResult ended = watch.Wait(20s);
    EXPECT_EQ(ended.ExitStatus, 1) << ended.Stderr;  // the FIFO failed
    EXPECT_TRUE(Has(ended.Stderr, "Converted 1, skipped 0, failed 1")) << ended.Stderr;
}

// Fault: with an empty suffix a.bmp gave a.PNG, which the watch took as a
// new source and converted onto itself without end, and a dropped-in
// scan.PNG was replaced by its own result.
TEST_F(Faults, EmptySuffixWatchNeitherLoopsNorWritesOverSources) {
    fs::create_directories(Path("inbox"));
    TBackgroundProgram watch(Setup({"--watch", "inbox", "--suffix", "", "--json", "-v"}));
    ASSERT_TRUE(watch.WaitForStderr("Watching inbox", 10s));
    Write("inbox/a.bmp", test::ScanImage(30, 20, 3));
    ASSERT_TRUE(test::WaitForFile(Path("inbox/a.PNG"), 10s));
    Write("elsewhere/scan.PNG", test::ScanImage(30, 20, 4));
    const std::vector<uint8_t> scan = test::ReadFileBytes(Path("elsewhere/scan.PNG"));
    fs::rename(Path("elsewhere/scan.PNG"), Path("inbox/scan.PNG"));
    ASSERT_TRUE(watch.WaitForStderr("would write over the source", 10s));
    watch.Signal(SIGINT);
    const TProgramResult run = watch.Wait(10s);
    EXPECT_EQ(run.ExitStatus, 1) << run.Stderr;
    EXPECT_EQ(test::ReadFileBytes(Path("inbox/scan.PNG")), scan);
    const std::vector<json> objects = JsonLines(run.Stdout);
    ASSERT_EQ(objects.size(), 3u) << run.Stdout;
    EXPECT_EQ(objects[0].at("source"), "inbox/a.bmp");
    EXPECT_EQ(objects[0].at("status"), "converted");
    EXPECT_EQ(objects[1].at("source"), "inbox/scan.PNG");
    EXPECT_EQ(objects[1].at("status"), "failed");
    EXPECT_EQ(objects[2].at("converted"), 1);
}

// Fault: --json, --print-settings and --help to a full disk ended with 0.
TEST_F(Faults, StandardOutputWriteErrorsFail) {
    Write("in/a.bmp", test::ScanImage(30, 20, 5));
    const std::vector<std::vector<std::string>> cases = {
        {"--help"}, {"--version"}, {"--print-settings"}, {"--json", "in"}};
    for (const std::vector<std::string>& args : cases) {
        SCOPED_TRACE(testing::PrintToString(args));
        const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
        ASSERT_GE(full, 0);
        test::TRunSetup setup = Setup(args);
        setup.StdoutFd = full;
        const TProgramResult run = test::Run(setup);
        close(full);
        EXPECT_EQ(run.ExitStatus, 1) << run.Stderr;
        EXPECT_TRUE(Has(run.Stderr,
                        "clarovex: cannot write standard output: No space left on "
                        "device\n"))
            << run.Stderr;
    }
    // The conversion itself was done.
    EXPECT_TRUE(test::FileExists(Path("in/a_TR.PNG")));
}

// Fault: a reader gone from the pipe (`| head -1`) killed the run by SIGPIPE
// between a temporary file's creation and its rename, leaving it behind.
TEST_F(Faults, BrokenPipeEndsInTheSummaryWithNothingLeftBehind) {
    for (int i = 0; i < 6; ++i)
        Write("in/s" + std::to_string(i) + ".bmp", test::ScanImage(60, 40, i));
    int pipeFds[2];
    ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
    close(pipeFds[0]);
    test::TRunSetup setup = Setup({"--json", "-v", "-j", "3", "in"});
    setup.StdoutFd = pipeFds[1];
    const TProgramResult run = test::Run(setup);
    close(pipeFds[1]);
    EXPECT_EQ(run.ExitStatus, 1) << run.Stderr;
    EXPECT_TRUE(Has(run.Stderr, "cannot write standard output: Broken pipe")) << run.Stderr;
    EXPECT_TRUE(Has(run.Stderr, "Converted 6, skipped 0, failed 0")) << run.Stderr;
    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE(test::FileExists(Path("in/s" + std::to_string(i) + "_TR.PNG"))) << i;
    EXPECT_EQ(Hidden(), std::vector<std::string>{});
}

// Fault: under a file-size limit SIGXFSZ killed the run silently and left a
// partial temporary file; the message of a failed write named that hidden
// file instead of the output.
TEST_F(Faults, FileSizeLimitFailsTheFileByTheOutputsName) {
    Write("in/big.bmp", test::ScanImage(400, 300, 6));
    Write("in/small.bmp", test::ScanImage(8, 8, 7));
    test::TRunSetup setup = Setup({"-j", "2", "in"});
    setup.Limits[RLIMIT_FSIZE] = 4096;
    const TProgramResult run = test::Run(setup);
    EXPECT_EQ(run.ExitStatus, 1) << run.Stderr;
    EXPECT_TRUE(Has(run.Stderr,
                    "clarovex: in/big.bmp: Cannot write file \"in/big_TR.PNG\". File too large"))
        << run.Stderr;
    EXPECT_TRUE(test::FileExists(Path("in/small_TR.PNG")));
    EXPECT_FALSE(test::FileExists(Path("in/big_TR.PNG")));
    EXPECT_EQ(Hidden(), std::vector<std::string>{});
}

// Fault: SIGKILL leaves the temporary files of the saves under way, and a
// later run over the same outputs kept them for ever. The next run removes
// those of its outputs that are older than itself, and nothing else.
TEST_F(Faults, KilledRunsTemporaryFilesAreRemovedByTheNextRun) {
    Write("in/big.bmp", test::ScanImage(2400, 2000, 8));
    TBackgroundProgram killed(Setup({"-q", "in"}));
    std::string temporary;
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (temporary.empty() && std::chrono::steady_clock::now() < end) {
        for (const auto& entry : fs::directory_iterator(Path("in"))) {
            const std::string name = entry.path().filename().string();
            if (name.rfind(".clarovex-big_TR.PNG.", 0) == 0) temporary = name;
        }
    }
    ASSERT_FALSE(temporary.empty()) << "the save was never seen under way";
    killed.Signal(SIGKILL);
    EXPECT_EQ(killed.Wait(10s).ExitStatus, 128 + SIGKILL);
    ASSERT_TRUE(test::FileExists(Path("in/" + temporary)));
    // Files that are not this run's to remove: another output's, another
    // program's, and one of ours made after the run started stays as well
    // (that one is checked by its time: it is dated in the future).
    test::WriteFileText(Path("in/.clarovex-other_TR.PNG.abcdef"), "x");
    test::WriteFileText(Path("in/.big_TR.PNG.abcdef"), "x");
    test::WriteFileText(Path("in/.clarovex-big_TR.PNG.later1"), "x");
    const auto back = [&](const std::string& name, time_t seconds) {
        struct timespec times[2] = {{time(nullptr) + seconds, 0}, {time(nullptr) + seconds, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, Path(name).c_str(), times, 0), 0);
    };
    for (const std::string& name :
         {"in/" + temporary, std::string("in/.clarovex-other_TR.PNG.abcdef"),
          std::string("in/.big_TR.PNG.abcdef")})
        back(name, -60);
    back("in/.clarovex-big_TR.PNG.later1", 3600);

    const TProgramResult resumed = Run({"--skip-existing", "in"});
    EXPECT_EQ(resumed.ExitStatus, 0) << resumed.Stderr;
    EXPECT_TRUE(test::FileExists(Path("in/big_TR.PNG")));
    EXPECT_EQ(Hidden(),
              (std::vector<std::string>{"in/.big_TR.PNG.abcdef", "in/.clarovex-big_TR.PNG.later1",
                                        "in/.clarovex-other_TR.PNG.abcdef"}));
}

// Fault: --stamp-color took values outside 0..0xFFFFFF: -1 painted black,
// 0x80000000 a system grey, 0x1FFFFFF white. The settings file's lenient
// reading of StampColor stays.
TEST_F(Faults, StampColorOutsideTheColoursIsRefused) {
    Write("in/a.bmp", test::ScanImage(30, 20, 9));
    struct Case {
        std::vector<std::string> Args;
        int Exit;
    };
    const Case cases[] = {
        {{"--stamp-color", "-1"}, 2},          {{"--stamp-color", "0x80000000"}, 2},
        {{"--stamp-color", "0x1FFFFFF"}, 2},   {{"--stamp-color", "16777216"}, 2},
        {{"--set", "StampColor=$1000000"}, 2}, {{"--stamp-color", "16777215"}, 0},
        {{"--stamp-color", "#FFFFFF"}, 0},     {{"--set", "StampColor=0"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.Args));
        std::vector<std::string> args = c.Args;
        args.push_back("in/a.bmp");
        args.push_back("-q");
        const TProgramResult run = Run(args);
        EXPECT_EQ(run.ExitStatus, c.Exit) << run.Stderr;
        if (c.Exit == 2) {
            EXPECT_TRUE(Has(run.Stderr, "the packed value runs from 0 to 16777215")) << run.Stderr;
        }
    }
    WriteText("settings.ini", "[PARAMS]\nStamp=1\nStampColor=-1\n");
    const TProgramResult file = Run({"--settings", "settings.ini", "-q", "in/a.bmp"});
    EXPECT_EQ(file.ExitStatus, 0) << file.Stderr;
}

// Fault: a watch counted passing states as failures: a file written in
// separate appends failed first and converted later, yet the run ended with
// "failed 1" and status 1; so did a file removed before its turn.
TEST_F(Faults, WatchCountsOnlyAFilesLastState) {
    fs::create_directories(Path("inbox"));
    Write("elsewhere/whole.bmp", test::ScanImage(80, 60, 10));
    const std::vector<uint8_t> whole = test::ReadFileBytes(Path("elsewhere/whole.bmp"));
    TBackgroundProgram watch(Setup({"--watch", "inbox", "-v", "-j", "1"}));
    ASSERT_TRUE(watch.WaitForStderr("Watching inbox", 10s));
    const auto append = [&](size_t from, size_t to) {
        const int fd = open(Path("inbox/slow.bmp").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, whole.data() + from, to - from), static_cast<ssize_t>(to - from));
        close(fd);
    };
    append(0, whole.size() / 2);
    // The first half is converted (and fails) before the rest arrives.
    std::this_thread::sleep_for(400ms);
    append(whole.size() / 2, whole.size());
    ASSERT_TRUE(watch.WaitForStderr("inbox/slow.bmp -> inbox/slow_TR.PNG", 10s));
    // One that goes away before its conversion, and one damaged for good.
    test::WriteFileText(Path("inbox/gone.png"), "soon removed");
    fs::remove(Path("inbox/gone.png"));
    test::WriteFileText(Path("inbox/bad.png"), "no image at all");
    ASSERT_TRUE(watch.WaitForStderr("clarovex: inbox/bad.png: ", 10s));
    watch.Signal(SIGINT);
    const TProgramResult run = watch.Wait(10s);
    EXPECT_EQ(run.ExitStatus, 1) << run.Stderr;
    EXPECT_TRUE(Has(run.Stderr, "Converted 1, skipped 0, failed 1")) << run.Stderr;
    EXPECT_FALSE(Has(run.Stderr, "clarovex: inbox/slow.bmp")) << run.Stderr;
    EXPECT_FALSE(Has(run.Stderr, "clarovex: inbox/gone.png")) << run.Stderr;
}

// Fault: the watch did not survive its folders moving: a subfolder moved
// out still reported its files under the old path, and once a folder of that
// name was made again a write in the moved one converted an unrelated file;
// the watched folder renamed or deleted left a run that converted nothing
// and ended with 0.
TEST_F(Faults, WatchSurvivesItsFoldersMoving) {
    fs::create_directories(Path("inbox/sub"));
    TBackgroundProgram watch(Setup({"--watch", "inbox", "-r", "-v"}));
    ASSERT_TRUE(watch.WaitForStderr("Watching inbox", 10s));
    fs::rename(Path("inbox/sub"), Path("moved"));
    fs::create_directories(Path("inbox/sub"));
    Write("moved/x.bmp", test::ScanImage(30, 20, 11));
    Write("inbox/sub/y.bmp", test::ScanImage(30, 20, 12));
    ASSERT_TRUE(watch.WaitForStderr("inbox/sub/y.bmp -> inbox/sub/y_TR.PNG", 10s));
    // A folder renamed inside the tree is watched under its new name.
    fs::rename(Path("inbox/sub"), Path("inbox/renamed"));
    Write("inbox/renamed/z.bmp", test::ScanImage(30, 20, 13));
    ASSERT_TRUE(watch.WaitForStderr("inbox/renamed/z.bmp -> inbox/renamed/z_TR.PNG", 10s));
    fs::rename(Path("inbox"), Path("inbox-old"));
    const TProgramResult run = watch.Wait(10s);
    EXPECT_EQ(run.ExitStatus, 1) << run.Stderr;
    EXPECT_TRUE(Has(run.Stderr, "clarovex: inbox: the watched folder was moved; the watch ends"))
        << run.Stderr;
    EXPECT_FALSE(Has(run.Stderr, "x.bmp")) << run.Stderr;
    EXPECT_FALSE(test::FileExists(Path("moved/x_TR.PNG")));

    // Deleted: said, and the end.
    fs::create_directories(Path("other"));
    TBackgroundProgram second(Setup({"--watch", "other", "-v"}));
    ASSERT_TRUE(second.WaitForStderr("Watching other", 10s));
    fs::remove(Path("other"));
    const TProgramResult deleted = second.Wait(10s);
    EXPECT_EQ(deleted.ExitStatus, 1) << deleted.Stderr;
    EXPECT_TRUE(Has(deleted.Stderr, "clarovex: other: the watched folder was deleted"))
        << deleted.Stderr;
}

// Fault: stopped (as Ctrl+Z stops it) while more files arrived than the
// kernel's event queue holds, the watch lost the rest without a word. It says
// so and converts the sources that have no current output.
TEST_F(Faults, WatchRescansWhenTheEventQueueOverflows) {
    long queueLength = 0;
    {
        std::ifstream limit("/proc/sys/fs/inotify/max_queued_events");
        limit >> queueLength;
    }
    if (queueLength <= 0 || queueLength > 100000) GTEST_SKIP() << "queue length " << queueLength;
    fs::create_directories(Path("inbox"));
    Write("inbox/done.bmp", test::ScanImage(30, 20, 14));
    TBackgroundProgram watch(Setup({"--watch", "inbox", "-v"}));
    ASSERT_TRUE(watch.WaitForStderr("Watching inbox", 10s));
    // An output newer than its source is current: the rescan leaves it.
    test::WriteFileText(Path("inbox/done_TR.PNG"), "current");
    watch.Signal(SIGSTOP);
    // Until it has stopped it may still be reading the events.
    siginfo_t stopped{};
    ASSERT_EQ(waitid(P_PID, static_cast<id_t>(watch.Pid()), &stopped, WSTOPPED | WNOWAIT), 0);
    // Events that are no sources fill the queue; those of the sources after
    // them are lost.
    for (long i = 0; i <= queueLength; ++i)
        test::WriteFileText(Path("inbox/n" + std::to_string(i) + ".txt"), "");
    for (int i = 0; i < 3; ++i)
        Write("inbox/late" + std::to_string(i) + ".bmp", test::ScanImage(30, 20, 15 + i));
    watch.Signal(SIGCONT);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(watch.WaitForStderr("inbox/late" + std::to_string(i) + "_TR.PNG", 20s)) << i;
    watch.Signal(SIGINT);
    const TProgramResult run = watch.Wait(10s);
    EXPECT_EQ(run.ExitStatus, 0) << run.Stderr;
    EXPECT_TRUE(Has(run.Stderr, "queue of folder events overflowed")) << run.Stderr;
    EXPECT_TRUE(Has(run.Stderr, "Converted 3, skipped 0, failed 0")) << run.Stderr;
    EXPECT_EQ(test::ReadFileText(Path("inbox/done_TR.PNG")), "current");
}

// Fault: the memory gate read MemAvailable alone; under an address-space
// limit (ulimit -v) the files in hand together failed "Out of memory" where
// they should have waited for room. A child limited to 200 MB converts four
// 9-megapixel PNGs with -j 4, and refuses at once, saying why, one whose
// header claims more than the limit leaves.
TEST_F(Faults, AddressSpaceLimitMakesFilesWaitForRoom) {
    if (test::UnderAddressSanitizer)
        GTEST_SKIP() << "the sanitizer's shadow memory needs more address space than the limit";
    constexpr int Side = 3000;
    const std::vector<uint8_t> pale(static_cast<size_t>(Side) * Side, 230);
    fs::create_directories(Path("in"));
    fs::create_directories(Path("huge"));
    test::WriteFileBytes(Path("in/s0.png"), test::EncodePngWithLibpng(Side, Side, pale, true));
    for (int i = 1; i < 4; ++i)
        fs::copy_file(Path("in/s0.png"), Path("in/s" + std::to_string(i) + ".png"));
    // Only the header is read before the refusal: 8000 x 8000 claimed.
    std::vector<uint8_t> huge = test::ReadFileBytes(Path("in/s0.png"));
    const uint8_t side[4] = {0, 0, 0x1F, 0x40};
    std::copy(side, side + 4, huge.begin() + 16);
    std::copy(side, side + 4, huge.begin() + 20);
    test::WriteFileBytes(Path("huge/huge.png"), huge);

    test::TRunSetup setup = Setup({"-j", "4", "in", "huge/huge.png"});
    setup.Limits[RLIMIT_AS] = uint64_t{200} << 20;
    const TProgramResult run = test::Run(setup);
    EXPECT_EQ(run.ExitStatus, 1) << run.Stderr;
    EXPECT_FALSE(Has(run.Stderr, "Out of memory")) << run.Stderr;
    EXPECT_TRUE(Has(run.Stderr,
                    "clarovex: huge/huge.png: Not enough memory: converting it needs "
                    "about 489 MB"))
        << run.Stderr;
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(test::FileExists(Path("in/s" + std::to_string(i) + "_TR.PNG"))) << i;
}

// Makes `depth` nested folders "d" below `top` through descriptors (a path
// of that length could not be used), with a source at each depth in `at`.
void MakeDeepTree(const std::string& top, int depth, const std::set<int>& at) {
    fs::create_directories(top);
    int fd = open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const std::vector<uint8_t> source = EncodeBmp24(test::ScanImage(12, 8, 21));
    for (int level = 1; level <= depth; ++level) {
        ASSERT_EQ(mkdirat(fd, "d", 0755), 0);
        const int child = openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        close(fd);
        ASSERT_GE(child, 0);
        fd = child;
        if (at.count(level) != 0) {
            const int file = openat(fd, "s.bmp", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            ASSERT_GE(file, 0);
            ASSERT_EQ(write(file, source.data(), source.size()),
                      static_cast<ssize_t>(source.size()));
            close(file);
        }
    }
    close(fd);
}

// Removes the nested folders "d" below `top` and their files through
// descriptors: a removal by paths would take time square in the depth.
void RemoveDeepTree(const std::string& top) {
    int fd = open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int depth = 0;
    for (int child; fd >= 0 && (child = openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) >= 0;
         ++depth) {
        close(fd);
        fd = child;
    }
    while (fd >= 0) {
        if (DIR* dir = fdopendir(dup(fd))) {
            while (const dirent* entry = readdir(dir))
                if (entry->d_type == DT_REG) unlinkat(fd, entry->d_name, 0);
            closedir(dir);
        }
        const int parent = depth-- > 0 ? openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
        close(fd);
        if (parent >= 0) unlinkat(parent, "d", AT_REMOVEDIR);
        fd = parent;
    }
}

std::string DeepPath(int depth, const std::string& name) {
    std::string path;
    for (int level = 0; level < depth; ++level) path += "d/";
    return path + name;
}

// Fault: a walk built each folder's whole path again and resolved it per
// entry, so that depth cost cubic time (1000 levels: 9 s). The walk through
// the folders' descriptors takes the sources at every depth and keeps the
// relative folders under -o.
TEST_F(Faults, DeepTreesAreWalkedWhole) {
    constexpr int Depth = 600;
    MakeDeepTree(Path("tree"), Depth, {1, Depth / 2, Depth});
    const TProgramResult run = Run({"-r", "-o", "out", "tree"});
    EXPECT_EQ(run.ExitStatus, 0) << run.Stderr;
    for (int depth : {1, Depth / 2, Depth}) {
        SCOPED_TRACE(depth);
        EXPECT_TRUE(test::FileExists(Path("out/" + DeepPath(depth, "s_TR.PNG"))));
    }
    RemoveDeepTree(Path("tree"));
    RemoveDeepTree(Path("out"));
}

// Fault: Ctrl+C during a long walk was answered only when the walk ended.
// The interrupt waits for the program before it starts; the walk stops at its
// first folder, and nothing is converted.
TEST_F(Faults, AStopIsAnsweredBetweenTheFoldersOfAWalk) {
    MakeDeepTree(Path("tree"), 50, {1, 2, 3, 10, 50});
    Write("tree/top.bmp", test::ScanImage(12, 8, 22));
    test::TRunSetup setup = Setup({"-r", "-v", "-j", "1", "tree"});
    setup.PendingSignals = {SIGINT};
    const TProgramResult run = test::Run(setup);
    EXPECT_EQ(run.ExitStatus, 130) << run.Stderr;
    // The walk ended at once: no file was planned, so none waits unstarted.
    EXPECT_TRUE(Has(run.Stderr, "Converted 0, skipped 0, failed 0 in ")) << run.Stderr;
    EXPECT_FALSE(Has(run.Stderr, "not started")) << run.Stderr;
    for (const std::string& name : Files()) EXPECT_EQ(name.find("_TR."), std::string::npos) << name;
    RemoveDeepTree(Path("tree"));
}

// Faults in what the messages said: "Unknown picture file extension (.)" for
// a name without one; a name that is not UTF-8 turned into U+FFFD in --json,
// naming no file; for a.jpg and a.png in one folder the advice "give -o or
// --suffix", neither of which keeps them apart.
TEST_F(Faults, MessagesNameWhatTheUserGave) {
    Write("in/a.bmp", test::ScanImage(20, 12, 23));
    fs::copy_file(Path("in/a.bmp"), Path("in/noext"));
    fs::copy_file(Path("in/a.bmp"), Path("in/dot."));
    const TProgramResult bare = Run({"in/noext", "in/dot.", "in/a.bmp"});
    EXPECT_EQ(bare.ExitStatus, 1);
    for (const char* name : {"in/noext", "in/dot."}) {
        EXPECT_TRUE(Has(bare.Stderr, std::string("clarovex: ") + name +
                                         ": Unknown picture file extension: the name has none\n"))
            << bare.Stderr;
    }

    fs::copy_file(Path("in/a.bmp"), Path("in/\xff.bmp"));
    const TProgramResult jsonRun = Run({"--json", "in/\xff.bmp"});
    EXPECT_EQ(jsonRun.ExitStatus, 0) << jsonRun.Stderr;
    const std::vector<nlohmann::json> objects = JsonLines(jsonRun.Stdout);
    ASSERT_EQ(objects.size(), 2u) << jsonRun.Stdout;
    EXPECT_EQ(objects[0].at("source"), "in/\\xff.bmp");
    EXPECT_EQ(objects[0].at("output"), "in/\\xff_TR.PNG");
    EXPECT_TRUE(test::FileExists(Path("in/\xff_TR.PNG")));

    fs::remove_all(Path("in"));
    Write("in/a.jpg", test::ScanImage(20, 12, 24));
    Write("in/a.png", test::ScanImage(20, 12, 25));
    const TProgramResult collide = Run({"--", "in"});
    EXPECT_EQ(collide.ExitStatus, 2);
    EXPECT_TRUE(Has(collide.Stderr, "give --suffix '_{ext}_TR'")) << collide.Stderr;
    // The advice works, and a second walk passes over what it wrote.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        const TProgramResult apart = Run({"--suffix", "_{ext}_TR", "-v", "in"});
        EXPECT_EQ(apart.ExitStatus, 0) << apart.Stderr;
        EXPECT_TRUE(Has(apart.Stderr, "Converted 2, skipped 0, failed 0")) << apart.Stderr;
        EXPECT_EQ(Files(), (std::set<std::string>{"in/a.jpg", "in/a.png", "in/a_jpg_TR.PNG",
                                                  "in/a_png_TR.PNG"}));
    }
}

// The PNG with a pHYs chunk (unit metre) of `perMetre` both ways after its
// IHDR.
std::vector<uint8_t> WithPhys(std::vector<uint8_t> png, uint32_t perMetre) {
    std::vector<uint8_t> chunk = {0, 0, 0, 9, 'p', 'H', 'Y', 's'};
    for (int axis = 0; axis < 2; ++axis)
        for (int shift = 24; shift >= 0; shift -= 8)
            chunk.push_back(static_cast<uint8_t>(perMetre >> shift));
    chunk.push_back(1);
    const uLong crc = crc32(0, chunk.data() + 4, static_cast<uInt>(chunk.size() - 4));
    for (int shift = 24; shift >= 0; shift -= 8)
        chunk.push_back(static_cast<uint8_t>(crc >> shift));
    png.insert(png.begin() + 33, chunk.begin(), chunk.end());  // signature 8, IHDR 25
    return png;
}

// Fault: densities and page sizes had no bounds: --dpi 0.0001 gave a PDF
// page of 864,000,000 pt, --dpi 1000000 one of 0.0864 pt, --width 0.1 one of
// 0.24 pt; a source's pHYs of 0xFFFFFFFF per metre was written as
// 4,000,000,000, beyond what a PNG number may hold.
TEST_F(Faults, DensitiesAndPageSizesStayInRange) {
    Write("in/a.png", test::ScanImage(30, 20, 26));
    struct Case {
        std::vector<std::string> Args;
        int Exit;
    };
    const Case cases[] = {
        {{"--dpi", "0.0001"}, 1},  {{"--dpi", "1000000"}, 1}, {{"--width", "0.1"}, 1},
        {{"--width", "0.1mm"}, 1}, {{"--dpi", "300"}, 0},     {{"--width", "40mm"}, 0},
        {{"--set", "DPI=0.2"}, 0},  // 30 px at 0.2 dpi: 10,800 pt
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.Args));
        std::vector<std::string> args = {"--format", "pdf", "in/a.png"};
        args.insert(args.end(), c.Args.begin(), c.Args.end());
        const TProgramResult run = Run(args);
        EXPECT_EQ(run.ExitStatus, c.Exit) << run.Stderr;
        EXPECT_EQ(test::FileExists(Path("in/a_TR.PDF")), c.Exit == 0);
        if (c.Exit != 0) {
            EXPECT_TRUE(Has(run.Stderr, "a PDF page's sides run from 3 to 14400 pt")) << run.Stderr;
        }
        fs::remove(Path("in/a_TR.PDF"));
    }

    const std::vector<uint8_t> plain = test::ReadFileBytes(Path("in/a.png"));
    const auto physOf = [](const std::vector<uint8_t>& png) {
        const std::string text(png.begin(), png.end());
        const size_t at = text.find("pHYs");
        if (at == std::string::npos) return int64_t{-1};
        return int64_t{png[at + 4]} << 24 | png[at + 5] << 16 | png[at + 6] << 8 | png[at + 7];
    };
    for (const auto& [given, written] :
         std::vector<std::pair<uint32_t, int64_t>>{{0xFFFFFFFF, -1}, {11811, 11811}}) {
        SCOPED_TRACE(given);
        test::WriteFileBytes(Path("in/a.png"), WithPhys(plain, given));
        const TProgramResult run = Run({"--keep-dpi", "-v", "in/a.png"});
        EXPECT_EQ(run.ExitStatus, 0) << run.Stderr;
        EXPECT_EQ(physOf(test::ReadFileBytes(Path("in/a_TR.PNG"))), written);
        EXPECT_EQ(Has(run.Stderr, "beyond what a PNG can state"), written < 0) << run.Stderr;
    }
}

// A chunk with its length and CRC.
std::vector<uint8_t> PngChunk(const std::string& type, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> chunk;
    const auto be32 = [&](uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            chunk.push_back(static_cast<uint8_t>(v >> shift));
    };
    be32(static_cast<uint32_t>(data.size()));
    chunk.insert(chunk.end(), type.begin(), type.end());
    chunk.insert(chunk.end(), data.begin(), data.end());
    be32(static_cast<uint32_t>(crc32(0, chunk.data() + 4, static_cast<uInt>(chunk.size() - 4))));
    return chunk;
}

// A 4 x 2 PNG of 8-bit samples in the colour type, its raw rows deflated, with
// the chunks `before` between IHDR and IDAT.
std::vector<uint8_t> SmallPng(uint8_t colorType, const std::vector<uint8_t>& rows,
                              const std::vector<uint8_t>& before = {}) {
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    const std::vector<uint8_t> ihdr =
        PngChunk("IHDR", {0, 0, 0, 4, 0, 0, 0, 2, 8, colorType, 0, 0, 0});
    png.insert(png.end(), ihdr.begin(), ihdr.end());
    png.insert(png.end(), before.begin(), before.end());
    uLongf size = compressBound(static_cast<uLong>(rows.size()));
    std::vector<uint8_t> deflated(size);
    EXPECT_EQ(compress(deflated.data(), &size, rows.data(), static_cast<uLong>(rows.size())), Z_OK);
    deflated.resize(size);
    for (const auto& chunk : {PngChunk("IDAT", deflated), PngChunk("IEND", {})})
        png.insert(png.end(), chunk.begin(), chunk.end());
    return png;
}

// Fault: a palette PNG without PLTE converted to an image painted (128, 0,
// 128), and a row of filter type 9 was taken; batch mode and the command
// line refuse both, saying why.
TEST_F(Faults, DamagedPngSourcesAreRefused) {
    std::vector<uint8_t> rgbRows(2 * 13, 200);
    rgbRows[0] = 0;
    rgbRows[13] = 9;
    std::vector<uint8_t> paletteRows(2 * 5, 0);
    fs::create_directories(Path("in"));
    test::WriteFileBytes(Path("in/nopal.png"), SmallPng(3, paletteRows));
    test::WriteFileBytes(Path("in/filter9.png"), SmallPng(2, rgbRows));
    // The same rows with their filter types sound convert.
    rgbRows[13] = 0;
    test::WriteFileBytes(Path("in/sound.png"), SmallPng(2, rgbRows));
    test::WriteFileBytes(Path("in/palette.png"),
                         SmallPng(3, paletteRows, PngChunk("PLTE", {20, 30, 160})));
    const TProgramResult run = Run({"-j", "2", "in"});
    EXPECT_EQ(run.ExitStatus, 1) << run.Stderr;
    EXPECT_TRUE(Has(run.Stderr,
                    "clarovex: in/nopal.png: This \"Portable Network Graphics\" "
                    "image is not valid because it is a palette image without a "
                    "palette (PLTE)."))
        << run.Stderr;
    EXPECT_TRUE(Has(run.Stderr,
                    "clarovex: in/filter9.png: This \"Portable Network Graphics\" "
                    "image is not valid because a row has the unknown filter type 9."))
        << run.Stderr;
    EXPECT_FALSE(test::FileExists(Path("in/nopal_TR.PNG")));
    EXPECT_FALSE(test::FileExists(Path("in/filter9_TR.PNG")));
    EXPECT_TRUE(test::FileExists(Path("in/sound_TR.PNG")));
    EXPECT_TRUE(test::FileExists(Path("in/palette_TR.PNG")));
    // Batch mode: one path alone.
    const TProgramResult batch = Run({"in/nopal.png"});
    EXPECT_NE(batch.ExitStatus, 0);
    EXPECT_TRUE(Has(batch.Stderr, "without a palette (PLTE)")) << batch.Stderr;
    EXPECT_FALSE(test::FileExists(Path("in/nopal_TR.PNG")));
}

}  // namespace
}  // namespace clarovex
