#include "platform/stream.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/exceptions.h"

using namespace clarovex;
namespace fs = std::filesystem;

namespace {

struct TempDir {
    fs::path Path;
    TempDir() {
        char pattern[] = "/tmp/clarovex-stream-XXXXXX";
        Path = mkdtemp(pattern);
    }
    ~TempDir() {
        std::error_code ec;
        fs::permissions(Path, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(Path, ec);
    }
    size_t Count() const {
        return static_cast<size_t>(std::distance(fs::directory_iterator(Path), {}));
    }
};

std::string ReadText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST(Stream, MemoryStreamReadsWritesAndSeeks) {
    TMemoryStream s;
    s.WriteBuffer("abcdef", 6);
    EXPECT_EQ(s.Size(), 6);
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
    if (geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
    fs::path folder = dir.Path / "ro";
    fs::create_directory(folder);
    std::ofstream(folder / "x") << "old";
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

TEST(Stream, NewFilesGetTheUsualPermissions) {
    TempDir dir;
    fs::path target = dir.Path / "fresh.gif";
    mode_t old = umask(022);
    SaveFileSafely(target, [](TStream& s) { s.WriteBuffer("x", 1); });
    umask(old);
    struct stat st;
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

// A full disk shows up at the write or at the flush; either way Close says
// so, also for writers that do not look at what each write moved.
TEST(Stream, FullDiskIsReportedAtClose) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this system";
    for (size_t size : {size_t{10}, size_t{1} << 20}) {
        TFileStream stream("/dev/full", TFileMode::fmCreate);
        std::vector<uint8_t> bytes(size, 7);
        stream.Write(bytes.data(), bytes.size());
        try {
            stream.Close();
            ADD_FAILURE() << size << " bytes reported as written";
        } catch (const EWriteError& e) {
            EXPECT_NE(std::string(e.what()).find("No space left on device"), std::string::npos)
                << e.what();
        }
    }
}
