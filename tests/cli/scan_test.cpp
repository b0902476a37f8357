// Scanning through the real program and SANE's test backend, enabled alone
// in a SANE configuration folder of the test's own (dll.conf naming `test`,
// test.conf choosing its picture and its way of sending it). The scan's
// result is checked against the same picture as SANE's scanimage writes it,
// converted as a PNM source, and against what the pictures are (solid
// colours, a grid of 10 mm squares).
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/app/image_files.h"
#include "tests/cli/cli_support.h"

namespace clarovex {
namespace {

using test::ReadFileBytes;
using test::TTempDir;

const std::string Program = CLAROVEX_BINARY;

// The test backend comes with SANE's library itself.
bool HasTestBackend() {
    void* library = dlopen("libsane.so.1", RTLD_LAZY | RTLD_LOCAL);
    if (library == nullptr) return false;
    dlclose(library);
    return true;
}

bool HasScanimage() {
    return std::system("command -v scanimage >/dev/null 2>&1") == 0;
}

// A SANE configuration folder with only the test backend, its test.conf
// holding `conf`; output and work folders beside it.
class TScanSetup {
public:
    explicit TScanSetup(const std::string& conf = "", bool testBackend = true) {
        std::filesystem::create_directory(dir_.File("sane"));
        std::filesystem::create_directory(dir_.File("out"));
        test::WriteFileText(dir_.File("sane/dll.conf"), testBackend ? "test\n" : "");
        test::WriteFileText(dir_.File("sane/test.conf"), conf);
    }
    std::string Out() const { return dir_.File("out"); }
    std::string File(const std::string& name) const { return dir_.File(name); }

    test::TRunSetup Setup(std::vector<std::string> arguments) const {
        arguments.insert(arguments.begin(), Program);
        return {arguments, dir_.Path(), {{"SANE_CONFIG_DIR", dir_.File("sane")}}};
    }
    test::TProgramResult Run(const std::vector<std::string>& arguments) const {
        return test::Run(Setup(arguments));
    }
    // The outputs in out/, by name.
    std::vector<std::string> Outputs() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(Out()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // SANE's own front end writes the scan as a Netpbm file. scanimage ends
    // SANE, which once in a while waits for ever on the loader's lock as it
    // unloads the backend: such a run is killed and tried again.
    bool Scanimage(const std::vector<std::string>& arguments, const std::string& file) const {
        std::string command =
            "SANE_CONFIG_DIR='" + dir_.File("sane") + "' timeout -s KILL 20 scanimage -d test:0";
        for (const std::string& a : arguments) command += " '" + a + "'";
        command += " --format=pnm > '" + file + "' 2>/dev/null";
        for (int attempt = 0; attempt < 3; ++attempt)
            if (std::system(command.c_str()) == 0) return true;
        return false;
    }

private:
    TTempDir dir_;
};

#define REQUIRE_SANE()                                                             \
    if (!HasTestBackend()) GTEST_SKIP() << "SANE's test backend is not installed"; \
    static_assert(true)

// The pixels per inch of a PNG's pHYs chunk, 0 when it has none.
double PhysDpi(const std::vector<uint8_t>& png) {
    const std::string bytes(png.begin(), png.end());
    const size_t at = bytes.find("pHYs");
    if (at == std::string::npos || at + 13 > bytes.size()) return 0;
    const uint32_t perMetre = static_cast<uint32_t>(png[at + 4]) << 24 | png[at + 5] << 16 |
                              png[at + 6] << 8 | png[at + 7];
    return perMetre * 0.0254;
}

TEST(Scan, ListScannersNamesTheTestDevices) {
    REQUIRE_SANE();
    const TScanSetup scan;
    const test::TProgramResult run = scan.Run({"--list-scanners"});
    ASSERT_EQ(run.ExitStatus, 0) << run.Stderr;
    EXPECT_EQ(run.Stdout.rfind("test:0\t", 0), 0u) << run.Stdout;
    EXPECT_NE(run.Stdout.find("\ntest:1\t"), std::string::npos) << run.Stdout;
}

TEST(Scan, WithoutAnyScannerSaysSoAndFails) {
    REQUIRE_SANE();
    const TScanSetup scan("", false);
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--list-scanners"}, {"--scan", "-o", scan.Out()}}) {
        SCOPED_TRACE(arguments.front());
        const test::TProgramResult run = scan.Run(arguments);
        EXPECT_EQ(run.ExitStatus, 1);
        EXPECT_NE(run.Stderr.find("No scanner was found"), std::string::npos) << run.Stderr;
        EXPECT_TRUE(run.Stdout.empty()) << run.Stdout;
    }
    EXPECT_TRUE(scan.Outputs().empty());
}

TEST(Scan, UnknownDeviceIsNamedAndNothingIsWritten) {
    REQUIRE_SANE();
    const TScanSetup scan;
    for (const std::string& device : {std::string("--scan=nosuch:3"), std::string("nosuch:3")}) {
        std::vector<std::string> arguments = {"--scan", "-o", scan.Out()};
        if (device[0] == '-')
            arguments[0] = device;
        else
            arguments.insert(arguments.begin() + 1, device);
        const test::TProgramResult run = scan.Run(arguments);
        EXPECT_EQ(run.ExitStatus, 1);
        EXPECT_NE(run.Stderr.find("\"nosuch:3\" cannot be opened"), std::string::npos)
            << run.Stderr;
    }
    EXPECT_TRUE(scan.Outputs().empty());
}

// The dynamic loader's log (LD_DEBUG=libs) of a file's conversion names no
// SANE library; that of --list-scanners does.
TEST(Scan, OnlyScanningLoadsSane) {
    REQUIRE_SANE();
    const TScanSetup scan;
    test::WriteFileText(scan.File("grey.pgm"), "P2 2 1 255 0 255\n");
    struct Case {
        std::vector<std::string> Arguments;
        bool LoadsSane;
    };
    const Case cases[] = {
        {{"-q", "-o", scan.Out(), scan.File("grey.pgm")}, false},
        {{"--list-scanners"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Arguments.front());
        test::TRunSetup setup = scan.Setup(c.Arguments);
        setup.Environment["LD_DEBUG"] = "libs";
        const test::TProgramResult run = test::Run(setup);
        ASSERT_EQ(run.ExitStatus, 0) << run.Stderr;
        EXPECT_EQ(run.Stderr.find("libsane") != std::string::npos, c.LoadsSane);
    }
    EXPECT_EQ(scan.Outputs(), std::vector<std::string>{"grey_TR.PNG"});
}

// SANE's threaded backends end their reader threads through pthread_exit and
// cancel them at the end of a pass; the C library's first such end loads its
// unwinder under the loader's lock, and a cancellation inside that load left
// the lock held, so that the next pass's reader never started (seen about
// once in a hundred three-pass scans). The program loads the unwinder before
// SANE, so no backend thread is the one that loads it.
TEST(Scan, TheUnwinderIsLoadedBeforeAnyBackend) {
    REQUIRE_SANE();
    const TScanSetup scan;
    test::TRunSetup setup = scan.Setup({"--list-scanners"});
    setup.Environment["LD_DEBUG"] = "files";
    const test::TProgramResult run = test::Run(setup);
    ASSERT_EQ(run.ExitStatus, 0) << run.Stderr;
    const size_t unwinder = run.Stderr.find("file=libgcc_s.so.1");
    const size_t sane = run.Stderr.find("file=libsane.so.1");
    ASSERT_NE(sane, std::string::npos) << run.Stderr;
    EXPECT_LT(unwinder, sane) << run.Stderr;
}

TEST(Scan, OptionsOfScanningNeedScan) {
    const TScanSetup scan;
    const std::vector<std::vector<std::string>> cases = {
        {"--resolution", "300", "a.jpg"},
        {"--mode", "gray", "a.jpg"},
        {"--scan", "--mode", "sepia"},
        {"--scan", "--resolution", "0"},
        {"--scan", "test:0", "test:1"},
        {"--scan", "--watch", "."},
        {"--scan-area", "0,0,10,10", "a.jpg"},
        {"--scan", "--scan-area", "1,2,3"},
        {"--scan", "--scan-area", "0,0,0,10"},
        {"--scan", "--scan-area", "-1,0,10,10"},
        {"--scan", "--scan-area", "0,0,10,10,5"},
        {"--scan", "--scan-area", "a,0,10,10"},
    };
    for (const std::vector<std::string>& arguments : cases) {
        SCOPED_TRACE(testing::PrintToString(arguments));
        const test::TProgramResult run = scan.Run(arguments);
        EXPECT_EQ(run.ExitStatus, 2) << run.Stderr;
        EXPECT_TRUE(scan.Outputs().empty());
    }
}

// The picture and the way it is sent, and the scanner's settings.
struct TScanCase {
    const char* Name;
    const char* Conf;  // test.conf
    const char* Mode;  // --mode
    int Resolution;
};

// Each scan converts exactly as the same picture does when SANE's scanimage
// writes it as a Netpbm file and that file is converted: the outputs are the
// same bytes (neither carries a density without --keep-dpi).
TEST(Scan, ConvertsAsTheSamePictureFromAFile) {
    REQUIRE_SANE();
    if (!HasScanimage()) GTEST_SKIP() << "scanimage (sane-utils) is not installed";
    const TScanCase cases[] = {
        {"grid, grey", "test-picture \"Grid\"\n", "gray", 127},
        {"grid, colour", "test-picture \"Grid\"\n", "color", 127},
        {"grid, 1 bit", "test-picture \"Grid\"\ndepth 1\n", "gray", 127},
        {"pattern, grey", "test-picture \"Color pattern\"\n", "gray", 100},
        {"pattern, colour", "test-picture \"Color pattern\"\n", "color", 100},
        {"pattern, 16 bits", "test-picture \"Color pattern\"\ndepth 16\n", "color", 100},
        {"pattern, three passes",
         "test-picture \"Color pattern\"\nthree-pass true\nthree-pass-order GBR\n", "color", 100},
        {"pattern, hand scanner", "test-picture \"Color pattern\"\nhand-scanner true\n", "color",
         75},
        {"pattern, small reads",
         "test-picture \"Color pattern\"\nread-limit true\n"
         "read-limit-size 977\n",
         "color", 100},
    };
    for (const TScanCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TScanSetup scan(c.Conf);
        const std::string resolution = std::to_string(c.Resolution);
        const std::string mode = std::string(c.Mode) == "gray" ? "Gray" : "Color";
        ASSERT_TRUE(scan.Scanimage({"--resolution", resolution, "--mode", mode},
                                   scan.File("reference.pnm")));
        const test::TProgramResult file =
            scan.Run({"-q", "-o", scan.File("ref"), scan.File("reference.pnm")});
        ASSERT_EQ(file.ExitStatus, 0) << file.Stderr;
        const test::TProgramResult run = scan.Run(
            {"--scan", "test:0", "--resolution", resolution, "--mode", c.Mode, "-o", scan.Out()});
        ASSERT_EQ(run.ExitStatus, 0) << run.Stderr;
        const std::vector<std::string> outputs = scan.Outputs();
        ASSERT_EQ(outputs.size(), 1u);
        const std::vector<uint8_t> scanned = ReadFileBytes(scan.Out() + "/" + outputs[0]);
        EXPECT_EQ(scanned, ReadFileBytes(scan.File("ref/reference_TR.PNG")));
        EXPECT_EQ(PhysDpi(scanned), 0);
    }
}

// --scan-area takes that part of the bed, each edge the device's nearest
// (the test backend's step is 1 mm): the result is that of scanimage's scan
// of the same area (-l -t -x -y), converted from its file.
TEST(Scan, AreaTakesThatPartOfTheBed) {
    REQUIRE_SANE();
    if (!HasScanimage()) GTEST_SKIP() << "scanimage (sane-utils) is not installed";
    const TScanSetup scan("test-picture \"Grid\"\n");
    ASSERT_TRUE(scan.Scanimage(
        {"--resolution", "100", "--mode", "Color", "-l", "30", "-t", "40", "-x", "60", "-y", "50"},
        scan.File("reference.pnm")));
    ASSERT_EQ(scan.Run({"-q", "-o", scan.File("ref"), scan.File("reference.pnm")}).ExitStatus, 0);
    const std::vector<uint8_t> reference = ReadFileBytes(scan.File("ref/reference_TR.PNG"));
    ASSERT_FALSE(reference.empty());
    for (const char* area : {"30,40,60,50", "30.4, 39.6, 59.8, 50.3"}) {
        SCOPED_TRACE(area);
        std::filesystem::remove_all(scan.Out());
        const test::TProgramResult run = scan.Run(
            {"--scan", "test:0", "--resolution", "100", "--scan-area", area, "-o", scan.Out()});
        ASSERT_EQ(run.ExitStatus, 0) << run.Stderr;
        const std::vector<std::string> outputs = scan.Outputs();
        ASSERT_EQ(outputs.size(), 1u);
        EXPECT_EQ(ReadFileBytes(scan.Out() + "/" + outputs[0]), reference);
    }
}

// Lines padded past their pixels (the backend's ppl-loss): the padding is
// not image. scanimage writes the padded rows as they come, so the
// reference is its file with each row cut to the pixels.
TEST(Scan, PaddedLinesLoseTheirPadding) {
    REQUIRE_SANE();
    if (!HasScanimage()) GTEST_SKIP() << "scanimage (sane-utils) is not installed";
    constexpr int Lost = 7, Resolution = 127;  // 80 mm: 400 pixels a line, 393 of them image
    const TScanSetup scan("test-picture \"Color pattern\"\nppl-loss 7\n");
    ASSERT_TRUE(scan.Scanimage({"--resolution", "127", "--mode", "Color"}, scan.File("raw.pnm")));
    std::vector<uint8_t> raw = ReadFileBytes(scan.File("raw.pnm"));
    const int full = 80 * Resolution * 10 / 254, width = full - Lost, height = 100 * 5;
    const size_t stride = static_cast<size_t>(full) * 3, bytes = stride * height;
    ASSERT_GE(raw.size(), bytes);
    const std::string header =
        "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    std::vector<uint8_t> cut(header.begin(), header.end());
    const uint8_t* data = raw.data() + raw.size() - bytes;
    for (int y = 0; y < height; ++y)
        cut.insert(cut.end(), data + y * stride, data + y * stride + width * 3);
    test::WriteFileBytes(scan.File("reference.ppm"), cut);
    ASSERT_EQ(scan.Run({"-q", "-o", scan.File("ref"), scan.File("reference.ppm")}).ExitStatus, 0);
    const test::TProgramResult run = scan.Run({"--scan", "--resolution", "127", "-o", scan.Out()});
    ASSERT_EQ(run.ExitStatus, 0) << run.Stderr;
    ASSERT_EQ(scan.Outputs().size(), 1u);
    EXPECT_EQ(ReadFileBytes(scan.Out() + "/" + scan.Outputs()[0]),
              ReadFileBytes(scan.File("ref/reference_TR.PNG")));
}

// What the pictures are, without any other program: the solid pictures turn
// all ink or all paper, the grid's 10 mm squares alternate ink and paper at
// the scan's resolution in every mode and depth, and --keep-dpi writes the
// resolution. The rules whiten pure greys, black too, so the black is
// repainted in a print colour (pure greys count as hue 300) to stay ink.
TEST(Scan, PicturesComeOutAsTheyAre) {
    REQUIRE_SANE();
    enum class TPicture { tpGrid, tpBlack, tpWhite };
    struct Case {
        const char* Name;
        const char* Conf;
        const char* Mode;
        TPicture Picture;
    };
    const Case cases[] = {
        {"grid, grey", "test-picture \"Grid\"\n", "gray", TPicture::tpGrid},
        {"grid, colour 1 bit", "test-picture \"Grid\"\ndepth 1\n", "color", TPicture::tpGrid},
        {"grid, colour 16 bits", "test-picture \"Grid\"\ndepth 16\n", "color", TPicture::tpGrid},
        {"grid, three passes", "test-picture \"Grid\"\nthree-pass true\n", "color",
         TPicture::tpGrid},
        {"black", "test-picture \"Solid black\"\n", "color", TPicture::tpBlack},
        {"white", "test-picture \"Solid white\"\n", "gray", TPicture::tpWhite},
    };
    constexpr int Resolution = 254, Square = 100;  // 10 mm at 254 dpi
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const TScanSetup scan(c.Conf);
        const test::TProgramResult run =
            scan.Run({"--scan", "--resolution", std::to_string(Resolution), "--mode", c.Mode,
                      "--keep-dpi", "--stamp-color", "#1E3CC8", "--hue", "300-300", "--brightness",
                      "50", "-o", scan.Out()});
        ASSERT_EQ(run.ExitStatus, 0) << run.Stderr;
        ASSERT_EQ(scan.Outputs().size(), 1u);
        const std::vector<uint8_t> bytes = ReadFileBytes(scan.Out() + "/" + scan.Outputs()[0]);
        EXPECT_NEAR(PhysDpi(bytes), Resolution, 0.01);
        const test::TDecodedPng png = test::DecodePngWithLibpng(bytes);
        // The test backend's default area: 80 x 100 mm.
        ASSERT_EQ(png.Width, 8 * Square);
        ASSERT_EQ(png.Height, 10 * Square);
        int ink = 0, paper = 0;
        for (int sy = 0; sy < 10; ++sy) {
            for (int sx = 0; sx < 8; ++sx) {
                // The middle of each square, away from its edges.
                const int x = sx * Square + Square / 2, y = sy * Square + Square / 2;
                const bool opaque = png.Alpha(x, y) == 255;
                EXPECT_TRUE(opaque || png.Alpha(x, y) == 0);
                if (opaque) {
                    EXPECT_EQ(png.Color(x, y), RGB(0x1E, 0x3C, 0xC8)) << sx << "," << sy;
                    ++ink;
                } else {
                    ++paper;
                }
                if (c.Picture == TPicture::tpGrid && sx > 0) {
                    EXPECT_NE(opaque, png.Alpha(x - Square, y) == 255) << sx << "," << sy;
                }
            }
        }
        switch (c.Picture) {
            case TPicture::tpGrid:
                EXPECT_EQ(ink, paper);
                break;
            case TPicture::tpBlack:
                EXPECT_EQ(paper, 0);
                break;
            case TPicture::tpWhite:
                EXPECT_EQ(ink, 0);
                break;
        }
    }
}

TEST(Scan, ScanCountWritesOnePagePerOutput) {
    REQUIRE_SANE();
    const TScanSetup scan("test-picture \"Grid\"\n");
    const test::TProgramResult run = scan.Run({"--scan", "--scan-count", "3", "--resolution", "50",
                                               "--format", "gif", "-v", "-o", scan.Out()});
    ASSERT_EQ(run.ExitStatus, 0) << run.Stderr;
    const std::vector<std::string> outputs = scan.Outputs();
    ASSERT_EQ(outputs.size(), 3u);
    for (size_t i = 0; i < outputs.size(); ++i) {
        const std::string& name = outputs[i];
        // scan-YYYYMMDD-HHMMSS-N_TR.GIF
        ASSERT_EQ(name.size(), std::string("scan-20261225-074500-1_TR.GIF").size()) << name;
        EXPECT_EQ(name.rfind("scan-", 0), 0u) << name;
        EXPECT_EQ(name.substr(20), "-" + std::to_string(i + 1) + "_TR.GIF") << name;
        EXPECT_EQ(name.substr(0, 20), outputs[0].substr(0, 20));
        EXPECT_NE(run.Stderr.find("test:0 -> " + scan.Out() + "/" + name), std::string::npos)
            << run.Stderr;
    }
    EXPECT_NE(run.Stderr.find("Converted 3"), std::string::npos) << run.Stderr;
}

// On a terminal the program asks before each page after the first; Enter
// scans the next page, Ctrl+D (end of input) stops with the pages scanned.
TEST(Scan, TerminalAsksBeforeEachFurtherPage) {
    REQUIRE_SANE();
    const TScanSetup scan("test-picture \"Grid\"\n");
    std::vector<std::string> args = {Program,        "--scan", "--scan-count", "3",
                                     "--resolution", "50",     "-o",           scan.Out()};
    std::vector<char*> argv = test::ArgumentPointers(args);
    const std::string config = scan.File("sane");
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        setenv("SANE_CONFIG_DIR", config.c_str(), 1);
        execv(argv[0], argv.data());
        _exit(127);
    }
    // What the terminal shows, and the answer typed at each prompt.
    const std::pair<const char*, const char*> answers[] = {{"page 2 of 3", "\n"},
                                                           {"page 3 of 3", "\x04"}};
    size_t answered = 0;
    std::string shown;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        pollfd fd{master, POLLIN, 0};
        if (std::chrono::steady_clock::now() > end) break;
        if (poll(&fd, 1, 100) <= 0) continue;
        char buffer[512];
        const ssize_t got = read(master, buffer, sizeof buffer);
        if (got <= 0) break;
        shown.append(buffer, static_cast<size_t>(got));
        if (answered < std::size(answers) &&
            shown.find(answers[answered].first) != std::string::npos) {
            ASSERT_EQ(write(master, answers[answered].second, 1), 1);
            ++answered;
        }
    }
    close(master);
    if (std::chrono::steady_clock::now() > end) kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_EQ(answered, std::size(answers)) << shown;
    ASSERT_TRUE(WIFEXITED(status)) << shown;
    EXPECT_EQ(WEXITSTATUS(status), 0) << shown;
    const std::vector<std::string> outputs = scan.Outputs();
    ASSERT_EQ(outputs.size(), 2u) << shown;
    EXPECT_NE(outputs[0].find("-1_TR.PNG"), std::string::npos);
    EXPECT_NE(outputs[1].find("-2_TR.PNG"), std::string::npos);
}

// Ctrl+C during a slow scan cancels it: status 130, no output, no
// temporary file.
TEST(Scan, InterruptCancelsTheScan) {
    REQUIRE_SANE();
    // 1000 bytes a read, 0.2 s after each: the scan would take seconds.
    const TScanSetup scan(
        "test-picture \"Grid\"\nread-limit true\nread-limit-size 1000\nread-delay true\n"
        "read-delay-duration 200000\n");
    test::TBackgroundProgram program(
        scan.Setup({"--scan", "--resolution", "50", "-v", "-o", scan.Out()}));
    ASSERT_TRUE(program.WaitForStderr("Scanning", std::chrono::seconds(10)));
    program.Signal(SIGINT);
    const test::TProgramResult run = program.Wait(std::chrono::seconds(10));
    EXPECT_EQ(run.ExitStatus, 130) << run.Stderr;
    EXPECT_TRUE(scan.Outputs().empty());
}

// The window's scanning process (internal, --scan-raw): the picture as a
// PPM on the descriptor given, its header naming the resolution and the
// area the device took; the raster is scanimage's of the same area.
TEST(Scan, TheWindowsScanningProcessSendsThePictureItsAreaAndResolution) {
    REQUIRE_SANE();
    if (!HasScanimage()) GTEST_SKIP() << "scanimage is not installed";
    const TScanSetup scan("test-picture \"Color pattern\"\n");
    ASSERT_TRUE(scan.Scanimage(
        {"--resolution", "100", "--mode", "Color", "-l", "30", "-t", "40", "-x", "60", "-y", "50"},
        scan.File("reference.pnm")));
    const std::string reference = test::ReadFileText(scan.File("reference.pnm"));
    const test::TProgramResult run =
        scan.Run({"--scan-raw", "test:0", "--resolution", "100", "--mode", "color", "--area",
                  "30,40,90,90,mm", "--to-fd", "1"});
    ASSERT_EQ(run.ExitStatus, 0) << run.Stderr;
    const std::string header = "P6\n# resolution 100\n# area 30 40 90 90 mm\n";
    ASSERT_EQ(run.Stdout.substr(0, header.size()), header);
    // scanimage's header is "P6\n# SANE data follows\n236 196\n255\n".
    const std::string size = "236 196\n255\n";
    ASSERT_EQ(run.Stdout.substr(header.size(), size.size()), size);
    const size_t raster = reference.find(size);
    ASSERT_NE(raster, std::string::npos);
    EXPECT_TRUE(run.Stdout.substr(header.size() + size.size()) ==
                reference.substr(raster + size.size()));

    // Misused, it says why with status 2; a device that cannot be opened is
    // named with status 1; an asked stop ends it with 128 + SIGTERM and no
    // picture.
    struct TCase {
        std::vector<std::string> Arguments;
        int Status;
        std::string Said;
    };
    const std::vector<TCase> cases = {
        {{"test:0", "--resolution", "100", "--mode", "color"}, 2, "--to-fd"},
        {{"test:0", "--resolution", "100", "--mode", "sepia", "--to-fd", "1"}, 2, "--mode"},
        {{"test:0", "--resolution", "100", "--area", "1,2,3", "--to-fd", "1"}, 2, "--area"},
        {{"test:0", "--resolution", "100", "--to-fd", "2"}, 2, "--to-fd"},
        {{"test:0", "--depth", "8", "--to-fd", "1"}, 2, "--depth"},
        {{"nosuch:0", "--resolution", "100", "--to-fd", "1"}, 1, "\"nosuch:0\" cannot be opened"},
    };
    for (const TCase& c : cases) {
        std::vector<std::string> arguments = c.Arguments;
        arguments.insert(arguments.begin(), "--scan-raw");
        const test::TProgramResult failed = scan.Run(arguments);
        EXPECT_EQ(failed.ExitStatus, c.Status) << arguments[2] << ": " << failed.Stderr;
        EXPECT_NE(failed.Stderr.find(c.Said), std::string::npos) << failed.Stderr;
        EXPECT_TRUE(failed.Stdout.empty());
    }
    test::TRunSetup stopped = scan.Setup(
        {"--scan-raw", "test:0", "--resolution", "100", "--mode", "color", "--to-fd", "1"});
    stopped.PendingSignals = {SIGTERM};
    const test::TProgramResult run2 = test::Run(stopped);
    EXPECT_EQ(run2.ExitStatus, 128 + SIGTERM) << run2.Stderr;
    EXPECT_TRUE(run2.Stdout.empty());
}

}  // namespace
}  // namespace clarovex
