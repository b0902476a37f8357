/*
 * Checks in-memory reading and seeking, all-or-nothing saving, opening files for reading, and how
 * a full disk is reported. Saving tests work in a fresh folder per test and judge the outcome from
 * outside: the target's content, its mode, and the number of entries left beside it. The check for
 * odd file kinds does its reading in a child process, so a read that blocks becomes a status to
 * compare. Expected failures are told apart by exception type and, for opening and full disks, by
 * message text.
 */
#include "platform/stream.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/bitmap.h"
#include "platform/exceptions.h"
#include "tests/platform/child_process.h"
#include "tests/support/test_files.h"

using namespace clarovex;
namespace fs = std::filesystem;

namespace {

struct TempDir {
    fs::path Path;
    TempDir() {
        // mkdtemp overwrites the X's in place, so this has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/clarovex-stream-XXXXXX";
        Path = mkdtemp(pattern);
    }
    ~TempDir() {
        // The error_code overloads report file system failures through ec; the throwing ones could
        // end the program from inside a destructor.
        std::error_code ec;
        fs::permissions(Path, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(Path, ec);
    }
    size_t Count() const {
        // Counts direct entries without descending. A temporary file left beside one saved file
        // would make it 2.
        return static_cast<size_t>(std::distance(fs::directory_iterator(Path), {}));
    }
};

// A file that cannot be opened reads as an empty string, so compare with non-empty text to notice
// a missing one.
std::string ReadText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST(Stream, MemoryStreamReadsWritesAndSeeks) {
    TMemoryStream s;
    s.WriteBuffer("abcdef", 6);
    EXPECT_EQ(s.Size(), 6);
    // From position 4 of 6, Read moves the two bytes that remain and returns 2. From position 5
    // one byte remains, and ReadBuffer throws because it must fill the whole request.
    s.SetPosition(4);
    char buf[4] = {};
    EXPECT_EQ(s.Read(buf, 4), 2u);
    EXPECT_EQ(std::string(buf, 2), "ef");
    s.SetPosition(5);
    EXPECT_THROW(s.ReadBuffer(buf, 2), EReadError);
}

TEST(Stream, SafeSaveReplacesOnlyWhenComplete) {
    TempDir dir;
    fs::path target = dir.Path / "out.png";
    std::ofstream(target) << "old";
    SaveFileSafely(target, [](TStream& s) { s.WriteBuffer("new", 3); });
    EXPECT_EQ(ReadText(target), "new");
    EXPECT_EQ(dir.Count(), 1u);

    EXPECT_THROW(SaveFileSafely(target,
                                [](TStream& s) {
                                    // The callback fails after writing some bytes. Its own
                                    // exception has to reach the caller, and the target must still
                                    // hold the result of the earlier save.
                                    s.WriteBuffer("partial", 7);
                                    throw EWriteError("Stream write error");
                                }),
                 EWriteError);
    EXPECT_EQ(ReadText(target), "new");
    EXPECT_EQ(dir.Count(), 1u) << "no temporary file is left behind";
}

TEST(Stream, SafeSaveRefusesDirectoriesAndReadOnlyFolders) {
    TempDir dir;
    fs::create_directory(dir.Path / "target");
    EXPECT_THROW(SaveFileSafely(dir.Path / "target", [](TStream&) {}), EFCreateError);
    EXPECT_TRUE(fs::is_directory(dir.Path / "target"));

    // A folder nobody may create files in, even root.
    EXPECT_THROW(SaveFileSafely("/proc/self/out.png", [](TStream& s) { s.WriteBuffer("n", 1); }),
                 EFCreateError);
    // This comes after the /proc case so that a run as root still checks that one.
    if (geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
    fs::path folder = dir.Path / "ro";
    fs::create_directory(folder);
    std::ofstream(folder / "x") << "old";
    // Creating or renaming an entry needs write permission on the folder, whatever the mode of x
    // itself. The exec bit stays so that x can be opened again for the final comparison.
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_THROW(SaveFileSafely(folder / "x", [](TStream& s) { s.WriteBuffer("n", 1); }),
                 EFCreateError);
    EXPECT_EQ(ReadText(folder / "x"), "old");
}

TEST(Stream, OpeningAMissingFileNamesIt) {
    try {
        TFileStream s("/nonexistent/clarovex/none.bmp", TFileMode::fmOpenRead);
        FAIL();
    } catch (const EFOpenError& e) {
        EXPECT_NE(std::string(e.what()).find("Cannot open file \"/nonexistent/clarovex/none.bmp\""),
                  std::string::npos);
    }
}

// Faults: a named pipe as the source hung the program for ever (opening it
// waits for a writer), /dev/zero was read until memory ran out, and a folder
// named like an image was "No such file or directory". Each is refused at
// once, saying what it is.
TEST(Stream, ReadsOnlyRegularFiles) {
    TempDir dir;
    fs::create_directory(dir.Path / "x.png");
    ASSERT_EQ(mkfifo((dir.Path / "f.png").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", dir.Path / "zero.bmp");
    std::ofstream(dir.Path / "plain.bmp") << "bytes";
    struct Case {
        const char* Name;
        const char* Message;  // empty: reads
    } cases[] = {
        {"x.png", "It is a folder"},
        {"f.png", "It is not a regular file"},
        {"zero.bmp", "It is not a regular file"},
        {"none.bmp", "No such file or directory"},
        {"plain.bmp", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string name = (dir.Path / c.Name).string();
        // An empty string means that reading must succeed. For x.png the text is: Cannot open file
        // "<folder>/x.png". It is a folder
        const std::string want =
            *c.Message ? "Cannot open file \"" + name + "\". " + c.Message : std::string();
        // Every way a file is read: the stream, whole-file reading, a graphic.
        const int status = clarovex::test::RunInChild([&] {
            int wrong = 0;
            auto check = [&](const std::function<void()>& read) {
                try {
                    read();
                    // Returning normally is wrong when an error was wanted. When none was, want is
                    // empty and differs from the message caught below, so an unexpected
                    // EFOpenError counts too.
                    wrong += !want.empty();
                } catch (const EFOpenError& e) {
                    wrong += e.Message != want;
                }
            };
            check([&] { TFileStream stream(name, TFileMode::fmOpenRead); });
            check([&] { ReadWholeFile(name); });
            check([&] {
                TBitmap bitmap;
                try {
                    // plain.bmp holds five bytes of text: it opens, then fails as a picture. That
                    // is swallowed because opening is what is judged here.
                    bitmap.LoadFromFile(name);
                } catch (const EInvalidGraphic&) {  // a stream that opens but is no BMP
                }
            });
            return wrong;
        });
        EXPECT_EQ(status, 0) << (status == 128 + SIGALRM ? "hung" : "wrong outcome");
    }
}

TEST(Stream, NewFilesGetTheUsualPermissions) {
    TempDir dir;
    fs::path target = dir.Path / "fresh.gif";
    {
        // With this mask the usual creation mode 0666 becomes 0666 & ~022 = 0644. A file keeping
        // the private 0600 that mkstemp gives would fail the check.
        const test::TUmask mask(022);
        SaveFileSafely(target, [](TStream& s) { s.WriteBuffer("x", 1); });
    }
    struct stat st;
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

// A full disk shows up at the write or at the flush; either way Close says
// so, also for writers that do not look at what each write moved.
TEST(Stream, FullDiskIsReportedAtClose) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this system";
    // Ten bytes can wait in a buffer until the flush, while 1 MiB is more than usual buffers hold
    // and reaches the device during the write.
    for (size_t size : {size_t{10}, size_t{1} << 20}) {
        TFileStream stream("/dev/full", TFileMode::fmCreate);
        std::vector<uint8_t> bytes(size, 7);
        stream.Write(bytes.data(), bytes.size());
        try {
            stream.Close();
            ADD_FAILURE() << size << " bytes reported as written";
        } catch (const EWriteError& e) {
            // This is the system's text for ENOSPC, so the original cause must survive until
            // Close.
            EXPECT_NE(std::string(e.what()).find("No space left on device"), std::string::npos)
                << e.what();
        }
    }
}
