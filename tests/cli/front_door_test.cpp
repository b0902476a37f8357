// Every way of starting the program behaves alike, run as the real program:
// one settings-file search for batch mode, the desktop entry and the command
// line; --print-settings shows what is in effect and why; a second argument
// or a folder alone starts the command line; -o FILE, "-" and -o - for one
// source; the density written.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/app/fit_support.h"
#include "tests/cli/cli_fixture.h"

namespace clarovex {
namespace {

namespace fs = std::filesystem;
using test::TCommandLineTest;
using test::TProgramResult;

class FrontDoor : public TCommandLineTest {
protected:
    // A copy of the program in bin/, so that a settings file can lie beside it.
    std::string Program() {
        const std::string program = Path("bin/clarovex");
        if (!test::FileExists(program)) {
            fs::create_directories(Path("bin"));
            test::CopyFile(CLAROVEX_BINARY, program);
        }
        return program;
    }
    TProgramResult RunCopy(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), Program());
        return test::Run({arguments, dir_.Path(), {}});
    }
    // The per-user and the system file of the test's environment (cli_support.cpp).
    std::string UserFile() const { return Path(".home/.config/clarovex/clarovex.ini"); }
    std::string SystemFile() const { return Path(".system/clarovex/clarovex.ini"); }
};

// Batch mode and the desktop entry's runs read the file the command line
// reads: beside the program, else the user's, else the system's.
TEST_F(FrontDoor, EveryModeSearchesTheSettingsFileAlike) {
    Write("a.bmp", test::ScanImage(30, 20, 1));
    Write("b.bmp", test::ScanImage(30, 20, 2));
    struct Case {
        const char* Name;
        const char* Beside;  // nullptr: no file beside the program
        const char* User;
        const char* System;
        const char* Output;  // what a.bmp gives
    };
    const Case cases[] = {
        {"the user's file", nullptr, "Format=gif\n", "Format=pdf\n", "a_TR.GIF"},
        {"the system's file", nullptr, nullptr, "Format=pdf\n", "a_TR.PDF"},
        {"the file beside the program wins", "OUT_FILE_EXT=PNG\n", "Format=gif\n", "Format=pdf\n",
         "a_TR.PNG"},
        {"no file at all", nullptr, nullptr, nullptr, "a_TR.PNG"},
    };
    // The build's own system folder is searched last.
    const bool installed =
        test::FileExists(std::string(CLAROVEX_SYSCONFDIR) + "/xdg/clarovex/clarovex.ini");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        if (installed && c.System == nullptr) continue;
        for (const auto& [file, text] :
             {std::pair{Path("bin/clarovex.INI"), c.Beside}, std::pair{UserFile(), c.User},
              std::pair{SystemFile(), c.System}}) {
            fs::remove(file);
            if (text != nullptr)
                WriteText(fs::relative(file, dir_.Path()), "[PARAMS]\n" + std::string(text));
        }
        Program();
        for (const std::vector<std::string>& args : {std::vector<std::string>{"a.bmp"},
                                                     {"--from-desktop", "a.bmp"},
                                                     {"a.bmp", "b.bmp"},
                                                     {"-q", "a.bmp"}}) {
            SCOPED_TRACE(testing::PrintToString(args));
            for (const char* name : {"a_TR.PNG", "a_TR.GIF", "a_TR.PDF"}) fs::remove(Path(name));
            const TProgramResult run = RunCopy(args);
            ASSERT_EQ(run.ExitStatus, 0) << run.Stderr;
            for (const char* name : {"a_TR.PNG", "a_TR.GIF", "a_TR.PDF"}) {
                EXPECT_EQ(test::FileExists(Path(name)), std::string(name) == c.Output) << name;
            }
        }
    }
}

// Where the file beside the program exists, batch mode writes what it wrote
// before any other file was looked for: the same bytes, whatever the user's
// and the system's files say.
TEST_F(FrontDoor, TheFileBesideTheProgramKeepsBatchOutputsByteForByte) {
    Write("seal.bmp", test::PaletteImage());
    WriteText("bin/clarovex.INI", "[PARAMS]\nStamp=1\nStampColor=255\n");
    Program();
    ASSERT_EQ(RunCopy({"seal.bmp"}).ExitStatus, 0);
    const std::vector<uint8_t> alone = test::ReadFileBytes(Path("seal_TR.PNG"));
    fs::remove(Path("seal_TR.PNG"));
    WriteText(".home/.config/clarovex/clarovex.ini",
              "[PARAMS]\nRGBLevel=100\nEdges=soft\nCrop=1\nDPI=300\n");
    WriteText(".system/clarovex/clarovex.ini", "[PARAMS]\nOUT_FILE_EXT=GIF\n");
    const TProgramResult run = RunCopy({"seal.bmp"});
    ASSERT_EQ(run.ExitStatus, 0) << run.Stderr;
    EXPECT_EQ(test::ReadFileBytes(Path("seal_TR.PNG")), alone);
    EXPECT_FALSE(test::FileExists(Path("seal_TR.GIF")));
}

// The line of --print-settings for the key, from the key to the line's end.
std::string SettingLine(const std::string& printed, const std::string& key) {
    const size_t at = printed.find("\n" + key + "=");
    if (at == std::string::npos) return "(no line for " + key + ")";
    return printed.substr(at + 1, printed.find('\n', at + 1) - at - 1);
}

TEST_F(FrontDoor, PrintSettingsShowsTheValueInEffectAndWhy) {
    WriteText("s.ini",
              "[PARAMS]\nRGBLevel=abc\nRGBLevle=150\nHueLo=10\nBrightness=0x20\nStamp=1\n");
    const TProgramResult run = Run(
        {"--print-settings", "--settings", "s.ini", "--stamp-color", "#FF0000", "--rgb-level=300"});
    ASSERT_EQ(run.ExitStatus, 0) << run.Stderr;
    const struct {
        const char* Key;
        const char* Line;
    } cases[] = {
        {"RGBLevel", "RGBLevel=200            ; command line (\"300\" means 200)"},
        {"HueLo", "HueLo=10                ; settings file"},
        {"Brightness", "Brightness=32           ; settings file"},
        {"StampColor", "StampColor=255          ; command line"},
        {"Stamp", "Stamp=1                 ; command line"},
        {"HueHi", "HueHi=240               ; default"},
        {"Edges", "Edges=hard              ; default"},
    };
    for (const auto& c : cases) EXPECT_EQ(SettingLine(run.Stdout, c.Key), c.Line);
    EXPECT_NE(run.Stdout.find("\n; RGBLevle: unknown key"), std::string::npos) << run.Stdout;

    // The file's own value that is not a number: the default, and why.
    const TProgramResult fileOnly = Run({"--print-settings", "--settings", "s.ini"});
    EXPECT_EQ(SettingLine(fileOnly.Stdout, "RGBLevel"),
              "RGBLevel=200            ; default (settings file value \"abc\" is not a whole "
              "number)");
}

// A typo in the settings file is reported with -v and --json, and the
// conversion goes on with what could be used.
TEST_F(FrontDoor, WhatTheSettingsFileHeldInVainIsReported) {
    Write("a.bmp", test::ScanImage(20, 20, 1));
    WriteText("s.ini", "[PARAMS]\nRGBLevle=150\nHueHi=high\n");
    const TProgramResult verbose = Run({"-v", "--settings", "s.ini", "a.bmp"});
    ASSERT_EQ(verbose.ExitStatus, 0) << verbose.Stderr;
    EXPECT_NE(verbose.Stderr.find("s.ini: warning: RGBLevle: unknown key\n"), std::string::npos)
        << verbose.Stderr;
    EXPECT_NE(verbose.Stderr.find("s.ini: warning: HueHi: settings file value \"high\" is not a "
                                  "whole number; 240 is used\n"),
              std::string::npos)
        << verbose.Stderr;

    const TProgramResult json = Run({"--json", "--settings", "s.ini", "a.bmp"});
    ASSERT_EQ(json.ExitStatus, 0) << json.Stderr;
    std::istringstream lines(json.Stdout);
    std::string first;
    std::getline(lines, first);
    const nlohmann::json object = nlohmann::json::parse(first);
    EXPECT_EQ(object["type"], "settings");
    EXPECT_EQ(object["file"], "s.ini");
    EXPECT_EQ(object["warnings"][0], "RGBLevle: unknown key");
    EXPECT_EQ(object["warnings"].size(), 2u);

    // Without either nothing but failures is printed, as before.
    const TProgramResult quiet = Run({"--settings", "s.ini", "a.bmp"});
    EXPECT_EQ(quiet.ExitStatus, 0);
    EXPECT_EQ(quiet.Stderr, "");
}

TEST_F(FrontDoor, WithoutASettingsFileThePlacesSearchedAreListed) {
    if (test::FileExists(std::string(CLAROVEX_SYSCONFDIR) + "/xdg/clarovex/clarovex.ini")) {
        GTEST_SKIP() << "this build's system settings file is installed on this machine";
    }
    const TProgramResult run = RunCopy({"--print-settings"});
    ASSERT_EQ(run.ExitStatus, 0) << run.Stderr;
    size_t at = run.Stdout.find("; No settings file was found");
    ASSERT_NE(at, std::string::npos) << run.Stdout;
    for (const std::string& place :
         {Path("bin/clarovex.INI"), UserFile(), SystemFile(),
          std::string(CLAROVEX_SYSCONFDIR) + "/xdg/clarovex/clarovex.ini"}) {
        const size_t next = run.Stdout.find(";   " + place + "\n", at);
        EXPECT_NE(next, std::string::npos) << place << "\n" << run.Stdout;
        if (next != std::string::npos) at = next;
    }
}

// A second argument is never passed over: the first is converted, the one
// that does not exist reported, and the run fails.
TEST_F(FrontDoor, ASecondArgumentStartsTheCommandLine) {
    Write("seal.bmp", test::PaletteImage());
    Write("other.bmp", test::ScanImage(20, 20, 3));
    struct Case {
        std::vector<std::string> Args;
        int Status;
        std::vector<std::string> Outputs;
        const char* Reported;  // in standard error; nullptr: nothing printed
    };
    const Case cases[] = {
        {{"seal.bmp", "nosuch.png"}, 1, {"seal_TR.PNG"}, "clarovex: nosuch.png: "},
        {{"seal.bmp", "other.bmp"}, 0, {"seal_TR.PNG", "other_TR.PNG"}, nullptr},
        {{"--from-desktop", "seal.bmp", "nosuch.png"}, 1, {"seal_TR.PNG"}, "nosuch.png"},
        {{"seal.bmp"}, 0, {"seal_TR.PNG"}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.Args));
        for (const char* name : {"seal_TR.PNG", "other_TR.PNG"}) fs::remove(Path(name));
        const TProgramResult run = Run(c.Args);
        EXPECT_EQ(run.ExitStatus, c.Status) << run.Stderr;
        for (const std::string& output : c.Outputs) EXPECT_TRUE(test::FileExists(Path(output)));
        if (c.Reported == nullptr) {
            EXPECT_EQ(run.Stderr, "");
        } else {
            EXPECT_NE(run.Stderr.find(c.Reported), std::string::npos) << run.Stderr;
        }
    }
}

TEST_F(FrontDoor, AFolderAloneConvertsTheFolder) {
    Write("scans/a.bmp", test::ScanImage(20, 20, 1));
    Write("scans/sub/b.bmp", test::ScanImage(20, 20, 2));
    const TProgramResult run = Run({"scans"});
    ASSERT_EQ(run.ExitStatus, 0) << run.Stderr;
    EXPECT_EQ(Files(), (std::set<std::string>{"scans/a.bmp", "scans/a_TR.PNG", "scans/sub/b.bmp"}));
    // The one file's output is what batch mode writes for it.
    const std::vector<uint8_t> walked = test::ReadFileBytes(Path("scans/a_TR.PNG"));
    fs::remove(Path("scans/a_TR.PNG"));
    ASSERT_EQ(Run({"scans/a.bmp"}).ExitStatus, 0);
    EXPECT_EQ(test::ReadFileBytes(Path("scans/a_TR.PNG")), walked);

    ASSERT_EQ(Run({"-r", "scans"}).ExitStatus, 0);
    EXPECT_TRUE(test::FileExists(Path("scans/sub/b_TR.PNG")));
}

// -o with an output extension writes that one file, in the format its
// extension names: the bytes the format's own run writes beside the source.
TEST_F(FrontDoor, AnOutputFileNameWritesThatFile) {
    // The palette tiled up to a size whose PDF page (at 300 dpi) is one a
    // reader takes: 3 pt a side at least.
    const test::TImageRGB tile = test::PaletteImage();
    test::TImageRGB seal{tile.Width * 2, tile.Height * 8, {}};
    for (int y = 0; y < seal.Height; ++y)
        for (int x = 0; x < seal.Width; ++x)
            seal.Pixels.push_back(
                tile.Pixels[static_cast<size_t>((y % tile.Height) * tile.Width + x % tile.Width)]);
    Write("seal.bmp", seal);
    const struct {
        const char* Output;
        const char* Format;
        const char* Beside;
    } cases[] = {{"out.png", "png", "seal_TR.PNG"},
                 {"out.GIF", "gif", "seal_TR.GIF"},
                 {"out.pdf", "pdf", "seal_TR.PDF"},
                 {"sub.png", "png8", "seal_TR.PNG"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Output);
        ASSERT_EQ(Run({"--format", c.Format, "seal.bmp"}).ExitStatus, 0);
        // The format in effect elsewhere is GIF: the name decides, an indexed PNG stays one.
        const std::vector<std::string> format = std::string(c.Format) == "png8"
                                                    ? std::vector<std::string>{"--format", "png8"}
                                                    : std::vector<std::string>{"--format", "gif"};
        std::vector<std::string> args = format;
        args.insert(args.end(), {"-o", c.Output, "seal.bmp"});
        const TProgramResult run = Run(args);
        ASSERT_EQ(run.ExitStatus, 0) << run.Stderr;
        EXPECT_EQ(test::ReadFileBytes(Path(c.Output)), test::ReadFileBytes(Path(c.Beside)));
        fs::remove(Path(c.Beside));
    }
    EXPECT_EQ(Files(),
              (std::set<std::string>{"seal.bmp", "out.png", "out.GIF", "out.pdf", "sub.png"}));
}

TEST_F(FrontDoor, AnOutputFileNameTakesOneSourceOnly) {
    Write("a.bmp", test::ScanImage(20, 20, 1));
    Write("b.bmp", test::ScanImage(20, 20, 2));
    Write("scans/c.bmp", test::ScanImage(20, 20, 3));
    const struct {
        std::vector<std::string> Args;
        const char* Message;
    } cases[] = {
        {{"-o", "out.png", "a.bmp", "b.bmp"},
         "-o out.png names one output file, but 2 sources were given: give -o DIR"},
        {{"-o", "out.pdf", "scans"}, "-o out.pdf names one output file, but scans is a folder"},
        {{"-o", "-", "a.bmp", "b.bmp"}, "-o - names one output file, but 2 sources"},
        {{"--watch", "scans", "-o", "x.gif"}, "--watch writes into a folder"},
        {{"--json", "-o", "-", "a.bmp"}, "would both write on standard output"},
    };
    const std::set<std::string> before = Files();
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.Args));
        const TProgramResult run = Run(c.Args);
        EXPECT_EQ(run.ExitStatus, 2);
        EXPECT_NE(run.Stderr.find(c.Message), std::string::npos) << run.Stderr;
        EXPECT_EQ(Files(), before);
    }
    // A name without an output extension, or an existing folder, stays a folder.
    fs::create_directory(Path("done.png"));
    ASSERT_EQ(Run({"-o", "done.png", "a.bmp", "b.bmp"}).ExitStatus, 0);
    ASSERT_EQ(Run({"-o", "done.d", "a.bmp"}).ExitStatus, 0);
    EXPECT_TRUE(test::FileExists(Path("done.png/b_TR.PNG")));
    EXPECT_TRUE(test::FileExists(Path("done.d/a_TR.PNG")));
}

// "-" reads the source from standard input by its signature; -o - and a
// source from standard input without -o write standard output.
TEST_F(FrontDoor, StandardInputAndOutput) {
    Write("seal.bmp", test::PaletteImage());
    Write("seal.jpg", test::ScanImage(40, 30, 5));
    WriteText("empty", "");
    WriteText("text", "not an image at all");
    fs::create_directories(Path("tmp"));
    for (const char* source : {"seal.bmp", "seal.jpg"}) {
        SCOPED_TRACE(source);
        ASSERT_EQ(Run({source}).ExitStatus, 0);
        const std::vector<uint8_t> expected = test::ReadFileBytes(Path("seal_TR.PNG"));
        fs::remove(Path("seal_TR.PNG"));
        const struct {
            std::vector<std::string> Args;
            bool FromStdin;
            const char* File;  // nullptr: the result is standard output
        } cases[] = {
            {{"-", "-o", "in.png"}, true, "in.png"},
            {{"-"}, true, nullptr},
            {{"-o", "-", source}, false, nullptr},
            {{"-o", "-", "-"}, true, nullptr},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::PrintToString(c.Args));
            test::TRunSetup setup = Setup(c.Args);
            setup.Environment["TMPDIR"] = Path("tmp");
            const TProgramResult run = test::Run(setup, c.FromStdin ? Path(source) : "");
            ASSERT_EQ(run.ExitStatus, 0) << run.Stderr;
            EXPECT_EQ(run.Stderr, "");
            const std::string bytes(expected.begin(), expected.end());
            if (c.File != nullptr) {
                EXPECT_EQ(test::ReadFileBytes(Path(c.File)), expected);
                EXPECT_EQ(run.Stdout, "");
                fs::remove(Path(c.File));
            } else {
                EXPECT_TRUE(run.Stdout == bytes) << run.Stdout.size() << " bytes";
            }
            // The temporary copies are gone.
            EXPECT_TRUE(fs::is_empty(Path("tmp")));
        }
    }
    for (const auto& [input, message] :
         {std::pair{"empty", "clarovex: -: empty file\n"},
          std::pair{"text", "clarovex: -: not a JPEG, BMP or PNG image\n"}}) {
        const TProgramResult run = test::Run(Setup({"-", "-o", "x.png"}), Path(input));
        EXPECT_EQ(run.ExitStatus, 1);
        EXPECT_EQ(run.Stderr, message);
        EXPECT_FALSE(test::FileExists(Path("x.png")));
    }
}

// --dpi is the density written whatever resamples, and a physical size
// writes one density for both axes (libpng reads the pHYs chunk).
TEST_F(FrontDoor, TheDensityWrittenIsTheOneGivenAndSquare) {
    Write("scan.bmp", test::ScanImage(600, 451, 9));
    const struct {
        std::vector<std::string> Args;
        uint32_t PerMetre;  // both axes; 0: only that they are equal
        double WidthMm;     // the physical width written; 0: not checked
    } cases[] = {
        {{"--width", "236", "--dpi", "300"}, 11811, 0},
        {{"--max-height", "100", "--dpi", "96"}, 3780, 0},
        {{"--dpi", "300", "--width", "40mm"}, 11811, 40},
        {{"--crop", "--width", "40mm"}, 0, 40},
        {{"--width", "33mm"}, 0, 33},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.Args));
        std::vector<std::string> args = c.Args;
        args.insert(args.end(), {"-o", "out.png", "scan.bmp"});
        const TProgramResult run = Run(args);
        ASSERT_EQ(run.ExitStatus, 0) << run.Stderr;
        const std::vector<uint8_t> png = test::ReadFileBytes(Path("out.png"));
        const test::TPngFacts facts = test::ReadPngFacts(png);
        ASSERT_TRUE(facts.HasPhys);
        EXPECT_EQ(facts.PhysUnit, 1);
        EXPECT_EQ(facts.PhysX, facts.PhysY);
        if (c.PerMetre != 0) {
            EXPECT_EQ(facts.PhysX, c.PerMetre);
        }
        if (c.WidthMm > 0) {
            const uint32_t width = uint32_t{png[16]} << 24 | uint32_t{png[17]} << 16 |
                                   uint32_t{png[18]} << 8 | png[19];
            // Within the half pixel that whole pixels allow.
            EXPECT_NEAR(width * 1000.0 / facts.PhysX, c.WidthMm, 500.0 / facts.PhysX);
        }
    }
}

}  // namespace
}  // namespace clarovex
