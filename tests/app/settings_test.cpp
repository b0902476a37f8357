// The batch settings file: defaults, clamps, number forms and the output
// format; and the names of the settings file and of the output.
#include "app/core/settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <tuple>

#include "app/core/batch.h"
#include "app/core/source_formats.h"
#include "tests/support/test_files.h"

namespace clarovex {
namespace {

using test::TTempDir;

// What one settings file should yield. The fields up to Brightness are held against the options'
// Rules, the last two against the options themselves.
struct Expected {
    int RGBLevel;
    bool Stamp;
    TColor StampColor;
    int HueLo, HueHi, Brightness;
    const char* OutFileExt;
    // Stated apart from OutFileExt because the text does not settle it by itself: GIF2 is kept as
    // written, yet is not expected to count as GIF.
    bool Gif;
};

// What a file without usable keys gives. A colour is red + 256 x green + 65536 x blue, so 12937777
// is red 49, green 106, blue 197.
constexpr Expected Defaults{200, false, 12937777, 120, 240, 80, "PNG", false};

struct SettingsCase {
    const char* Name;
    const char* Text;  // nullptr: no settings file at all
    Expected Result;
};

// Works on a copy, so a row of the table can state one changed level in place.
Expected With(Expected e, int level) {
    e.RGBLevel = level;
    return e;
}

// Each row's text is written to a file, read back through ReadBatchSettings and compared field by
// field. The level rows mark the edges: 0 and 256 become 200, while 255 and -1 stay as written.
// Stamp is on for 1, while 2, -1 and "yes" leave it off.
TEST(ReadBatchSettings, KeysDefaultsAndClamps) {
    Expected stampOn = Defaults;
    stampOn.Stamp = true;
    Expected blue = Defaults;
    // 16711680 is 0xFF0000, full blue, since blue is the highest byte. The rows with $, 0x and 0X
    // spell the same number.
    blue.StampColor = 16711680;
    // The extension stays in lower case as the file wrote it, while Gif() must still be true.
    Expected ranges{150, true, 255, 10, 20, 55, "gif", true};
    // Blanks round the value are dropped but its case is kept: " gif " becomes "gif".
    Expected gifBlanks = Defaults;
    gifBlanks.OutFileExt = "gif";
    gifBlanks.Gif = true;
    // A value that merely begins with GIF is not a GIF request, though its text is kept.
    Expected gif2 = Defaults;
    gif2.OutFileExt = "GIF2";
    Expected jpg = Defaults;
    jpg.OutFileExt = "JPG";
    // A key with nothing after the equals sign still counts as given, so it replaces PNG with an
    // empty text.
    Expected empty = Defaults;
    empty.OutFileExt = "";
    Expected negativeColour = Defaults;
    // As 32 bits this is 0x80000008. Colours with the top bit set come out negative and must pass
    // through unclamped.
    negativeColour.StampColor = -2147483640;

    // A missing file and an empty one differ in the extension: none without a file, PNG as soon as
    // a file exists, even a malformed one or one with another section only.
    const SettingsCase cases[] = {
        {"no file", nullptr, {200, false, 12937777, 120, 240, 80, "", false}},
        {"empty file", "", Defaults},
        {"malformed file", "this is\nnot [ an = ini\x01\x02 file\n", Defaults},
        {"other section only", "[OTHER]\nRGBLevel=100\nStamp=1\n", Defaults},
        {"all keys",
         "[PARAMS]\nRGBLevel=150\nStamp=1\nStampColor=255\nHueLo=10\nHueHi=20\n"
         "Brightness=55\nOUT_FILE_EXT=gif\n",
         ranges},
        {"names in any case",
         "[params]\nrgblevel=150\nSTAMP=1\nstampcolor=255\nhuelo=10\n"
         "HUEHI=20\nbrightness=55\nout_file_ext=gif\n",
         ranges},
        {"RGBLevel 0 becomes 200", "[PARAMS]\nRGBLevel=0\n", Defaults},
        {"RGBLevel 256 becomes 200", "[PARAMS]\nRGBLevel=256\n", Defaults},
        {"RGBLevel 255 stays", "[PARAMS]\nRGBLevel=255\n", With(Defaults, 255)},
        {"RGBLevel -1 stays", "[PARAMS]\nRGBLevel=-1\n", With(Defaults, -1)},
        {"RGBLevel not a number", "[PARAMS]\nRGBLevel=12abc\n", Defaults},
        {"RGBLevel in hexadecimal", "[PARAMS]\nRGBLevel=$64\n", With(Defaults, 100)},
        {"RGBLevel with blanks", "[PARAMS]\nRGBLevel =  120  \n", With(Defaults, 120)},
        {"Stamp 1", "[PARAMS]\nStamp=1\n", stampOn},
        {"Stamp 2", "[PARAMS]\nStamp=2\n", Defaults},
        {"Stamp -1", "[PARAMS]\nStamp=-1\n", Defaults},
        {"Stamp as text", "[PARAMS]\nStamp=yes\n", Defaults},
        {"StampColor decimal", "[PARAMS]\nStampColor=16711680\n", blue},
        {"StampColor dollar", "[PARAMS]\nStampColor=$FF0000\n", blue},
        {"StampColor 0x", "[PARAMS]\nStampColor=0xFF0000\n", blue},
        {"StampColor 0X lower digits", "[PARAMS]\nStampColor=0Xff0000\n", blue},
        {"StampColor system colour", "[PARAMS]\nStampColor=-2147483640\n", negativeColour},
        {"StampColor not a number", "[PARAMS]\nStampColor=blue\n", Defaults},
        {"OUT_FILE_EXT with blanks", "[PARAMS]\nOUT_FILE_EXT= gif \n", gifBlanks},
        {"OUT_FILE_EXT GIF2", "[PARAMS]\nOUT_FILE_EXT=GIF2\n", gif2},
        {"OUT_FILE_EXT JPG", "[PARAMS]\nOUT_FILE_EXT=JPG\n", jpg},
        {"OUT_FILE_EXT empty", "[PARAMS]\nOUT_FILE_EXT=\n", empty},
    };
    for (const SettingsCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // A new folder for each row, so that no row can read the file of the one before.
        TTempDir dir;
        const std::string ini = dir.File("clarovex.INI");
        // nullptr leaves the file out, while "" writes an empty one; the two rows expect different
        // extensions.
        if (c.Text != nullptr) test::WriteFileText(ini, c.Text);
        const TConversionOptions s = ReadBatchSettings(ini);
        EXPECT_EQ(s.Rules.RGBLevel, c.Result.RGBLevel);
        EXPECT_EQ(s.Rules.Stamp, c.Result.Stamp);
        // Expected on in every row, with or without a file, whatever the keys say.
        EXPECT_TRUE(s.Rules.GreyToWhite);
        EXPECT_EQ(s.OutFileExt, c.Result.OutFileExt);
        EXPECT_EQ(s.Gif(), c.Result.Gif);
        // Without a file the hue settings are unused: recolouring is off.
        if (c.Text == nullptr) continue;
        EXPECT_EQ(s.Rules.StampColor, c.Result.StampColor);
        EXPECT_EQ(s.Rules.HueLo, c.Result.HueLo);
        EXPECT_EQ(s.Rules.HueHi, c.Result.HueHi);
        EXPECT_EQ(s.Rules.Brightness, c.Result.Brightness);
    }
}

// Ties the shipped example to the member defaults: changing one without the other fails here.
TEST(ReadBatchSettings, ShippedExampleHoldsTheDefaults) {
    const TConversionOptions s = ReadBatchSettings(CLAROVEX_EXAMPLE_INI);
    // Compared with a default-constructed PixelRules instead of the numbers in Defaults, so the
    // test follows the code's own values.
    const PixelRules defaults;
    EXPECT_EQ(s.Rules.RGBLevel, defaults.RGBLevel);
    EXPECT_FALSE(s.Rules.Stamp);
    EXPECT_EQ(s.Rules.StampColor, defaults.StampColor);
    EXPECT_EQ(s.Rules.HueLo, defaults.HueLo);
    EXPECT_EQ(s.Rules.HueHi, defaults.HueHi);
    EXPECT_EQ(s.Rules.Brightness, defaults.Brightness);
    EXPECT_EQ(s.OutFileExt, "PNG");
}

// The example lists every key, each at its default.
TEST(ReadSettings, ShippedExampleListsEveryKeyAtItsDefault) {
    std::vector<TEffectiveSetting> fromExample, fromEmpty;
    const TConversionOptions example = ReadSettings({CLAROVEX_EXAMPLE_INI, {}}, &fromExample);
    TTempDir dir;
    // The file has to exist, though empty: with a missing one OUT_FILE_EXT would start from
    // nothing instead of PNG.
    test::WriteFileText(dir.File("empty.INI"), "");
    ReadSettings({dir.File("empty.INI"), {}}, &fromEmpty);
    // As many entries as there are keys.
    ASSERT_EQ(fromExample.size(), SettingKeyNames().size());
    for (size_t i = 0; i < fromExample.size(); ++i) {
        SCOPED_TRACE(fromExample[i].Key);
        // soFile shows that the example really holds the key, and soDefault that the other side is
        // the built-in value. The two lists are matched by position, so both reads must report the
        // keys in the same order.
        EXPECT_EQ(fromExample[i].Origin, TSettingOrigin::soFile);
        EXPECT_EQ(fromEmpty[i].Origin, TSettingOrigin::soDefault);
        EXPECT_EQ(fromExample[i].Value, fromEmpty[i].Value);
    }
    EXPECT_EQ(example.OutFileExt, "PNG");
}

// The merge is made key by key: HueLo stands in both places and the override wins, OUT_FILE_EXT
// comes from the file, and HueHi, given by neither, keeps its default.
TEST(ReadSettings, OverridesWinKeyByKeyAndSayWhereEachValueCameFrom) {
    TTempDir dir;
    const std::string ini = dir.File("clarovex.INI");
    test::WriteFileText(ini, "[PARAMS]\nRGBLevel=150\nHueLo=10\nOUT_FILE_EXT=GIF\n");

    std::vector<TEffectiveSetting> effective;
    // Key names match in any case and blanks round a value are dropped, so "hueLO" with " 30 "
    // replaces the file's 10. The override 0 for RGBLevel displaces the file's 150 first and is
    // clamped afterwards, which gives 200 and not 150.
    const TConversionOptions o =
        ReadSettings({ini, {{"hueLO", " 30 "}, {"Stamp", "1"}, {"RGBLevel", "0"}}}, &effective);
    EXPECT_EQ(o.Rules.RGBLevel, 200);  // 0 from the command line is clamped like the file's
    EXPECT_EQ(o.Rules.HueLo, 30);
    EXPECT_EQ(o.Rules.HueHi, 240);
    EXPECT_TRUE(o.Rules.Stamp);
    EXPECT_TRUE(o.Gif());

    // Looks an entry up by the key's own spelling, so "HueLo" must be reported that way even
    // though the override wrote "hueLO". A missing key is recorded as a failure and an empty entry
    // returned, so the remaining checks still run.
    auto find = [&](const std::string& key) {
        for (const TEffectiveSetting& s : effective)
            if (s.Key == key) return s;
        ADD_FAILURE() << key;
        return TEffectiveSetting{};
    };
    EXPECT_EQ(find("HueLo").Value, "30");
    EXPECT_EQ(find("HueLo").Origin, TSettingOrigin::soCommandLine);
    EXPECT_EQ(find("OUT_FILE_EXT").Origin, TSettingOrigin::soFile);
    EXPECT_EQ(find("HueHi").Origin, TSettingOrigin::soDefault);
    EXPECT_EQ(find("HueHi").Value, "240");

    // Without a file an override still applies; the rest keep the no-file defaults.
    const TConversionOptions bare = ReadSettings({dir.File("missing.INI"), {{"Stamp", "1"}}});
    EXPECT_TRUE(bare.Rules.Stamp);
    // One override does not stand in for a file: the extension stays empty instead of becoming
    // PNG.
    EXPECT_EQ(bare.OutFileExt, "");
    EXPECT_TRUE(IsSettingKey("out_file_ext"));
    // The whole name has to match; one letter too many makes it unknown.
    EXPECT_FALSE(IsSettingKey("RGBLevels"));
}

// Sets XDG_CONFIG_HOME and HOME for the whole test process, so both are saved first and put back
// at the end. The checks in between are EXPECTs, which let the function run on to that restoring
// part after a mismatch.
TEST(ReadSettings, PerUserFileFollowsTheConfigFolder) {
    const char* oldConfig = std::getenv("XDG_CONFIG_HOME");
    const char* oldHome = std::getenv("HOME");
    // The texts are copied because setenv may invalidate what getenv returned. From here on the
    // two pointers serve only to tell a variable that was set from one that was not.
    const std::string savedConfig = oldConfig ? oldConfig : "", savedHome = oldHome ? oldHome : "";
    // An absolute XDG_CONFIG_HOME is used as it is. An unset or relative one gives way to .config
    // under HOME, and with an empty one and no HOME there is no file name at all.
    const struct Case {
        const char* Config;  // nullptr: unset
        const char* Home;
        const char* Expected;
    } cases[] = {
        {"/cfg", "/home/u", "/cfg/clarovex/clarovex.ini"},
        {nullptr, "/home/u", "/home/u/.config/clarovex/clarovex.ini"},
        {"relative", "/home/u", "/home/u/.config/clarovex/clarovex.ini"},
        {"", nullptr, ""},
    };
    for (const Case& c : cases) {
        // Unset and empty are different states of a variable, so nullptr removes it instead of
        // setting "".
        if (c.Config)
            setenv("XDG_CONFIG_HOME", c.Config, 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        if (c.Home)
            setenv("HOME", c.Home, 1);
        else
            unsetenv("HOME");
        EXPECT_EQ(UserSettingsFileName(), c.Expected) << (c.Config ? c.Config : "(unset)");
    }
    // A variable that was not set before is removed again, not left behind as an empty one.
    if (oldConfig)
        setenv("XDG_CONFIG_HOME", savedConfig.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
    if (oldHome)
        setenv("HOME", savedHome.c_str(), 1);
    else
        unsetenv("HOME");
}

// Each row is one line of a [PARAMS] section with a check on the options read from it. A check
// looks at just the fields its line concerns, so the rows do not repeat the defaults of the
// others.
TEST(ReadSettings, CleanMarkKeysTakeTheirWordsNumbersAndUnits) {
    using Check = std::function<bool(const TConversionOptions&)>;
    // RGBLevel=auto sets a flag and leaves the number at 200; a number leaves the flag off. A size
    // is in pixels when bare or with px, and in square millimetres with mm2 in any case or with
    // the superscript two, written here as its UTF-8 bytes C2 B2. Paper=Local also expects white
    // as the paper colour, and Preset=document stands for three switches at once: local paper,
    // kept greys and the automatic level.
    const std::pair<const char*, Check> cases[] = {
        {"Edges=soft", [](auto& o) { return o.Clean.Edges == TEdges::edSoft; }},
        {"Edges= HARD ", [](auto& o) { return o.Clean.Edges == TEdges::edHard; }},
        {"RGBLevel=auto", [](auto& o) { return o.Clean.AutoLevel && o.Rules.RGBLevel == 200; }},
        {"RGBLevel=Auto", [](auto& o) { return o.Clean.AutoLevel; }},
        {"RGBLevel=150", [](auto& o) { return !o.Clean.AutoLevel && o.Rules.RGBLevel == 150; }},
        {"SolidLevel=40", [](auto& o) { return o.Clean.SolidLevel == 40; }},
        {"SolidLevel=$20", [](auto& o) { return o.Clean.SolidLevel == 32; }},
        {"SolidLevel=auto", [](auto& o) { return !o.Clean.SolidLevel; }},
        {"Paper=auto", [](auto& o) { return !o.Clean.Paper; }},
        {"Paper=White", [](auto& o) { return o.Clean.Paper == clWhite; }},
        {"Paper=$C8DCF0", [](auto& o) { return o.Clean.Paper == 0xC8DCF0; }},
        {"Paper=13158600", [](auto& o) { return o.Clean.Paper == 13158600; }},
        {"Flatten=1", [](auto& o) { return o.Clean.Flatten; }},
        {"Flatten=0", [](auto& o) { return !o.Clean.Flatten; }},
        {"Specks=12",
         [](auto& o) { return o.Clean.Specks.Value == 12 && !o.Clean.Specks.SquareMillimetres; }},
        {"Specks=12px", [](auto& o) { return o.Clean.Specks.Value == 12; }},
        {"Specks=0.2mm2",
         [](auto& o) { return o.Clean.Specks.Value == 0.2 && o.Clean.Specks.SquareMillimetres; }},
        {"Specks= 0.5 MM2 ", [](auto& o) { return o.Clean.Specks.SquareMillimetres; }},
        {"Specks=0.2mm\xC2\xB2", [](auto& o) { return o.Clean.Specks.SquareMillimetres; }},
        {"Holes=3", [](auto& o) { return o.Clean.Holes.Value == 3 && o.Clean.Specks.Off(); }},
        {"Matte=$FFFFFF", [](auto& o) { return o.Clean.Matte == clWhite; }},
        {"Matte=none", [](auto& o) { return !o.Clean.Matte; }},
        {"Greys=keep", [](auto& o) { return o.Clean.KeepGreys; }},
        {"Paper=Local", [](auto& o) { return o.Clean.LocalPaper && o.Clean.Paper == clWhite; }},
        {"Paper=auto", [](auto& o) { return !o.Clean.LocalPaper; }},
        {"Preset=document",
         [](auto& o) { return o.Clean.LocalPaper && o.Clean.KeepGreys && o.Clean.AutoLevel; }},
        {"Preset=none", [](auto& o) { return !o.Clean.LocalPaper && !o.Clean.KeepGreys; }},
        {"Greys= White ", [](auto& o) { return !o.Clean.KeepGreys; }},
    };
    TTempDir dir;
    const std::string ini = dir.File("clarovex.INI");
    for (const auto& [line, check] : cases) {
        // Each row rewrites the same file with its single line, so no key of an earlier row should
        // remain in it.
        test::WriteFileText(ini, std::string("[PARAMS]\n") + line + "\n");
        EXPECT_TRUE(check(ReadSettings({ini, {}}))) << line;
    }
}

// These keys stop the reading with ESettingsError even when the value stands in a file, unlike
// RGBLevel or StampColor, which fall back to their defaults there. Each row is tried both ways,
// from a file and as an override.
TEST(ReadSettings, CleanMarkKeysReportAValueTheyCannotUse) {
    // The numeric rows sit just outside the ranges: 256 is one above the highest level, and
    // $1000000 is 16777216, one above the largest colour 0xFFFFFF. Paper refuses -1, although
    // StampColor takes negative numbers. An empty size is refused as well and does not count as 0.
    const std::pair<const char*, const char*> cases[] = {
        {"Edges=smooth", "Edges=smooth: expected hard or soft"},
        {"SolidLevel=256", "SolidLevel=256: expected auto or a level from 0 to 255"},
        {"SolidLevel=dark", "SolidLevel=dark: expected auto or a level from 0 to 255"},
        {"Paper=cream",
         "Paper=cream: expected white, auto or a colour (red + 256 x green + 65536 x blue)"},
        {"Paper=-1",
         "Paper=-1: expected white, auto or a colour (red + 256 x green + 65536 x blue)"},
        {"Paper=$1000000",
         "Paper=$1000000: expected white, auto or a colour (red + 256 x green + 65536 x blue)"},
        {"Flatten=yes", "Flatten=yes: expected 0 or 1"},
        {"Specks=-3",
         "Specks=-3: expected a size in pixels (12) or in square millimetres (0.2mm2)"},
        {"Specks=3cm2",
         "Specks=3cm2: expected a size in pixels (12) or in square millimetres (0.2mm2)"},
        {"Holes=", "Holes=: expected a size in pixels (12) or in square millimetres (0.2mm2)"},
        {"Matte=clear",
         "Matte=clear: expected none or a colour (red + 256 x green + 65536 x blue)"},
        {"Greys=black", "Greys=black: expected white or keep"},
        {"Preset=scan", "Preset=scan: expected none or document"},
    };
    TTempDir dir;
    const std::string ini = dir.File("clarovex.INI");
    for (const auto& [line, message] : cases) {
        SCOPED_TRACE(line);
        test::WriteFileText(ini, std::string("[PARAMS]\n") + line + "\n");
        try {
            ReadSettings({ini, {}});
            // Reached only when nothing was thrown; without it a value that is silently accepted
            // would pass the test.
            ADD_FAILURE() << "no error";
        } catch (const ESettingsError& e) {
            // The whole text is compared, so the file name in quotes and the wording after it are
            // both fixed.
            EXPECT_EQ(e.Message, "Settings file \"" + ini + "\": " + message);
        }
        // From the command line the message names no file.
        const std::string text(line);
        // Splits the row at its first equals sign into key and value: "Holes=" gives the key Holes
        // and an empty value.
        const size_t eq = text.find('=');
        try {
            ReadSettings({"", {{text.substr(0, eq), text.substr(eq + 1)}}});
            ADD_FAILURE() << "no error";
        } catch (const ESettingsError& e) {
            EXPECT_EQ(e.Message, message);
        }
    }
}

// The table's default texts give exactly the options' member defaults, so
// the window, the benchmarks and a file without keys start from one place.
TEST(ApplySetting, TheTablesDefaultsAreTheOptionsDefaults) {
    // DefaultOptions differs from a default-constructed TConversionOptions in the two fields set
    // below, so they have to be filled in before the comparison.
    TConversionOptions expected;
    expected.Rules.GreyToWhite = true;
    expected.OutFileExt = "PNG";
    EXPECT_TRUE(DefaultOptions() == expected);
    TTempDir dir;
    test::WriteFileText(dir.File("empty.INI"), "[PARAMS]\n");
    EXPECT_TRUE(ReadSettings({dir.File("empty.INI"), {}}) == DefaultOptions());
    // Applying a key's default text to the default options must change nothing. Each key starts
    // from new options, so a failure points at that key and not at one applied earlier.
    for (const std::string& key : SettingKeyNames()) {
        TConversionOptions options = DefaultOptions();
        ApplySetting(options, key, SettingDefault(key));
        EXPECT_TRUE(options == DefaultOptions()) << key;
    }
}

// Calls ApplySetting directly, without a file. It is stricter than the file: a bad RGBLevel or
// StampColor throws here instead of falling back to the default, though a level of 256 is still
// turned into 200.
TEST(ApplySetting, OneParserForEveryWayIn) {
    using Check = std::function<bool(const TConversionOptions&)>;
    // A # colour is written red first, while the stored number has red in its lowest byte, so the
    // bytes swap ends: #c8dcf0 becomes 0xF0DCC8, #000080 becomes 0x800000 and #FF0000 becomes 255.
    // Numbers without the # are taken as they stand.
    const std::tuple<const char*, const char*, Check> cases[] = {
        {"stampcolor", " #FF0000 ", [](auto& o) { return o.Rules.StampColor == 255; }},
        {"StampColor", "-2147483640", [](auto& o) { return o.Rules.StampColor == -2147483640; }},
        {"Paper", "#FFFFFF", [](auto& o) { return o.Clean.Paper == clWhite; }},
        {"Paper", "#c8dcf0", [](auto& o) { return o.Clean.Paper == 0xF0DCC8; }},
        {"Matte", "#000080", [](auto& o) { return o.Clean.Matte == 0x800000; }},
        {"Stamp", "$1", [](auto& o) { return o.Rules.Stamp; }},
        {"RGBLevel", "256", [](auto& o) { return o.Rules.RGBLevel == 200; }},
        {"RGBLevel", "auto", [](auto& o) { return o.Clean.AutoLevel; }},
        {"OUT_FILE_EXT", "gif", [](auto& o) { return o.Gif(); }},
        {"Format", "PNG8", [](auto& o) { return o.OutputFormat() == TOutputFormat::ofPng8; }},
    };
    for (const auto& [key, text, check] : cases) {
        SCOPED_TRACE(std::string(key) + "=" + text);
        // New options for each row, so a value left by an earlier row cannot satisfy the check.
        TConversionOptions options;
        ApplySetting(options, key, text);
        EXPECT_TRUE(check(options));
    }
    // The third text is a part of the exception's OptionMessage. "#12345" has one digit too few,
    // and "#GGGGGG" the right length but no hexadecimal digits.
    const std::tuple<const char*, const char*, const char*> refused[] = {
        {"RGBLevel", "abc", "\"abc\" is not a whole number"},
        {"Stamp", "2", "Stamp=2: expected 0 or 1"},
        {"StampColor", "#12345", "\"#12345\" is not a colour"},
        {"Paper", "#GGGGGG", "\"#GGGGGG\" is not a colour"},
        {"OUT_FILE_EXT", "pdf", "OUT_FILE_EXT takes png or gif"},
        {"Format", "jpeg", "\"jpeg\" is not an output format"},
    };
    for (const auto& [key, text, message] : refused) {
        SCOPED_TRACE(std::string(key) + "=" + text);
        TConversionOptions options;
        try {
            ApplySetting(options, key, text);
            ADD_FAILURE() << "no error";
        } catch (const ESettingValue& e) {
            // The exception carries two texts: OptionMessage need only contain the expected words,
            // while Message has to start with the key and the value as given.
            EXPECT_NE(e.OptionMessage.find(message), std::string::npos) << e.OptionMessage;
            // rfind from position 0 can match only at the very start, so this tests a prefix: 0
            // when it is there, npos otherwise.
            EXPECT_EQ(e.Message.rfind(std::string(key) + "=" + text + ": expected ", 0), 0u)
                << e.Message;
        }
    }
    TConversionOptions options;
    // A misspelt key is an error here, while a file that holds one is still read and the name is
    // listed as unknown.
    EXPECT_THROW(ApplySetting(options, "RGBLevle", "1"), ESettingsError);
}

// The file keeps the first version's leniency, and says what it did about
// a value it could not use; names that are no keys are listed as written.
TEST(ReadSettings, ValuesInEffectWithTheirReasonsAndUnknownKeys) {
    TTempDir dir;
    const std::string ini = dir.File("clarovex.INI");
    // Mixes values that cannot be used (abc, #FF0000, JPG) with usable ones, a misspelt key and a
    // foreign section, so that one read shows how each is reported.
    test::WriteFileText(ini,
                        "[PARAMS]\nRGBLevel=abc\nStampColor=#FF0000\nHueLo=$10\nHueHi=0\n"
                        "Brightness=300\nOUT_FILE_EXT=JPG\nRGBLevle=150\n[OTHER]\nX=1\n");
    std::vector<TEffectiveSetting> effective;
    std::vector<std::string> unknown;
    // The override of Stamp brings the third origin, the command line, into the same report.
    const TConversionOptions o = ReadSettings({ini, {{"Stamp", "1"}}}, &effective, &unknown);
    EXPECT_EQ(o.Rules.RGBLevel, 200);
    EXPECT_EQ(o.Rules.StampColor, 12937777);  // the described file has no #RRGGBB
    // $10 is hexadecimal, hence 16.
    EXPECT_EQ(o.Rules.HueLo, 16);
    // The options keep the text JPG, while the report below gives PNG as the value in effect.
    EXPECT_EQ(o.OutFileExt, "JPG");
    // X is not listed, because it stands outside [PARAMS].
    EXPECT_EQ(unknown, std::vector<std::string>{"RGBLevle"});
    struct Expect {
        const char* Key;
        const char* InEffect;
        TSettingOrigin Origin;
        const char* Note;
    };
    // When the file's value cannot be used, the origin is soDefault even though the key stands in
    // the file, and the note quotes the refused text. HueHi 0 and Brightness 300 are taken without
    // a clamp or a note. Edges is given nowhere and stands for an untouched key.
    const Expect expected[] = {
        {"RGBLevel", "200", TSettingOrigin::soDefault,
         "settings file value \"abc\" is not a whole number"},
        {"StampColor", "12937777", TSettingOrigin::soDefault,
         "settings file value \"#FF0000\" is not a number"},
        {"HueLo", "16", TSettingOrigin::soFile, ""},
        {"HueHi", "0", TSettingOrigin::soFile, ""},
        {"Brightness", "300", TSettingOrigin::soFile, ""},
        {"OUT_FILE_EXT", "PNG", TSettingOrigin::soDefault,
         "settings file value \"JPG\": OUT_FILE_EXT takes png or gif (Format takes all)"},
        {"Stamp", "1", TSettingOrigin::soCommandLine, ""},
        {"Edges", "hard", TSettingOrigin::soDefault, ""},
    };
    for (const Expect& e : expected) {
        SCOPED_TRACE(e.Key);
        const auto found = std::find_if(effective.begin(), effective.end(),
                                        [&](const TEffectiveSetting& s) { return s.Key == e.Key; });
        // Fatal, because the checks below dereference `found`.
        ASSERT_NE(found, effective.end());
        EXPECT_EQ(found->InEffect, e.InEffect);
        EXPECT_EQ(found->Origin, e.Origin);
        EXPECT_EQ(found->Note, e.Note);
    }
    // A clamp is the value in effect, with the text that asked for it.
    test::WriteFileText(ini, "[PARAMS]\nRGBLevel=0\n");
    // Emptied so that effective[0] cannot be an entry of the first read.
    effective.clear();
    ReadSettings({ini, {}}, &effective);
    // Relies on RGBLevel being the first key reported.
    EXPECT_EQ(effective[0].InEffect, "200");
    // A clamped value still counts as the file's own, unlike abc above, which is reported as the
    // default.
    EXPECT_EQ(effective[0].Origin, TSettingOrigin::soFile);
    EXPECT_EQ(effective[0].Note, "\"0\" means 200");
}

// The lookup is exact: extensions are given in upper case with their dot, and ".jpg" or ".tif"
// finds nothing. Callers therefore pass a name through UpperExtension first. Both modes must give
// the same answers.
TEST(SourceFormats, BothModesConvertTheTablesExtensionsOnly) {
    struct TCase {
        const char* Extension;
        TSourceLoader Loader;
    };
    // Several extensions share a loader: the PNM family has one, and HEIC, HEIF and AVIF another.
    const TCase cases[] = {
        {".JPG", TSourceLoader::slJpeg},  {".JPEG", TSourceLoader::slJpeg},
        {".BMP", TSourceLoader::slBmp},   {".PNG", TSourceLoader::slPng},
        {".PNM", TSourceLoader::slPnm},   {".PBM", TSourceLoader::slPnm},
        {".PGM", TSourceLoader::slPnm},   {".PPM", TSourceLoader::slPnm},
        {".PAM", TSourceLoader::slPnm},   {".TIF", TSourceLoader::slTiff},
        {".TIFF", TSourceLoader::slTiff}, {".WEBP", TSourceLoader::slWebp},
        {".HEIC", TSourceLoader::slHeif}, {".HEIF", TSourceLoader::slHeif},
        {".AVIF", TSourceLoader::slHeif},
    };
    for (TLoadMode mode : {TLoadMode::lmInteractive, TLoadMode::lmBatch}) {
        for (const TCase& c : cases) {
            const TSourceFormat* f = FindSourceFormat(c.Extension, mode);
            // Fatal, because the next line reads through the pointer.
            ASSERT_NE(f, nullptr) << c.Extension;
            EXPECT_EQ(f->Loader, c.Loader) << c.Extension;
        }
        // Near misses: a known extension with another last letter, a lone dot, no extension at
        // all, lower case, and GIF, which can be written but not read.
        for (const char* ext : {".GIF", ".jpg", "", ".TIFX", ".", ".tif"})
            EXPECT_EQ(FindSourceFormat(ext, mode), nullptr) << ext;
    }
}

// Covers the names derived from a path. In each of them just the last dot of the last path part
// starts an extension, so dots in folder names must not count.
TEST(BatchNames, OutputAndSettingsFileNames) {
    struct NameCase {
        const char* Source;
        bool Gif;
        const char* Output;
    };
    // The source's extension is cut off and _TR.PNG or _TR.GIF added: a.b.PNG becomes a.b_TR.PNG.
    // In /scans.v2/seal the dot belongs to the folder, so nothing is cut. The folder itself stays
    // as written, "./" included.
    const NameCase outputs[] = {
        {"/scans/seal.JPG", false, "/scans/seal_TR.PNG"},
        {"/scans/seal.jpg", false, "/scans/seal_TR.PNG"},
        {"/scans/a.b.PNG", false, "/scans/a.b_TR.PNG"},
        {"seal.jpeg", false, "seal_TR.PNG"},
        {"sub/seal.bmp", true, "sub/seal_TR.GIF"},
        {"/scans.v2/seal", false, "/scans.v2/seal_TR.PNG"},
        {"./seal.Bmp", true, "./seal_TR.GIF"},
    };
    for (const NameCase& c : outputs) {
        EXPECT_EQ(BatchOutputFileName(c.Source, c.Gif), c.Output) << c.Source;
    }

    // The dot is part of the extension, so "seal." gives "." while "seal" gives an empty text.
    const std::pair<const char*, const char*> extensions[] = {
        {"/scans/seal.jpg", ".JPG"}, {"seal.Jpeg", ".JPEG"}, {"/scans/a.b.png", ".PNG"},
        {"/scans.v2/seal", ""},      {"seal", ""},           {"seal.", "."},
    };
    for (const auto& [path, extension] : extensions) {
        EXPECT_EQ(UpperExtension(path), extension) << path;
    }

    // The settings file stands beside the program under its name, with .INI in place of any
    // extension; the per-user file tested above ends in lower-case .ini.
    const std::pair<const char*, const char*> settings[] = {
        {"/opt/clarovex/bin/clarovex", "/opt/clarovex/bin/clarovex.INI"},
        {"/tools/conv.exe", "/tools/conv.INI"},
        {"/tools.d/conv", "/tools.d/conv.INI"},
    };
    for (const auto& [exe, ini] : settings) EXPECT_EQ(SettingsFileName(exe), ini) << exe;
}

}  // namespace
}  // namespace clarovex
