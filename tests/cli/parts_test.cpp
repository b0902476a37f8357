// The parts under the command line: the order the settings files are looked
// for in, image sizes read from headers alone, and the job runner keeping
// the files in hand within the memory budget.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "app/cli/image_probe.h"
#include "app/cli/job_runner.h"
#include "app/cli/memory_room.h"
#include "app/cli/settings_search.h"
#include "platform/exceptions.h"
#include "tests/app/image_files.h"
#include "tests/cli/cli_fixture.h"
#include "tests/support/test_files.h"

namespace clarovex {
namespace {

// The expected lists are checked first without touching the disk, so order, defaults and skipped
// entries show up apart from the lookup. The second half then asks which of the candidates really
// exists.
TEST(SettingsSearch, PlacesInOrder) {
    struct Case {
        const char* Name;
        // Filled by position: the program's path, the user's settings folder, the home folder, a
        // colon-separated list of folders, and the build's own folder.
        TSettingsSearch Search;
        std::vector<std::string> Expected;
    };
    // In the first case "/u/cfg" is set, so the home folder "/u" adds nothing, and "/b/" gives a
    // single slash before clarovex. In the second the empty list falls back to /etc/xdg, which is
    // also the build's folder and must not appear twice.
    const Case cases[] = {
        {"everything set",
         {"/opt/cv/clarovex", "/u/cfg", "/u", "/a:/b/", "/usr/local/etc/xdg"},
         {"/opt/cv/clarovex.INI", "/u/cfg/clarovex/clarovex.ini", "/a/clarovex/clarovex.ini",
          "/b/clarovex/clarovex.ini", "/usr/local/etc/xdg/clarovex/clarovex.ini"}},
        {"defaults of the XDG variables; the build's folder listed once",
         {"/usr/bin/clarovex", "", "/home/me", "", "/etc/xdg"},
         {"/usr/bin/clarovex.INI", "/home/me/.config/clarovex/clarovex.ini",
          "/etc/xdg/clarovex/clarovex.ini"}},
        {"relative entries are passed over",
         {"", "cfg", "", "rel:/s", ""},
         {"/s/clarovex/clarovex.ini"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(SettingsFileCandidates(c.Search), c.Expected);
    }
    test::TTempDir dir;
    // Only b exists, so the search has to go on past the missing file beside the program and the
    // missing folder a.
    std::filesystem::create_directories(dir.File("b/clarovex"));
    test::WriteFileText(dir.File("b/clarovex/clarovex.ini"), "");
    const TSettingsSearch search{dir.File("bin/clarovex"), "", "",
                                 dir.File("a") + ":" + dir.File("b"), ""};
    EXPECT_EQ(FindSettingsFile(search), dir.File("b/clarovex/clarovex.ini"));
    // With nothing to find the answer is an empty string, not an exception.
    EXPECT_EQ(FindSettingsFile({dir.File("bin/clarovex"), "", "", dir.File("a"), ""}), "");
}

TEST(ImageProbe, SizesFromHeaders) {
    test::TTempDir dir;
    // Width and height differ, so a probe that swapped them would fail for every format.
    const test::TImageRGB image = test::ScanImage(37, 21, 1);
    struct Case {
        const char* Name;
        TImageKind Kind;
    };
    const Case cases[] = {
        {"a.bmp", TImageKind::ikBmp}, {"a.jpg", TImageKind::ikJpeg}, {"a.png", TImageKind::ikPng}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        test::WriteSource(dir.File(c.Name), image);
        TImageSize size;
        ASSERT_TRUE(ProbeImageSize(dir.File(c.Name), size));
        EXPECT_EQ(size.Width, 37);
        EXPECT_EQ(size.Height, 21);
        EXPECT_EQ(size.Kind, c.Kind);
        // At least six bytes a pixel must be planned for: 37 * 21 * 6 = 4662 here. It is a lower
        // bound, so the estimate may grow without breaking the test.
        EXPECT_GE(EstimateSource(dir.File(c.Name)).PeakBytes, 37u * 21u * 6u);
    }
    // A JPEG's frame header after a large metadata segment is still found.
    std::vector<uint8_t> jpeg = test::EncodeJpeg(image, 90);
    // An APP1 marker with the largest length a JPEG segment can state. The length 0xFFFF counts
    // its own two bytes but not the marker's two, hence the 2 + 0xFFFF = 65537 bytes in all.
    std::vector<uint8_t> app1 = {0xFF, 0xE1, 0xFF, 0xFF};
    app1.resize(2 + 0xFFFF, 'x');
    // The segment goes right after the two-byte start-of-image marker, so the probe must step over
    // it to reach the frame header.
    jpeg.insert(jpeg.begin() + 2, app1.begin(), app1.end());
    test::WriteFileBytes(dir.File("exif.jpg"), jpeg);
    TImageSize size;
    EXPECT_TRUE(ProbeImageSize(dir.File("exif.jpg"), size));
    EXPECT_EQ(size.Width, 37);
    // Empty files, bare signatures and plain text must all give false, even under a .png name.
    for (const char* bad : {"", "BM", "\x89PNG\r\n\x1a\n", "\xFF\xD8\xFF\xE0\x00\x10", "text"}) {
        test::WriteFileText(dir.File("bad.png"), bad);
        EXPECT_FALSE(ProbeImageSize(dir.File("bad.png"), size)) << bad;
    }
    EXPECT_FALSE(ProbeImageSize(dir.File("missing.png"), size));
    EXPECT_GT(AvailableMemory(), 0u);
}

// Each job counts itself and its bytes in, holds them for a while and counts itself out, so the
// counters show what the runner let overlap.
TEST(JobRunner, FilesInHandStayWithinTheBudget) {
    struct Case {
        uint64_t Budget;
        std::vector<uint64_t> Peaks;
        int MostAtOnce;  // the largest number of files in hand allowed
    };
    // Two files of 60 exceed 100, so they go one by one; three of 30 make 90 and a fourth would
    // make 120. A budget of 0 sets no limit, so all six may run together.
    const Case cases[] = {
        {100, {60, 60, 60, 60, 60, 60}, 1},
        {100, {30, 30, 30, 30, 30, 30, 30, 30}, 3},
        {100, {150, 10, 10}, 2},  // a file over the budget still runs, alone
        {0, {1000, 1000, 1000, 1000, 1000, 1000}, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.Peaks));
        std::atomic<int> inHand{0}, most{0};
        std::atomic<uint64_t> bytes{0}, mostBytes{0};
        std::atomic<int> overBudgetWithOthers{0};
        // Eight workers are at least as many as the files of any case, so only the budget can hold
        // a file back.
        TJobRunner runner(8, c.Budget, [&](const TPlannedFile& file) {
            const int now = ++inHand;
            const uint64_t b = bytes += file.PeakBytes;
            // The sum may pass the budget only while a file is alone, as with the 150 in a budget
            // of 100.
            if (c.Budget != 0 && b > c.Budget && now > 1) ++overBudgetWithOthers;
            int seen = most.load();
            // Raises the maximum without a lock: a failed exchange reloads seen, and the loop ends
            // once this value is stored or another thread has stored one as large.
            while (now > seen && !most.compare_exchange_weak(seen, now)) {
            }
            // Holding the file for 20 ms makes the jobs overlap; without it they could finish one
            // after another and the check that several ran at once would fail.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            bytes -= file.PeakBytes;
            --inHand;
            return TFileResult{file.Source, file.Output, TFileStatus::fsConverted, "", 0, 0, {}};
        });
        for (size_t i = 0; i < c.Peaks.size(); ++i) {
            runner.Add({"s" + std::to_string(i), "o" + std::to_string(i), c.Peaks[i]});
        }
        runner.Close();
        size_t results = 0;
        while (results < c.Peaks.size()) {
            // Results are added up over many calls, so each must be handed out exactly once for
            // the count to come out right.
            results += runner.TakeResults().size();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        runner.Join();
        EXPECT_EQ(overBudgetWithOthers, 0);
        EXPECT_LE(most, c.MostAtOnce);
        // With room for several, several ran at once.
        if (c.MostAtOnce > 1) {
            EXPECT_GT(most, 1);
        }
        EXPECT_TRUE(runner.Idle());
    }
}

TEST(JobRunner, CancelDropsWhatHasNotStarted) {
    std::atomic<int> started{0};
    // With one worker and no budget, the first file keeps the other four waiting.
    TJobRunner runner(1, 0, [&](const TPlannedFile& file) {
        ++started;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return TFileResult{file.Source, file.Output, TFileStatus::fsConverted, "", 0, 0, {}};
    });
    for (int i = 0; i < 5; ++i) runner.Add({"s", "o", 1});
    while (started == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Called only once the first file has started, and within its 50 ms, so there is one file in
    // hand and the rest are still queued.
    runner.Cancel();
    runner.Join();
    EXPECT_EQ(started, 1);
    // The file already started is finished and its result kept; the dropped ones leave no result.
    EXPECT_EQ(runner.TakeResults().size(), 1u);
}

// Fault: when a later worker thread failed to start, the threads already
// running were destroyed joinable and the program ended in std::terminate.
// A child whose address space leaves room for a few thread stacks only asks
// for 64 workers.
TEST(JobRunner, AWorkerThatCannotStartRaisesTheProjectsError) {
    if (test::UnderAddressSanitizer)
        GTEST_SKIP() << "the sanitizer's own mappings need the address space this test limits";
    // The limit cannot be allowed to hit the test program itself, and an abort in the child
    // reaches the parent as a signal it can report.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        uint64_t kilobytes = 0;
        std::ifstream status("/proc/self/status");
        for (std::string line; std::getline(status, line);) {
            // Skips the seven characters of "VmSize:"; stoull passes over the blanks and stops
            // before the unit.
            if (line.rfind("VmSize:", 0) == 0) kilobytes = std::stoull(line.substr(7));
        }
        // 48 MiB beyond what is already mapped: with the common 8 MiB stacks, six threads at most,
        // far short of 64.
        const rlim_t room = static_cast<rlim_t>((kilobytes + 48 * 1024) * 1024);
        const rlimit limit{room, room};
        // _exit leaves without running the test program's exit handlers in the child. Each status
        // names the step that failed, and 0 is kept for the expected error.
        if (kilobytes == 0 || setrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
        try {
            TJobRunner runner(64, 0, [](const TPlannedFile& file) {
                return TFileResult{file.Source, file.Output, TFileStatus::fsConverted, "", 0,
                                   0,           {}};
            });
            _exit(4);  // every thread started: the limit did not bite
        } catch (const EOutOfResources& e) {
            // The message must begin with these words; finding them further on gives 5.
            _exit(std::string(e.Message).find("Cannot start the conversions") == 0 ? 0 : 5);
        } catch (...) {
            _exit(6);
        }
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // std::terminate would end the child by SIGABRT, which fails here with the signal's number.
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The control group's room is the least over the group and its parents of
// memory.max minus memory.current; "max" is no limit.
TEST(MemoryRoom, ControlGroupLimitsOfTheGroupAndItsParents) {
    test::TTempDir root;
    // Builds a group folder under the temporary root, with each value ending in a newline.
    const auto set = [&](const std::string& group, const std::string& max,
                         const std::string& current) {
        std::filesystem::create_directories(root.File(group));
        test::WriteFileText(root.File(group + "/memory.max"), max + "\n");
        test::WriteFileText(root.File(group + "/memory.current"), current + "\n");
    };
    set("a", "max", "0");
    set("a/b", "104857600", "52428800");  // 50 MiB left
    set("a/b/c", "max", "1000");
    set("d", "2000000", "1500000");
    set("d/e", "4000000", "100");  // the parent's 500,000 binds
    set("f", "1000", "3000");      // over its limit: nothing left
    struct Case {
        const char* ProcCgroup;
        std::optional<uint64_t> Room;
    };
    // Only the "0::" line names the group to look up; lines of numbered hierarchies are passed
    // over. For /d/e the group itself has 3,999,900 left, but its parent has 2,000,000 - 1,500,000
    // = 500,000. For /f the difference is negative and must become 0, not wrap round to a huge
    // unsigned number.
    const Case cases[] = {
        {"0::/a/b/c\n", uint64_t{52428800}},
        {"12:memory:/v1/path\n0::/d/e\n", uint64_t{500000}},
        {"0::/a\n", std::nullopt},
        {"0::/f\n", uint64_t{0}},
        {"4:memory:/only/version/one\n", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ProcCgroup);
        EXPECT_EQ(CgroupRoomOf(c.ProcCgroup, root.Path()), c.Room);
    }
    // The figure is in kB: 2048 * 1024 = 2097152 bytes. A missing line gives no value, which is
    // kept apart from zero bytes available.
    EXPECT_EQ(MemAvailableOf("MemTotal: 9 kB\nMemAvailable:    2048 kB\n"), uint64_t{2097152});
    EXPECT_EQ(MemAvailableOf("MemTotal: 9 kB\n"), std::nullopt);
}

}  // namespace
}  // namespace clarovex
