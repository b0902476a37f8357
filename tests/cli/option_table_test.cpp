// The option table: the options each value gives, which argument
// lists are the command line's, and that the man page and the bash
// completion name exactly the table's options.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/cli/cli_options.h"
#include "app/cli/command_line.h"
#include "app/core/settings.h"
#include "tests/cli/cli_support.h"

namespace clarovex {
namespace {

// Tests the option table inside the test process, except for the completion script, which runs in
// bash. Parse feeds words to ParseCommandLine behind a program name, and the Overrides it returns
// go to ReadSettings over an empty file, so that the result can be compared with what FromFile
// reads from the same settings as text. TableNames turns the table into a set of names, and the
// names picked out of the man page and the completion script must equal that set. The argv
// pointers borrow from words, which therefore must not change once they are taken.
TRunOptions Parse(std::vector<std::string> words) {
    words.insert(words.begin(), "clarovex");
    std::vector<const char*> argv;
    for (const std::string& w : words) argv.push_back(w.c_str());
    return ParseCommandLine(static_cast<int>(argv.size()), argv.data());
}

// The options a settings file's [PARAMS] lines give.
TConversionOptions FromFile(const std::string& lines) {
    // Declared before the read, so it is destroyed after ReadSettings has returned its result.
    test::TTempDir dir;
    test::WriteFileText(dir.File("c.INI"), "[PARAMS]\n" + lines);
    // The second member, the overrides, stays empty: the result comes from the file's lines alone.
    return ReadSettings({dir.File("c.INI"), {}});
}

// Each option gives the conversion options that its keys give when a
// settings file holds them; no intermediate text is compared.
TEST(OptionTable, EachOptionGivesWhatItsKeysGiveInAFile) {
    // Default marks the rows whose settings equal the built-in ones. In the other rows a result
    // equal to the defaults is a failure, since an option that had no effect would look just like
    // that.
    struct Case {
        std::vector<std::string> Words;
        const char* File;      // the same settings as [PARAMS] lines
        bool Default = false;  // the settings are the defaults
    };
    // Colour numbers hold red in the low byte and blue in the high one, while #RRGGBB is written
    // the other way round: #316AC5 becomes 0xC56A31, which is 12937777. A number after $ is
    // hexadecimal but taken as it stands, so $FF0000 is 16711680, a blue, and #ff0000 is 255, a
    // red. A level of 0 stands for the default, 200.
    const Case cases[] = {
        {{"--rgb-level", "150"}, "RGBLevel=150\n"},
        {{"--rgb-level=-1"}, "RGBLevel=-1\n"},
        {{"--rgb-level", "0x96"}, "RGBLevel=150\n"},
        {{"--rgb-level", "0"}, "RGBLevel=200\n", true},
        {{"--rgb-level", "AUTO"}, "RGBLevel=auto\n"},
        {{"--stamp-color", "#316AC5"}, "StampColor=12937777\nStamp=1\n"},
        {{"--stamp-color", "#ff0000"}, "StampColor=255\nStamp=1\n"},
        {{"--stamp-color", "$FF0000"}, "StampColor=16711680\nStamp=1\n"},
        {{"--stamp-color", "16711680"}, "StampColor=$FF0000\nStamp=1\n"},
        {{"--hue", "180-260"}, "HueLo=180\nHueHi=260\n"},
        {{"--hue", "0-360"}, "HueLo=0\nHueHi=360\n"},
        {{"--hue", "90-90"}, "HueLo=90\nHueHi=90\n"},
        {{"--brightness", "55"}, "Brightness=55\n"},
        {{"--format", "GIF"}, "Format=gif\nOUT_FILE_EXT=gif\n"},
        {{"--format=png"}, "Format=png\nOUT_FILE_EXT=png\n"},
        {{"--format", "PNG8"}, "Format=png8\n"},
        {{"--format=pdf"}, "Format=pdf\n"},
        {{"--edges", "soft", "--solid-level", "90"}, "Edges=soft\nSolidLevel=90\n"},
        {{"--paper", "Auto"}, "Paper=auto\n"},
        {{"--paper", "#F0F0E6"}, "Paper=15134960\n"},
        // One parser for every way in: the option, --set and the file agree.
        {{"--paper", "#FFFFFF"}, "Paper=white\n", true},
        {{"--set", "Paper=#FFFFFF"}, "Paper=$FFFFFF\n", true},
        {{"--set", "StampColor=#FF0000"}, "StampColor=255\n"},
        {{"--flatten", "--specks", "0.2mm2", "--holes=4"}, "Flatten=1\nSpecks=0.2mm2\nHoles=4\n"},
        {{"--keep-greys"}, "Greys=keep\n"},
        {{"--document"}, "Preset=document\n"},
        {{"--ramp", "Contrast"}, "Ramp=contrast\n"},
        {{"--paper", "LOCAL"}, "Paper=local\n"},
        {{"--matte", "#FFFF00"}, "Matte=65535\n"},
        {{"--matte", "NONE"}, "Matte=none\n", true},
        {{"--crop"}, "Crop=1\nCropMargin=0\n"},
        {{"--crop=2mm"}, "Crop=1\nCropMargin=2mm\n"},
        {{"--keep-dpi", "--dpi", "300", "--auto-orient"}, "KeepDPI=1\nDPI=300\nAutoOrient=1\n"},
        {{"--width", "40mm", "--height=100", "--max-width", "800", "--max-height", "600"},
         "Width=40mm\nHeight=100px\nMaxWidth=800\nMaxHeight=600\n"},
        {{"--max-bytes", "64K"}, "MaxBytes=64K\n"},
        {{"--stamp"}, "Stamp=1\n"},
        {{"--set", "StampColor=#0000FF"}, "StampColor=16711680\n"},
        {{"--set", "out_file_ext=gif"}, "OUT_FILE_EXT=gif\n"},
        // In the order given: the later one wins.
        {{"--stamp-color", "#FF0000", "--no-stamp", "--rgb-level", "9", "--rgb-level", "10"},
         "StampColor=255\nStamp=0\nRGBLevel=10\n"},
    };
    // The base of both sides is a file that exists and is empty. What differs from the defaults
    // can then come from the overrides alone.
    test::TTempDir dir;
    const std::string empty = dir.File("empty.INI");
    test::WriteFileText(empty, "");
    const TConversionOptions defaults = ReadSettings({empty, {}});
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.Words));
        // The overrides are applied over the empty file, so this goes through the same
        // ReadSettings as the file form it is compared with.
        const TConversionOptions given = ReadSettings({empty, Parse(c.Words).Overrides});
        EXPECT_TRUE(given == FromFile(c.File)) << c.File;
        // No option is passed over in silence.
        EXPECT_EQ(given == defaults, c.Default);
    }
    // A few results spelt out, so that a key and its option cannot both be wrong.
    const TConversionOptions blue =
        ReadSettings({empty, Parse({"--stamp-color", "#0000FF"}).Overrides});
    // #0000FF has its blue in the last two digits, and the stored number has it in the top byte:
    // 0xFF0000.
    EXPECT_EQ(blue.Rules.StampColor, 0xFF0000);
    // No --stamp was given: naming a stamp colour turns stamping on by itself.
    EXPECT_TRUE(blue.Rules.Stamp);
    const TConversionOptions paper = ReadSettings({empty, Parse({"--paper", "#102030"}).Overrides});
    // Three different bytes show the order: #102030 is red 0x10, green 0x20 and blue 0x30, stored
    // as 0x302010.
    EXPECT_EQ(paper.Clean.Paper, TColor{0x302010});
    const TConversionOptions hue = ReadSettings({empty, Parse({"--hue", "10-20"}).Overrides});
    EXPECT_EQ(hue.Rules.HueLo, 10);
    EXPECT_EQ(hue.Rules.HueHi, 20);
}

// Bundled letters are read from left to right until one takes a value, which is the rest of the
// word: -rvj3 is -r, -v and -j with 3.
TEST(OptionTable, RunOptionsAndBundledShortOptions) {
    const TRunOptions run =
        Parse({"-rvj3", "-o", "out", "--suffix=.t", "--no-clobber", "a", "--", "-b.jpg"});
    EXPECT_TRUE(run.Recursive);
    EXPECT_EQ(run.Verbosity, TVerbosity::vbVerbose);
    EXPECT_EQ(run.Jobs, 3);
    EXPECT_EQ(run.OutputDir, "out");
    EXPECT_EQ(run.Suffix, ".t");
    EXPECT_EQ(run.Overwrite, TOverwritePolicy::opNoClobber);
    // After "--" a word is a path even with a dash in front, so -b.jpg is kept here and is not
    // read as an option.
    EXPECT_EQ(run.Paths, (std::vector<std::string>{"a", "-b.jpg"}));
    // Options about the run must not turn into conversion settings, or they would override the
    // settings file.
    EXPECT_TRUE(run.Overrides.empty());
}

// A single file name, found or not, and an empty first argument are not command line use; an
// option, a second word or a lone existing folder is. The test creates one real file and one real
// folder because the folder's answer depends on the disk.
TEST(OptionTable, WhichArgumentsAreTheCommandLines) {
    test::TTempDir dir;
    const std::string existing = dir.File("b.bmp");
    test::WriteFileText(existing, "");
    // The rows use this folder by its full path. The bare name "scans" is looked up from the
    // test's own working directory, where it is expected not to exist.
    const std::string folder = dir.File("scans");
    std::filesystem::create_directory(folder);
    struct Case {
        std::vector<std::string> Args;
        bool CommandLine;
    };
    const Case cases[] = {
        {{}, false},
        {{""}, false},
        {{"", "-v"}, false},  // an empty first argument opens the window
        {{"a.bmp"}, false},
        {{existing}, false},
        {{"scans"}, false},  // no such folder: batch mode reports it
        {{folder}, true},    // a folder alone is converted
        // A second word of any kind: never passed over in silence.
        {{"a.bmp", "missing.bmp", "-x"}, true},
        {{"a.bmp", "missing.bmp"}, true},
        {{"a.bmp", ""}, true},
        {{"-v", "a.bmp"}, true},
        {{"--", "a.bmp"}, true},
        {{"a.bmp", "-v"}, true},
        {{"a.bmp", "-j4"}, true},
        {{"a.bmp", "--bogus"}, true},
        {{"a.bmp", existing}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.Args));
        // The program name fills the first place, so the row without arguments gives a count of 1
        // and not 0.
        std::vector<const char*> argv = {"clarovex"};
        for (const std::string& a : c.Args) argv.push_back(a.c_str());
        EXPECT_EQ(IsCommandLineUse(static_cast<int>(argv.size()), argv.data()), c.CommandLine);
    }
}

// Every option of the table, as --name and -x.
std::set<std::string> TableNames(bool valuesOnly = false) {
    std::set<std::string> names;
    for (const TCommandLineOption& o : CommandLineOptions()) {
        // With valuesOnly set, options whose value is optional are left out along with those that
        // take none: the word after them is not their value.
        if (valuesOnly && o.Argument != TOptionArgument::oaRequired) continue;
        names.insert(std::string("--") + o.Long);
        // An empty Short means the option has no short form; without this test a bare "-" would
        // enter the set.
        if (o.Short[0] != '\0') names.insert(std::string("-") + o.Short);
    }
    return names;
}

// "\-" is how roff writes a dash.
std::string RoffDashes(const std::string& text) {
    std::string out;
    // Each dash gains a backslash and other characters pass unchanged: "a-b" becomes "a\-b".
    for (const char c : text) out += c == '-' ? std::string("\\-") : std::string(1, c);
    return out;
}

// The long options a roff text names: \-\-name, with \- inside the name.
std::set<std::string> RoffLongOptions(const std::string& man) {
    std::set<std::string> names;
    const std::string dashes = "\\-\\-";
    // Searching on from at + 1 finds overlapping dash pairs too. In \-\-no\-stamp the single dash
    // inside the name is no pair, so the name is collected once, as --no-stamp.
    for (size_t at = man.find(dashes); at != std::string::npos; at = man.find(dashes, at + 1)) {
        std::string name;
        size_t i = at + dashes.size();
        for (;;) {
            // Here i is at most man.size(), because it moves only past characters already matched;
            // the compare below would throw for a larger position.
            if (i < man.size() && man[i] >= 'a' && man[i] <= 'z') {
                name += man[i++];
            } else if (man.compare(i, 2, "\\-") == 0 && i + 2 < man.size() && man[i + 2] >= 'a' &&
                       man[i + 2] <= 'z') {
                // A dash joins the name only when a lower-case letter follows it, so an escaped
                // dash after the name is not taken as part of it.
                name += '-';
                i += 2;
            } else {
                break;
            }
        }
        // A pair of dashes with no lower-case letter after it, such as the bare "--" argument,
        // names no option.
        if (!name.empty()) names.insert("--" + name);
    }
    return names;
}

// The short options of the roff text's option headings: .B \-x, .BR \-x, .BI \-x.
std::set<std::string> RoffShortOptions(const std::string& man) {
    std::set<std::string> names;
    std::istringstream lines(man);
    for (std::string line; std::getline(lines, line);) {
        for (const std::string macro : {".B \\-", ".BR \\-", ".BI \\-"}) {
            // A line that ends right after the dash is passed over as well, so that the index
            // below stays inside the text.
            if (line.compare(0, macro.size(), macro) != 0 || line.size() <= macro.size()) continue;
            const char letter = line[macro.size()];
            // The letter must stand by itself: ".B \-v" counts, ".B \-verbose" does not. A long
            // option's heading has a backslash in this place and fails the letter test.
            const bool alone =
                line.size() == macro.size() + 1 || !std::isalpha(line[macro.size() + 1]);
            if (std::isalpha(letter) && alone) names.insert(std::string("-") + letter);
        }
    }
    return names;
}

// The text between `start` and the next quote.
std::string Quoted(const std::string& text, const std::string& start) {
    const size_t at = text.find(start);
    if (at == std::string::npos) return {};
    const size_t from = at + start.size();
    // If no closing quote follows, the length becomes very large and substr returns the rest of
    // the text. A start that is not found gives an empty string, which the comparison with the
    // table then shows.
    return text.substr(from, text.find('\'', from) - from);
}

const std::string Packaging = CLAROVEX_PACKAGING_DIR;

// The sets must be equal, so an option the page leaves out fails the test, and so does one it
// names that the table does not have.
TEST(OptionTable, ManPageDescribesExactlyTheTablesOptions) {
    const std::string man = test::ReadFileText(Packaging + "/clarovex.1");
    std::set<std::string> inMan = RoffLongOptions(man);
    inMan.merge(RoffShortOptions(man));
    EXPECT_EQ(inMan, TableNames());
    for (const TCommandLineOption& o : CommandLineOptions()) {
        if (o.Argument == TOptionArgument::oaNone) continue;
        // The value's name is searched for in its roff spelling, since a dash in it is escaped in
        // the page.
        EXPECT_NE(man.find(RoffDashes(o.ValueName)), std::string::npos) << o.Long;
    }
}

// Splits at white space. As the result is a set, order and repeated words do not count in the
// comparisons.
std::set<std::string> Words(const std::string& text) {
    std::set<std::string> words;
    std::istringstream in(text);
    for (std::string w; in >> w;) words.insert(w);
    return words;
}

TEST(OptionTable, CompletionOffersExactlyTheTablesOptions) {
    const std::string script = test::ReadFileText(Packaging + "/clarovex.bash");
    EXPECT_EQ(Words(Quoted(script, "local options='")), TableNames());
    // The script's second list must hold exactly the options with a required value; an optional
    // one is attached with "=" instead.
    EXPECT_EQ(Words(Quoted(script, "local takes_value='")), TableNames(true));
    for (const TCommandLineOption& o : CommandLineOptions()) {
        // Completion is empty, "file" or "dir", or else it is itself the list of words to offer,
        // which the script must repeat letter for letter and in the same order.
        const std::string kind = o.Completion;
        if (kind.empty() || kind == "file" || kind == "dir") continue;
        // Word lists are completed after the option.
        EXPECT_NE(script.find("compgen -W '" + kind + "'"), std::string::npos) << o.Long;
    }
}

// The working directory holds a picture, a text file and a folder. This tells the kinds of
// completion apart: -o offers the folder alone, a source offers the folder and the picture, and
// notes.txt is not offered in either.
TEST(OptionTable, CompletionRunsInBash) {
    test::TTempDir dir;
    test::WriteFileText(dir.File("scan.JPG"), "");
    test::WriteFileText(dir.File("notes.txt"), "");
    std::filesystem::create_directory(dir.File("folder"));
    struct Case {
        std::vector<std::string> Words;  // the command line being completed
        const char* Expected;
    };
    // Bash splits a word at "=" before completion sees it, so --format=g arrives as the three
    // words --format, = and g. The last word of a row is the one being completed, and it may be
    // empty.
    const Case cases[] = {
        {{"clarovex", "--for"}, "--format"},
        {{"clarovex", "--format", ""}, "png gif png8 pdf svg"},
        {{"clarovex", "--edges", "s"}, "soft"},
        {{"clarovex", "--format", "=", "g"}, "gif"},
        {{"clarovex", "-o", ""}, "folder"},
        {{"clarovex", "--jobs", ""}, ""},
        {{"clarovex", "-r", ""}, "folder scan.JPG"},
        {{"clarovex", "--solid-level", ""}, "auto"},
        {{"clarovex", "--solid-level", "=", "a"}, "auto"},
        // A margin follows "--crop=", a source follows "--crop ".
        {{"clarovex", "--crop", "=", ""}, ""},
        {{"clarovex", "--crop", "=", "2"}, ""},
        {{"clarovex", "--crop", ""}, "folder scan.JPG"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.Words));
        std::string words;
        // The quotes keep an empty word as an element of the array; without them it would vanish
        // and COMP_CWORD would point past the end.
        for (const std::string& w : c.Words) words += " '" + w + "'";
        // For clarovex --format with an empty third word this sets COMP_CWORD to 2, the index of
        // the last word. The replies are joined on one line by spaces.
        const std::string command = "source '" + Packaging + "/clarovex.bash'; COMP_WORDS=(" +
                                    words + "); COMP_CWORD=" + std::to_string(c.Words.size() - 1) +
                                    "; _clarovex; printf '%s\\n' \"${COMPREPLY[@]}\" | sort | "
                                    "tr '\\n' ' '";
        // --norc keeps the user's own bash start-up file from changing the result, and the
        // temporary folder is the working directory in which names are completed.
        const test::TProgramResult run =
            test::Run({{"/bin/bash", "--norc", "-c", command}, dir.Path(), {}});
        ASSERT_EQ(run.ExitStatus, 0) << run.Stderr;
        std::string got = run.Stdout;
        while (!got.empty() && got.back() == ' ') got.pop_back();
        // Compared as sets, because the output is sorted while the expected words stand in the
        // order of the list. With no replies printf still prints one empty line, which ends up as
        // an empty set.
        const std::set<std::string> gotWords = Words(got), expected = Words(c.Expected);
        EXPECT_EQ(gotWords, expected) << got;
    }
}

}  // namespace
}  // namespace clarovex
