// Options over the settings file, run as the real program: each option
// writes what batch mode writes with the equivalent keys in its settings
// file, the pixels are those the keys call for, the settings file is found
// in its order and an option wins over every file, and bad command lines
// are refused with status 2 and one line.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/cli/cli_fixture.h"

#ifndef CLAROVEX_SYSCONFDIR
#error "CLAROVEX_SYSCONFDIR comes from the build"
#endif

namespace clarovex {
namespace {

namespace fs = std::filesystem;
using test::TCommandLineTest;
using test::TProgramResult;

// Runs the built program on small generated pictures and checks the files it writes, its printed
// settings and its error lines. For conversions, RunWithSettings passes options over a settings
// file, and BatchOutput gives the reference: a copy of the program that finds the equivalent keys
// in a file beside itself. The two outputs must be the same byte for byte, so palette.bmp has to
// be written before either helper is called. Other tests put settings files in the places the
// program searches, and check that refused command lines convert nothing.
constexpr TColor Transparent = -1;
// In a TColor red is the low byte, so this is the number 255 that the StampColor keys below use.
constexpr TColor Red = RGB(255, 0, 0);

// Both helpers read the palette.bmp of the test's folder, but the reference run works in the
// subfolder batch, so the two outputs of the same name do not overwrite each other.
class Options : public TCommandLineTest {
protected:
    // The program on palette.bmp with settings.ini and the options given.
    TProgramResult RunWithSettings(const std::vector<std::string>& options) {
        // The settings file is named outright, so the result does not depend on which other
        // settings files the program could find.
        std::vector<std::string> args = {"--settings", "settings.ini"};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back("palette.bmp");
        return Run(args);
    }

    // Batch mode of a program copy with the settings text beside it.
    std::vector<uint8_t> BatchOutput(const std::string& settings, const std::string& output) {
        // Batch mode is given its settings through a clarovex.INI beside the program. The copy
        // lets each case have its own file without touching the folder of the built binary.
        const std::string program = Path("batch/clarovex");
        fs::create_directories(Path("batch"));
        test::CopyFile(CLAROVEX_BINARY, program);
        test::WriteFileText(Path("batch/clarovex.INI"), "[PARAMS]\n" + settings);
        // The helper runs once per case in the same folder, and without overwrite_existing the
        // second copy would fail.
        fs::copy_file(Path("palette.bmp"), Path("batch/palette.bmp"),
                      fs::copy_options::overwrite_existing);
        // A file name alone, with no option, is what selects batch mode; an added option would
        // make this a command line run.
        const TProgramResult run = test::Run({{program, "palette.bmp"}, Path("batch"), {}});
        // EXPECT and not ASSERT, because a fatal assertion can only be used in a function that
        // returns void.
        EXPECT_EQ(run.ExitStatus, 0) << run.Stderr;
        return test::ReadFileBytes(Path("batch/" + output));
    }
};

// Each case runs three times: with the settings file alone, with the option added, and in batch
// mode with equivalent keys. The second result must differ from the first and equal the third.
TEST_F(Options, EachOptionWritesWhatItsKeysWrite) {
    // File is what the option is laid over, and Batch is the whole of the settings that should
    // result. For --hue 0-100 over a file that stamps in red, Batch therefore repeats the stamp
    // keys. An empty Pixels leaves the check to the byte comparison.
    struct Case {
        std::vector<std::string> Args;
        const char* File;                            // the settings file the run reads (--settings)
        const char* Batch;                           // batch mode's settings giving the same result
        const char* Output;                          // palette_TR.PNG or .GIF
        std::vector<std::pair<int, TColor>> Pixels;  // palette column -> colour
    };
    // The blue ink, RGB(30, 40, 150), has a hue of about 235 degrees: the range 200-280 takes it
    // in and it turns red, while 0-100 leaves it as it was. $78 is 120 in hexadecimal, and $0000FF
    // and #FF0000 are both the number 255.
    const Case cases[] = {
        {{"--rgb-level", "120"},
         "",
         "RGBLevel=120\n",
         "palette_TR.PNG",
         {{test::PaletteBlueGrey, Transparent}}},
        {{"--rgb-level=$78"}, "", "RGBLevel=120\n", "palette_TR.PNG", {}},
        {{"--stamp-color", "#FF0000"},
         "",
         "Stamp=1\nStampColor=255\n",
         "palette_TR.PNG",
         {{test::PaletteBlueInk, Red}, {test::PaletteLight, Transparent}}},
        {{"--stamp-color", "$0000FF"}, "", "Stamp=1\nStampColor=255\n", "palette_TR.PNG", {}},
        {{"--stamp-color", "255", "--hue", "200-280", "--brightness", "60"},
         "",
         "Stamp=1\nStampColor=255\nHueLo=200\nHueHi=280\nBrightness=60\n",
         "palette_TR.PNG",
         {{test::PaletteBlueInk, Red}, {test::PaletteBlueGrey, RGB(150, 160, 170)}}},
        {{"--hue", "0-100"},
         "Stamp=1\nStampColor=255\n",
         "Stamp=1\nStampColor=255\nHueLo=0\nHueHi=100\n",
         "palette_TR.PNG",
         {{test::PaletteBlueInk, RGB(30, 40, 150)}}},
        {{"--stamp"},
         "StampColor=255\n",
         "Stamp=1\nStampColor=255\n",
         "palette_TR.PNG",
         {{test::PaletteBlueInk, Red}}},
        {{"--no-stamp"},
         "Stamp=1\nStampColor=255\n",
         "Stamp=0\n",
         "palette_TR.PNG",
         {{test::PaletteBlueInk, RGB(30, 40, 150)}}},
        {{"--set", "Brightness=50"},
         "Stamp=1\nStampColor=255\n",
         "Stamp=1\nStampColor=255\nBrightness=50\n",
         "palette_TR.PNG",
         {{test::PaletteBlueInk, RGB(30, 40, 150)}}},
        {{"--format", "GIF"}, "", "OUT_FILE_EXT=GIF\n", "palette_TR.GIF", {}},
        {{"--format", "png"}, "OUT_FILE_EXT=gif\n", "OUT_FILE_EXT=PNG\n", "palette_TR.PNG", {}},
    };
    Write("palette.bmp", test::PaletteImage());
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.Args));
        WriteText("settings.ini", std::string("[PARAMS]\n") + c.File);
        // The file alone, then with the option: the option must change the result.
        fs::remove(Path("palette_TR.PNG"));
        // Both possible outputs go, so that the existence test below sees what this case's first
        // run wrote and not an output of the case before.
        fs::remove(Path("palette_TR.GIF"));
        ASSERT_EQ(Run({"--settings", "settings.ini", "palette.bmp"}).ExitStatus, 0);
        // False when the option changes the extension. With --format GIF the file alone gives
        // palette_TR.PNG, so there is no earlier palette_TR.GIF to read and fileAlone stays empty.
        const bool sameName = test::FileExists(Path(c.Output));
        const std::vector<uint8_t> fileAlone =
            sameName ? test::ReadFileBytes(Path(c.Output)) : std::vector<uint8_t>{};
        // When the names agree, this run writes over the output of the first. Had it written
        // nothing, the old bytes would still be there and the inequality below would fail.
        const TProgramResult run = RunWithSettings(c.Args);
        ASSERT_EQ(run.ExitStatus, 0) << run.Stderr;
        const std::vector<uint8_t> bytes = test::ReadFileBytes(Path(c.Output));
        EXPECT_NE(bytes, fileAlone);
        EXPECT_EQ(bytes, BatchOutput(c.Batch, c.Output));
        // A GIF is checked through its palette indexes: the light column must have the transparent
        // index and the ink must not. The continue then skips the PNG checks, which could not read
        // this file.
        if (std::string(c.Output).find(".GIF") != std::string::npos) {
            const test::TDecodedGif gif = test::DecodeGifWithGiflib(Path(c.Output));
            EXPECT_EQ(gif.Version, "GIF89a");
            EXPECT_EQ(gif.Index(test::PaletteLight, 0), gif.TransparentIndex);
            EXPECT_NE(gif.Index(test::PaletteBlueInk, 0), gif.TransparentIndex);
            continue;
        }
        ASSERT_TRUE(test::HasTransparentPngLayout(bytes));
        const test::TDecodedPng png = test::DecodePngWithLibpng(bytes);
        for (const auto& [column, colour] : c.Pixels) {
            // Transparent is -1, which no RGB value equals, so it can mark a column in the same
            // list as real colours. For such a column the alpha alone is checked, as the colour
            // beneath is not seen.
            if (colour == Transparent) {
                EXPECT_EQ(png.Alpha(column, 1), 0) << "column " << column;
            } else {
                EXPECT_EQ(png.Color(column, 1), colour) << "column " << column;
                // The alpha is checked as well, since a pixel could hold the right colour and
                // still be invisible.
                EXPECT_EQ(png.Alpha(column, 1), 255) << "column " << column;
            }
        }
    }
}

// The options of the further keys end to end: each writes what batch mode
// writes with its keys in the settings file.
TEST_F(Options, CleanAndFitOptionsWriteWhatTheirKeysWrite) {
    // There is no column for the file here: the options are laid over an empty [PARAMS] section,
    // so Batch holds just the keys that the options stand for.
    struct Case {
        std::vector<std::string> Args;
        const char* Batch;
        const char* Output;
    };
    // One option can stand for two keys: --crop=1 gives Crop and CropMargin. #FFFF00 is red and
    // green without blue, 0x00FFFF or 65535 as a number. The format png8 still writes the
    // extension .PNG.
    const Case cases[] = {
        {{"--edges", "soft"}, "Edges=soft\n", "palette_TR.PNG"},
        {{"--edges=soft", "--solid-level", "60", "--paper", "auto"},
         "Edges=soft\nSolidLevel=60\nPaper=auto\n",
         "palette_TR.PNG"},
        {{"--rgb-level", "auto", "--flatten", "--specks", "2", "--holes", "2"},
         "RGBLevel=auto\nFlatten=1\nSpecks=2\nHoles=2\n",
         "palette_TR.PNG"},
        {{"--edges", "soft", "--format", "gif", "--matte", "#FFFF00"},
         "Edges=soft\nFormat=gif\nMatte=65535\n",
         "palette_TR.GIF"},
        {{"--crop=1", "--dpi", "300"}, "Crop=1\nCropMargin=1\nDPI=300\n", "palette_TR.PNG"},
        {{"--width", "5", "--format", "png8"}, "Width=5\nFormat=png8\n", "palette_TR.PNG"},
        {{"--max-width", "4", "--keep-dpi", "--auto-orient"},
         "MaxWidth=4\nKeepDPI=1\nAutoOrient=1\n",
         "palette_TR.PNG"},
        {{"--format", "pdf", "--height", "10mm"}, "Format=pdf\nHeight=10mm\n", "palette_TR.PDF"},
        {{"--max-bytes", "1M"}, "MaxBytes=1M\n", "palette_TR.PNG"},
        {{"--format", "svg", "--vector-colors", "auto", "--trace-smooth", "1", "--trace-speckle",
          "0", "--trace-optimize", "0.5"},
         "Format=svg\nVectorColors=auto\nTraceSmooth=1\nTraceSpeckle=0\nTraceOptimize=0.5\n",
         "palette_TR.SVG"},
        {{"--format", "pdf", "--vector"}, "Format=pdf\nVector=1\n", "palette_TR.PDF"},
    };
    Write("palette.bmp", test::PaletteImage());
    WriteText("settings.ini", "[PARAMS]\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.Args));
        const TProgramResult run = RunWithSettings(c.Args);
        ASSERT_EQ(run.ExitStatus, 0) << run.Stderr;
        const std::vector<uint8_t> bytes = test::ReadFileBytes(Path(c.Output));
        // Two empty results would also be equal, so the comparison below needs this check.
        EXPECT_FALSE(bytes.empty());
        EXPECT_EQ(bytes, BatchOutput(c.Batch, c.Output));
        // Several rows write the same name; removing the output keeps a later row from being met
        // by this one's file.
        fs::remove(Path(c.Output));
    }
}

// Which file is read, and that an option wins over each: --print-settings
// shows the value and its origin, as the conversion uses them.
TEST_F(Options, SettingsFilesInTheirOrderAndOptionsOverEach) {
    // The program is copied so that a settings file can be put beside it and taken away again.
    const std::string program = Path("bin/clarovex");
    fs::create_directories(Path("bin"));
    test::CopyFile(CLAROVEX_BINARY, program);
    const std::string beside = Path("bin/clarovex.INI");
    const std::string user = Path("config/clarovex/clarovex.ini");
    const std::string home = Path("home/.config/clarovex/clarovex.ini");
    const std::string system = Path("xdg2/clarovex/clarovex.ini");
    const std::string given = Path("given.ini");
    // Files lists what exists for the run, and ExpectFile the one of them that should be read.
    // Value and Origin are what the RGBLevel line should show, whether it comes from that file or
    // from an option.
    struct Case {
        const char* Name;
        std::vector<std::string> Files;  // present for the run
        std::vector<std::string> Args;
        const char* XdgConfigHome;  // nullptr: unset
        std::string ExpectFile;     // "" for none
        const char* Value;
        const char* Origin;
    };
    // The first five rows go down the order of search by leaving out the file that won before. The
    // other four repeat the places with an option on top: the file is still the one reported, but
    // the level comes from the command line.
    const std::vector<Case> cases = {
        {"--settings first",
         {beside, user, system, given},
         {"--settings", given},
         "config",
         given,
         "104",
         "settings file"},
        {"beside the program",
         {beside, user, system},
         {},
         "config",
         beside,
         "101",
         "settings file"},
        {"the user's", {user, system}, {}, "config", user, "102", "settings file"},
        {"HOME without XDG_CONFIG_HOME", {home, system}, {}, nullptr, home, "105", "settings file"},
        {"the system's", {system}, {}, "config", system, "103", "settings file"},
        {"an option over --settings",
         {given},
         {"--settings", given, "--rgb-level", "77"},
         "config",
         given,
         "77",
         "command line"},
        {"an option over the file beside",
         {beside},
         {"--rgb-level", "78"},
         "config",
         beside,
         "78",
         "command line"},
        {"an option over the user's",
         {user},
         {"--set", "rgblevel=79"},
         "config",
         user,
         "79",
         "command line"},
        {"an option over the system's",
         {system},
         {"--rgb-level", "80"},
         "config",
         system,
         "80",
         "command line"},
    };
    // Each place has a level of its own, so the printed number alone tells which file was read.
    const std::map<std::string, const char*> levels = {
        {beside, "101"}, {user, "102"}, {system, "103"}, {given, "104"}, {home, "105"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Files left from the row before would win over the ones this row tests. Removing a file
        // that does not exist is no error for fs::remove.
        for (const auto& [file, level] : levels) fs::remove(file);
        for (const std::string& file : c.Files) {
            fs::create_directories(fs::path(file).parent_path());
            test::WriteFileText(file, std::string("[PARAMS]\nRGBLevel=") + levels.at(file) +
                                          "\nOUT_FILE_EXT=GIF\n");
        }
        std::vector<std::string> args = {program, "--print-settings"};
        args.insert(args.end(), c.Args.begin(), c.Args.end());
        test::TRunSetup setup{args, dir_.Path(), {}};
        setup.Environment["HOME"] = Path("home");
        // An empty XDG_CONFIG_HOME counts as unset under the XDG base directory rules, so the
        // program falls back to .config under HOME.
        setup.Environment["XDG_CONFIG_HOME"] = c.XdgConfigHome ? Path(c.XdgConfigHome) : "";
        // No file is ever put in xdg1: the system's file is in the second folder of the list, so
        // the search has to go on past the first.
        setup.Environment["XDG_CONFIG_DIRS"] = Path("xdg1") + ":" + Path("xdg2");
        const TProgramResult run = test::Run(setup);
        ASSERT_EQ(run.ExitStatus, 0) << run.Stderr;
        EXPECT_NE(run.Stdout.find("; Settings file: " + c.ExpectFile + "\n"), std::string::npos)
            << run.Stdout;
        const std::string line = std::string("RGBLevel=") + c.Value;
        // The newline in front keeps the match at the start of a line, and the space behind it
        // keeps a value from matching the beginning of a longer number.
        const size_t at = run.Stdout.find("\n" + line + " ");
        ASSERT_NE(at, std::string::npos) << run.Stdout;
        // Cuts out the one line, so that an origin printed for another key cannot satisfy the
        // check. With the newlines at 10 and 50 it takes 39 characters, from 11 to 49.
        const std::string rest = run.Stdout.substr(at + 1, run.Stdout.find('\n', at + 1) - at - 1);
        EXPECT_NE(rest.find(std::string("; ") + c.Origin), std::string::npos) << rest;
        // No option here sets this key, so it must come from the file even in the rows where an
        // option replaces the level.
        EXPECT_NE(run.Stdout.find("OUT_FILE_EXT=GIF"), std::string::npos) << run.Stdout;

        // The conversion reads the same: the file asks for GIF.
        Write("in/a.bmp", test::ScanImage(20, 20, 1));
        setup.Arguments = {program, "-q", "in"};
        // A settings file named by option must be named again for this run. Level options are not
        // passed on, since this part checks which file is read and not the level.
        if (!c.Args.empty() && c.Args[0] == "--settings") {
            setup.Arguments.insert(setup.Arguments.begin() + 1, c.Args.begin(), c.Args.begin() + 2);
        }
        // The output has the same name in each row, so one left from the row before would hide a
        // failure.
        fs::remove(Path("in/a_TR.GIF"));
        ASSERT_EQ(test::Run(setup).ExitStatus, 0);
        // The default output is a PNG, so a GIF shows that the conversion took its format from a
        // settings file.
        EXPECT_TRUE(test::FileExists(Path("in/a_TR.GIF")));
    }
}

TEST_F(Options, WithoutAnySettingsFileTheDefaultsApply) {
    // An installed system file would be found by the run below, and the defaults could not be
    // seen.
    if (test::FileExists(std::string(CLAROVEX_SYSCONFDIR) + "/xdg/clarovex/clarovex.ini")) {
        GTEST_SKIP() << "this build's system settings file is installed on this machine";
    }
    const TProgramResult run = Run({"--print-settings"});
    ASSERT_EQ(run.ExitStatus, 0) << run.Stderr;
    EXPECT_NE(run.Stdout.find("; No settings file was found"), std::string::npos) << run.Stdout;
    EXPECT_NE(run.Stdout.find("\nRGBLevel=200 "), std::string::npos) << run.Stdout;
    // The search is for the origin noted after a value. It is case-sensitive and starts at the
    // semicolon, so the heading "; No settings file was found" does not match it.
    EXPECT_EQ(run.Stdout.find("; settings file"), std::string::npos) << run.Stdout;
}

// The cases cover unknown options, values that are absent, malformed or out of range, unknown
// keys, and paths that do not fit the mode. A valid picture is in place, so the absence of an
// output shows that the run was refused before it converted anything.
TEST_F(Options, UsageErrorsEndWithStatusTwoAndOneLine) {
    Write("in/a.bmp", test::ScanImage(20, 20, 1));
    struct Case {
        std::vector<std::string> Args;
        const char* Message;
    };
    // Message is a part of the line and not the whole. Some values are close to valid ones: #12345
    // is one digit short, 0-400 goes past 360, and 300-100 has its ends in the wrong order.
    const Case cases[] = {
        {{"--bogus", "in"}, "--bogus"},
        {{"-x", "in"}, "-x"},
        {{"in", "--rgb-level"}, "--rgb-level"},
        {{"--rgb-level", "abc", "in"}, "--rgb-level: \"abc\" is not a whole number"},
        {{"--brightness", "12%", "in"}, "--brightness: \"12%\" is not a whole number"},
        {{"--stamp-color", "#12345", "in"}, "--stamp-color: \"#12345\" is not a colour"},
        {{"--stamp-color", "blue", "in"}, "--stamp-color: \"blue\" is not a colour"},
        {{"--hue", "300-100", "in"}, "the low end is above the high end"},
        {{"--hue", "120", "in"}, "--hue: \"120\" is not a hue range"},
        {{"--hue", "0-400", "in"}, "is not a hue range"},
        {{"--format", "jpg", "in"}, "--format: \"jpg\" is not an output format"},
        {{"--edges", "fuzzy", "in"}, "Edges=fuzzy: expected hard or soft"},
        {{"--crop=wide", "in"}, "CropMargin=wide: expected"},
        {{"--specks", "-3", "in"}, "Specks=-3: expected"},
        {{"--max-bytes", "lots", "in"}, "MaxBytes=lots: expected"},
        {{"--trace-smooth", "2", "in"}, "TraceSmooth=2: expected"},
        {{"--vector-colors", "none", "in"}, "VectorColors=none: expected"},
        {{"--paper", "beige", "in"}, "--paper: \"beige\" is not a colour"},
        {{"--set", "OUT_FILE_EXT=pdf", "in"}, "OUT_FILE_EXT takes png or gif"},
        {{"--jobs", "0", "in"}, "--jobs: \"0\" is not a number of jobs"},
        {{"-j", "many", "in"}, "is not a number of jobs"},
        {{"--set", "Colour=1", "in"}, "--set: \"Colour\" is not a key"},
        {{"--set", "RGBLevel=high", "in"}, "--set: \"high\" is not a whole number"},
        {{"--set", "RGBLevel", "in"}, "give KEY=VALUE"},
        {{"--suffix", "a/b", "in"}, "--suffix: a suffix cannot hold a '/'"},
        {{"--settings", "missing.ini", "in"}, "\"missing.ini\" does not exist"},
        {{"--quiet=yes", "in"}, "quiet"},
        {{"-v"}, "no input"},
        {{"--watch", "in", "in/a.bmp"}, "--watch takes its folder alone"},
        {{"--watch", "nowhere"}, "\"nowhere\": it is not a folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.Args));
        const TProgramResult run = Run(c.Args);
        EXPECT_EQ(run.ExitStatus, 2);
        EXPECT_EQ(run.Stdout, "");
        EXPECT_NE(run.Stderr.find(c.Message), std::string::npos) << run.Stderr;
        EXPECT_NE(run.Stderr.find("(see clarovex --help)"), std::string::npos) << run.Stderr;
        // Exactly one newline, so the message and the hint at --help share a single line.
        EXPECT_EQ(std::count(run.Stderr.begin(), run.Stderr.end(), '\n'), 1) << run.Stderr;
        EXPECT_FALSE(test::FileExists(Path("in/a_TR.PNG")));
    }
}

TEST_F(Options, HelpAndVersion) {
    const TProgramResult help = Run({"--help"});
    EXPECT_EQ(help.ExitStatus, 0);
    // rfind with position 0 looks at the start of the text alone, so the help must begin with the
    // usage line.
    EXPECT_EQ(help.Stdout.rfind("Usage: clarovex [OPTIONS] PATH...", 0), 0u) << help.Stdout;
    for (const char* part : {"Settings (", "Output:", "Examples:", "--stamp-color COLOR",
                             "-j, --jobs N", "Exit status:"}) {
        EXPECT_NE(help.Stdout.find(part), std::string::npos) << part;
    }
    const TProgramResult version = Run({"--version"});
    EXPECT_EQ(version.ExitStatus, 0);
    EXPECT_EQ(version.Stdout.rfind("clarovex ", 0), 0u) << version.Stdout;
    EXPECT_EQ(std::count(version.Stdout.begin(), version.Stdout.end(), '\n'), 1);
}

}  // namespace
}  // namespace clarovex
