// The safe save's temporary file: its name, its permissions, that it is
// only ever reached through the descriptor mkstemp gave, and that a signal
// does not leave it behind. The test program is linked with --wrap=fopen and
// --wrap=chmod, so calls that reach a file by name are seen here.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/exceptions.h"
#include "platform/stream.h"
#include "tests/support/test_files.h"

using namespace clarovex;
namespace fs = std::filesystem;
namespace files = clarovex::test;
using files::TTempDir;

namespace {

// Names the calls below reached while a save was watched.
std::vector<std::string> namedCalls;
bool watching = false;

std::vector<std::string> Entries(const TTempDir& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.Path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

mode_t ModeOf(const std::string& name) {
    struct stat info {};
    EXPECT_EQ(lstat(name.c_str(), &info), 0) << name;
    return info.st_mode & 07777;
}

}  // namespace

extern "C" FILE* __real_fopen(const char* name, const char* mode);
extern "C" FILE* __wrap_fopen(const char* name, const char* mode) {
    if (watching) namedCalls.push_back(std::string("fopen ") + name);
    return __real_fopen(name, mode);
}
extern "C" int __real_chmod(const char* name, mode_t mode);
extern "C" int __wrap_chmod(const char* name, mode_t mode) {
    if (watching) namedCalls.push_back(std::string("chmod ") + name);
    return __real_chmod(name, mode);
}

// Fault: the temporary file was closed after mkstemp, reopened by name and
// had its mode changed by name, so the name could lead to another file.
TEST(SafeSave, TemporaryFileIsReachedOnlyThroughItsDescriptor) {
    const TTempDir dir;
    const std::string target = dir.File("out.png");
    files::WriteFileText(target, "old");
    namedCalls.clear();
    watching = true;
    SaveFileSafely(target, [](TStream& s) { s.WriteBuffer("new", 3); });
    watching = false;
    EXPECT_EQ(namedCalls, std::vector<std::string>{});
    EXPECT_EQ(files::ReadFileText(target), "new");
    EXPECT_EQ(Entries(dir), std::vector<std::string>{"out.png"});
}

// Fault: the new output copied the old one's mode, set-user-ID, set-group-ID
// and sticky bits included (6777 gave 6777), and through a symbolic link.
TEST(SafeSave, NewFileTakesThePermissionBitsOfTheRegularFileItReplaces) {
    struct Case {
        mode_t Old, New;
    } cases[] = {{06777, 0777}, {01755, 0755}, {0640, 0640}, {0600, 0600}};
    const TTempDir dir;
    const std::string target = dir.File("out.png");
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::oct << c.Old);
        fs::remove(target);
        files::WriteFileText(target, "old");
        ASSERT_EQ(chmod(target.c_str(), c.Old), 0);
        SaveFileSafely(target, [](TStream& s) { s.WriteBuffer("new", 3); });
        EXPECT_EQ(ModeOf(target), c.New);
    }

    // An old output that is a link: the link is replaced by a file of the
    // usual mode; the file it pointed to keeps its mode and bytes.
    const std::string pointed = dir.File("elsewhere.png");
    files::WriteFileText(pointed, "kept");
    ASSERT_EQ(chmod(pointed.c_str(), 06707), 0);
    fs::remove(target);
    fs::create_symlink(pointed, target);
    {
        const files::TUmask mask(022);
        SaveFileSafely(target, [](TStream& s) { s.WriteBuffer("new", 3); });
    }
    EXPECT_FALSE(fs::is_symlink(target));
    EXPECT_EQ(ModeOf(target), 0644u);
    EXPECT_EQ(ModeOf(pointed), 06707u);
    EXPECT_EQ(files::ReadFileText(pointed), "kept");
}

// Fault: the temporary name was the output's plus eight characters, so an
// output name of 241 to 255 bytes failed with "File name too long".
TEST(SafeSave, LongestFileNamesSave) {
    const TTempDir dir;
    for (size_t length : {size_t{240}, size_t{241}, size_t{248}, size_t{255}}) {
        SCOPED_TRACE(length);
        const std::string name = std::string(length - 4, 'n') + ".png";
        SaveFileSafely(dir.File(name), [](TStream& s) { s.WriteBuffer("new", 3); });
        EXPECT_EQ(files::ReadFileText(dir.File(name)), "new");
        // An existing output is replaced alike.
        SaveFileSafely(dir.File(name), [](TStream& s) { s.WriteBuffer("newer", 5); });
        EXPECT_EQ(files::ReadFileText(dir.File(name)), "newer");
        EXPECT_EQ(Entries(dir), std::vector<std::string>{name});
        fs::remove(dir.File(name));
    }
}

// Saves `target` through blocks written slowly without end, saying on
// `ready` after the fourth block that the temporary file is being written;
// only a signal or an error stops it.
static void SaveWithoutEnd(const std::string& target, size_t blockSize, int ready) {
    try {
        SaveFileSafely(target, [&](TStream& s) {
            const std::vector<uint8_t> block(blockSize, 7);
            for (int i = 0;; ++i) {
                s.WriteBuffer(block.data(), block.size());
                if (i == 3) (void)!write(ready, "w", 1);
                usleep(2000);
            }
        });
    } catch (...) {
    }
}

// Fault: stopped by a signal while writing, the program left its hidden
// temporary file behind, up to the output's size. A child writes slowly
// through SaveFileSafely and is stopped half-way from here; the signal
// still ends it.
TEST(SafeSave, StoppingSignalRemovesTheTemporaryFile) {
    for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(strsignal(signal));
        const TTempDir dir;
        const std::string target = dir.File("out.png");
        files::WriteFileText(target, "old");
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            alarm(20);
            const rlimit noCore{0, 0};  // SIGQUIT would dump one
            setrlimit(RLIMIT_CORE, &noCore);
            close(ready[0]);
            SaveWithoutEnd(target, 1 << 20, ready[1]);
            _exit(3);
        }
        close(ready[1]);
        char byte = 0;
        ASSERT_EQ(read(ready[0], &byte, 1), 1);
        close(ready[0]);
        EXPECT_EQ(Entries(dir).size(), 2u) << "the temporary file is being written";
        kill(child, signal);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        EXPECT_EQ(Entries(dir), std::vector<std::string>{"out.png"});
        EXPECT_EQ(files::ReadFileText(target), "old");
    }
}

// Fault: --no-clobber checked for the output before the conversion, and the
// rename at its end replaced a file made meanwhile.
TEST(SafeSave, WithoutReplacingKeepsAFileMadeDuringTheSave) {
    const TTempDir dir;
    const std::string target = dir.File("out.png");
    {
        const TSaveWithoutReplacing keep;
        EXPECT_THROW(SaveFileSafely(target,
                                    [&](TStream& s) {
                                        files::WriteFileText(target, "theirs");
                                        s.WriteBuffer("ours", 4);
                                    }),
                     EFileExistsError);
        EXPECT_EQ(files::ReadFileText(target), "theirs");
        EXPECT_EQ(Entries(dir), std::vector<std::string>{"out.png"});
        // Where nothing is in the way the save puts its file in place.
        fs::remove(target);
        SaveFileSafely(target, [](TStream& s) { s.WriteBuffer("ours", 4); });
        EXPECT_EQ(files::ReadFileText(target), "ours");
    }
    // Another thread, and this one after the scope, replace as before.
    std::thread other(
        [&] { SaveFileSafely(target, [](TStream& s) { s.WriteBuffer("other", 5); }); });
    other.join();
    EXPECT_EQ(files::ReadFileText(target), "other");
    SaveFileSafely(target, [](TStream& s) { s.WriteBuffer("new", 3); });
    EXPECT_EQ(files::ReadFileText(target), "new");
}

// Saves in several threads at once: a signal removes every temporary file,
// and once all of them end (in any order) the previous handler is back.
TEST(SafeSave, SavesInSeveralThreadsShareTheCleanup) {
    constexpr int Threads = 4;
    const TTempDir dir;
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        alarm(20);
        close(ready[0]);
        std::vector<std::thread> savers;
        for (int t = 0; t < Threads; ++t) {
            savers.emplace_back([&, t] {
                SaveWithoutEnd(dir.File("out" + std::to_string(t) + ".png"), 1 << 16, ready[1]);
            });
        }
        for (std::thread& saver : savers) saver.join();
        _exit(3);
    }
    close(ready[1]);
    for (int t = 0; t < Threads; ++t) {
        char byte = 0;
        ASSERT_EQ(read(ready[0], &byte, 1), 1);
    }
    close(ready[0]);
    EXPECT_EQ(Entries(dir).size(), static_cast<size_t>(Threads));
    kill(child, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    EXPECT_TRUE(Entries(dir).empty());

    // Overlapping saves that end in another order than they began: a begins,
    // b begins, a ends, b ends.
    std::promise<void> aBegun, bBegun, aEnded;
    std::thread first([&] {
        SaveFileSafely(dir.File("a.png"), [&](TStream& s) {
            aBegun.set_value();
            bBegun.get_future().wait();
            s.WriteBuffer("a", 1);
        });
        aEnded.set_value();
    });
    std::thread second([&] {
        aBegun.get_future().wait();
        SaveFileSafely(dir.File("b.png"), [&](TStream& s) {
            bBegun.set_value();
            aEnded.get_future().wait();
            s.WriteBuffer("b", 1);
        });
    });
    first.join();
    second.join();
    EXPECT_EQ(files::ReadFileText(dir.File("a.png")), "a");
    EXPECT_EQ(files::ReadFileText(dir.File("b.png")), "b");
    struct sigaction after {};
    sigaction(SIGTERM, nullptr, &after);
    EXPECT_EQ(after.sa_handler, SIG_DFL);
}

// The handlers are the save's own: afterwards the previous ones are back,
// and an ignored signal stays ignored.
TEST(SafeSave, PreviousSignalHandlersComeBack) {
    static std::atomic<int> seen{0};
    struct sigaction mine {
    }, old{};
    mine.sa_handler = [](int) { ++seen; };
    sigemptyset(&mine.sa_mask);
    ASSERT_EQ(sigaction(SIGHUP, &mine, &old), 0);
    struct sigaction ignore {
    }, oldInt{};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(SIGINT, &ignore, &oldInt), 0);
    const TTempDir dir;
    SaveFileSafely(dir.File("out.png"), [](TStream& s) {
        struct sigaction during {};
        sigaction(SIGINT, nullptr, &during);
        EXPECT_EQ(during.sa_handler, SIG_IGN);
        s.WriteBuffer("new", 3);
    });
    struct sigaction after {};
    sigaction(SIGHUP, nullptr, &after);
    EXPECT_EQ(after.sa_handler, mine.sa_handler);
    sigaction(SIGINT, nullptr, &after);
    EXPECT_EQ(after.sa_handler, SIG_IGN);
    raise(SIGHUP);
    EXPECT_EQ(seen, 1);
    sigaction(SIGHUP, &old, nullptr);
    sigaction(SIGINT, &oldInt, nullptr);
}
