// The command line over files and folders, run as the real program: which
// sources a walk takes, where outputs go, that they hold the batch mode's
// bytes, collisions refused up front, the overwrite policies, damaged files
// among good ones, and -j 8 writing what -j 1 writes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "app/core/batch.h"
#include "tests/cli/cli_fixture.h"

namespace clarovex {
namespace {

namespace fs = std::filesystem;
using test::TCommandLineTest;
using test::TProgramResult;

// The bytes batch mode writes for the source with no settings file.
std::vector<uint8_t> BatchBytes(const std::string& source, bool gif = false) {
    // The reference is made in a folder of its own, so its output never shows up among the files a
    // test lists.
    test::TTempDir dir;
    // The file name is kept because the name of the output is derived from it.
    const std::string copy = dir.File(fs::path(source).filename().string());
    fs::copy_file(source, copy);
    const std::string ini = dir.File("settings.INI");
    if (gif) test::WriteFileText(ini, "[PARAMS]\nOUT_FILE_EXT=GIF\n");
    std::string error;
    // EXPECT and not ASSERT: a fatal assertion returns without a value, which this function cannot
    // do.
    EXPECT_EQ(RunBatch(copy, gif ? ini : "", error), 0) << error;
    return test::ReadFileBytes(BatchOutputFileName(copy, gif));
}

// The tests compare the list of files before and after a run, so an output too many is noticed as
// well as a missing one, and compare contents with what BatchBytes gives for the same source.
// Cases that share a test must clear their folders first, since they all work in the same place.
class Folders : public TCommandLineTest {
protected:
    // Sources at three depths, with things a walk must pass over.
    void MakeTree() {
        // The extensions differ in case across the tree, so the walk has to match them without
        // regard to case.
        Write("scans/a.jpg", test::ScanImage(60, 40, 1));
        Write("scans/B.BMP", test::ScanImage(50, 30, 2));
        Write("scans/c.Png", test::ScanImage(40, 40, 3));
        WriteText("scans/notes.txt", "not an image");
        Write("scans/.hidden.png", test::ScanImage(20, 20, 4));
        // Named like an output of the program: a walk passes it over, but it is converted when
        // given by name.
        Write("scans/old_TR.PNG", test::ScanImage(20, 20, 5));
        Write("scans/sub/d.jpeg", test::ScanImage(30, 50, 6));
        Write("scans/sub/deeper/e.bmp", test::ScanImage(25, 25, 7));
        // The file has an ordinary name; it is the folder's leading dot that must keep the walk
        // out.
        Write("scans/.cache/f.png", test::ScanImage(20, 20, 8));
        // An ordinary source while out is just a folder, but passed over when the same folder is
        // given with -o.
        Write("scans/sub/out/z.bmp", test::ScanImage(20, 20, 14));
    }
};

TEST_F(Folders, WalksTakeSourcesOnlyAndPlaceOutputs) {
    struct Case {
        const char* Name;
        std::vector<std::string> Args;
        // Created by the run, and the source each is made from.
        std::vector<std::pair<std::string, std::string>> Outputs;
    };
    // The last case names scans/a.jpg a second time as ./scans/a.jpg. Both spellings mean one
    // file, so it is converted once and not refused as two sources writing a_TR.PNG.
    const Case cases[] = {
        // One folder alone is batch mode's one path, which refuses folders.
        {"a folder: its own sources only",
         {"-j", "4", "scans"},
         {{"scans/a_TR.PNG", "scans/a.jpg"},
          {"scans/B_TR.PNG", "scans/B.BMP"},
          {"scans/c_TR.PNG", "scans/c.Png"}}},
        {"recursive",
         {"-r", "scans/"},
         {{"scans/a_TR.PNG", "scans/a.jpg"},
          {"scans/B_TR.PNG", "scans/B.BMP"},
          {"scans/c_TR.PNG", "scans/c.Png"},
          {"scans/sub/d_TR.PNG", "scans/sub/d.jpeg"},
          {"scans/sub/deeper/e_TR.PNG", "scans/sub/deeper/e.bmp"},
          {"scans/sub/out/z_TR.PNG", "scans/sub/out/z.bmp"}}},
        {"recursive into an output folder keeps the relative folders",
         {"-r", "-o", "out/new", "scans"},
         {{"out/new/a_TR.PNG", "scans/a.jpg"},
          {"out/new/B_TR.PNG", "scans/B.BMP"},
          {"out/new/c_TR.PNG", "scans/c.Png"},
          {"out/new/sub/d_TR.PNG", "scans/sub/d.jpeg"},
          {"out/new/sub/deeper/e_TR.PNG", "scans/sub/deeper/e.bmp"},
          {"out/new/sub/out/z_TR.PNG", "scans/sub/out/z.bmp"}}},
        {"an output folder inside the walked one is not walked",
         {"-r", "-o", "scans/sub/out", "scans/sub"},
         {{"scans/sub/out/d_TR.PNG", "scans/sub/d.jpeg"},
          {"scans/sub/out/deeper/e_TR.PNG", "scans/sub/deeper/e.bmp"}}},
        {"two paths, no option",
         {"scans/a.jpg", "scans/sub/d.jpeg"},
         {{"scans/a_TR.PNG", "scans/a.jpg"}, {"scans/sub/d_TR.PNG", "scans/sub/d.jpeg"}}},
        {"files given are taken as they are, our outputs too",
         {"-o", "out", "scans/sub/d.jpeg", "scans/old_TR.PNG"},
         {{"out/d_TR.PNG", "scans/sub/d.jpeg"}, {"out/old_TR_TR.PNG", "scans/old_TR.PNG"}}},
        {"another suffix; _TR outputs are still passed over",
         {"--suffix", ".clear", "scans"},
         {{"scans/a.clear.PNG", "scans/a.jpg"},
          {"scans/B.clear.PNG", "scans/B.BMP"},
          {"scans/c.clear.PNG", "scans/c.Png"}}},
        {"a shell glob and the same file twice",
         {"scans/a.jpg", "scans/B.BMP", "./scans/a.jpg"},
         {{"scans/a_TR.PNG", "scans/a.jpg"}, {"scans/B_TR.PNG", "scans/B.BMP"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Outputs left by the case before would be listed in the snapshot below and so would not
        // count as created.
        fs::remove_all(Path("scans"));
        fs::remove_all(Path("out"));
        MakeTree();
        const std::set<std::string> before = Files();
        const TProgramResult run = Run(c.Args);
        EXPECT_EQ(run.ExitStatus, 0) << run.Stderr;
        EXPECT_EQ(run.Stderr, "");  // not a terminal, not verbose
        EXPECT_EQ(run.Stdout, "");
        std::set<std::string> created;
        for (const std::string& name : Files()) {
            if (before.count(name) == 0) created.insert(name);
        }
        std::set<std::string> expected;
        for (const auto& [output, source] : c.Outputs) {
            expected.insert(output);
            // A missing output is not read here; the comparison of the two sets below reports it
            // by name.
            if (!test::FileExists(Path(output))) continue;
            EXPECT_EQ(test::ReadFileBytes(Path(output)), BatchBytes(Path(source))) << output;
        }
        // Equal sets mean that no expected output is missing and that nothing else, such as a
        // temporary file, was left.
        EXPECT_EQ(created, expected);
    }
}

TEST_F(Folders, CollidingOutputsAreRefusedBeforeAnyWork) {
    struct Case {
        const char* Name;
        std::vector<std::string> Sources;
        std::vector<std::string> Args;
        const char* Message;
    };
    // In the first case a.jpg and a.png both lead to in/a_TR.PNG, in the second both folders'
    // a.bmp lead to out/a_TR.PNG. In the third c.jpg would write c_TR.PNG, itself given as a
    // source, and in the last an empty suffix turns d.PNG into its own name. Each case also has
    // b.bmp, which collides with nothing, so its missing output shows that the whole run was
    // refused.
    const Case cases[] = {
        {"two sources, one name",
         {"in/a.jpg", "in/a.png", "in/b.bmp"},
         {"-j2", "in"},
         "would both write"},
        {"one output folder for two folders",
         {"in/x/a.bmp", "in/y/a.bmp", "in/b.bmp"},
         {"-o", "out", "in/x/a.bmp", "in/y/a.bmp", "in/b.bmp"},
         "would both write"},
        {"an output that is a source",
         {"in/c.jpg", "in/c_TR.PNG", "in/b.bmp"},
         {"in/c.jpg", "in/c_TR.PNG", "in/b.bmp"},
         "would write over the source"},
        {"an empty suffix on a source of the output's name",
         {"in/d.PNG", "in/b.bmp"},
         {"--suffix", "", "in"},
         "would write over the source"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        fs::remove_all(Path("in"));
        for (const std::string& source : c.Sources) Write(source, test::ScanImage(20, 20, 9));
        const std::set<std::string> before = Files();
        const TProgramResult run = Run(c.Args);
        // Status 2 is for a run refused as a whole; files that fail one by one give 1.
        EXPECT_EQ(run.ExitStatus, 2);
        EXPECT_NE(run.Stderr.find(c.Message), std::string::npos) << run.Stderr;
        EXPECT_NE(run.Stderr.find("nothing was converted"), std::string::npos) << run.Stderr;
        EXPECT_EQ(Files(), before);
    }
}

TEST_F(Folders, OverwritePoliciesWithAnOlderOutput) {
    struct Case {
        std::vector<std::string> Args;
        int Exit;
        bool Replaced;
        const char* Stderr;  // fragment; "" for none
    };
    // With no option an existing output is replaced, as with --overwrite. --skip-existing and
    // --no-clobber both keep it, but only the second counts the file as failed, hence status 1 and
    // a message.
    const Case cases[] = {
        {{}, 0, true, ""},
        {{"--overwrite"}, 0, true, ""},
        {{"--skip-existing"}, 0, false, ""},
        {{"--no-clobber"}, 1, false, "in/a.bmp: the output exists"},
        {{"--no-clobber", "--overwrite"}, 0, true, ""},  // the later option wins
    };
    // Three bytes that no conversion could produce, so a kept output and a replaced one cannot be
    // confused.
    const std::vector<uint8_t> old = {'o', 'l', 'd'};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.Args));
        fs::remove_all(Path("in"));
        Write("in/a.bmp", test::ScanImage(30, 20, 10));
        Write("in/b.jpg", test::ScanImage(30, 20, 11));
        test::WriteFileBytes(Path("in/a_TR.PNG"), old);
        std::vector<std::string> args = c.Args;
        // Added after the policy options; -j 2 and the folder are the same in each case.
        args.insert(args.end(), {"-j", "2", "in"});
        const TProgramResult run = Run(args);
        EXPECT_EQ(run.ExitStatus, c.Exit) << run.Stderr;
        const std::vector<uint8_t> now = test::ReadFileBytes(Path("in/a_TR.PNG"));
        EXPECT_EQ(now, c.Replaced ? BatchBytes(Path("in/a.bmp")) : old);
        // The other file converts whatever the policy.
        EXPECT_EQ(test::ReadFileBytes(Path("in/b_TR.PNG")), BatchBytes(Path("in/b.jpg")));
        // An empty fragment would be found in any text, so silence has to be checked separately.
        if (*c.Stderr == '\0') {
            EXPECT_EQ(run.Stderr, "");
        } else {
            EXPECT_NE(run.Stderr.find(c.Stderr), std::string::npos) << run.Stderr;
        }
    }
}

TEST_F(Folders, DamagedFilesFailAloneAndAreNamed) {
    Write("in/good.bmp", test::ScanImage(40, 30, 12));
    Write("in/sub/good.jpg", test::ScanImage(40, 30, 13));
    // Begins with the true PNG signature, so the first bytes look right and the failure has to
    // come from what follows.
    test::WriteFileText(Path("in/damaged.png"), "\x89PNG\r\n\x1a\n this is no PNG");
    std::vector<uint8_t> cut = test::ReadFileBytes(Path("in/sub/good.jpg"));
    // Only the first third is kept, taken from a file that converts whole, so the cut is the one
    // cause of failure.
    cut.resize(cut.size() / 3);
    test::WriteFileBytes(Path("in/sub/cut.jpg"), cut);
    // The missing file is given by name beside a folder. It counts as one failed file, status 1,
    // and does not stop the others.
    const TProgramResult run = Run({"-r", "-j", "3", "in", "in/missing.bmp"});
    EXPECT_EQ(run.ExitStatus, 1);
    // The cut one ends inside its Huffman tables.
    for (const char* name : {"in/damaged.png", "in/sub/cut.jpg", "in/missing.bmp"}) {
        EXPECT_NE(run.Stderr.find(std::string("clarovex: ") + name + ": "), std::string::npos)
            << name << "\n"
            << run.Stderr;
    }
    EXPECT_EQ(test::ReadFileBytes(Path("in/good_TR.PNG")), BatchBytes(Path("in/good.bmp")));
    EXPECT_EQ(test::ReadFileBytes(Path("in/sub/good_TR.PNG")), BatchBytes(Path("in/sub/good.jpg")));
    // A failed conversion must not leave a partial output under the final name.
    EXPECT_FALSE(test::FileExists(Path("in/damaged_TR.PNG")));
    EXPECT_FALSE(test::FileExists(Path("in/sub/cut_TR.PNG")));
    // No temporary file stays behind.
    for (const std::string& name : Files()) {
        // A leading dot marks a temporary name; none of the sources here has one, so any found was
        // left by the run.
        EXPECT_NE(fs::path(name).filename().string()[0], '.') << name;
    }
}

// The creation mask for a test's lifetime; the previous one comes back even
// when an assertion ends the test early.
class TUmask {
public:
    // umask() sets the new mask and returns the old one, so a single call does both. The mask
    // belongs to the whole process and is inherited by the programs started from it.
    explicit TUmask(mode_t mask) : previous_(umask(mask)) {}
    ~TUmask() { umask(previous_); }
    // A copy would put the old mask back when destroyed, while the original is still in use.
    TUmask(const TUmask&) = delete;
    TUmask& operator=(const TUmask&) = delete;

private:
    mode_t previous_;
};

TEST_F(Folders, EightJobsWriteWhatOneJobWrites) {
    // New files asked for with mode 0666 become 0644 under this mask, the value checked below
    // whatever mask the tests were started with.
    const TUmask mask(022);
    const char* extensions[] = {".bmp", ".jpg", ".png", ".JPEG"};
    for (int i = 0; i < 40; ++i) {
        const std::string folder = i % 3 == 0 ? "in/" : i % 3 == 1 ? "in/a/" : "in/a/b/";
        // The number keeps the names apart, while folder, extension and size change at different
        // rates. For i = 10 this writes in/a/scan10.png, 110 by 70 pixels.
        Write(folder + "scan" + std::to_string(i) + extensions[i % 4],
              test::ScanImage(40 + i * 7 % 90, 30 + i * 11 % 70, static_cast<uint32_t>(i)));
    }
    for (const char* format : {"png", "gif"}) {
        SCOPED_TRACE(format);
        // One folder for each format and job count, all outside the sources, so no run meets the
        // outputs of another.
        const std::string one = std::string("one-") + format,
                          eight = std::string("eight-") + format;
        ASSERT_EQ(Run({"-r", "-j", "1", "--format", format, "-o", one, "in"}).ExitStatus, 0);
        ASSERT_EQ(Run({"-r", "-j8", "--format", format, "-o", eight, "in"}).ExitStatus, 0);
        size_t compared = 0;
        for (const auto& entry : fs::recursive_directory_iterator(Path(one))) {
            if (!entry.is_regular_file()) continue;
            // The path below the output folder, such as a/b/scan2_TR.PNG, is the same in both
            // runs, so it leads to the file's counterpart.
            const std::string relative = fs::relative(entry.path(), Path(one)).string();
            const std::string parallel = Path(eight + "/" + relative);
            EXPECT_EQ(test::ReadFileBytes(entry.path().string()), test::ReadFileBytes(parallel))
                << relative;
            // New files take the creation mask, which parallel saves must not disturb.
            EXPECT_EQ(fs::status(parallel).permissions() & fs::perms::all, fs::perms(0644))
                << relative;
            ++compared;
        }
        // Without this count the loop would also pass on an empty folder; all 40 sources must have
        // been compared.
        EXPECT_EQ(compared, 40u);
    }
}

}  // namespace
}  // namespace clarovex
