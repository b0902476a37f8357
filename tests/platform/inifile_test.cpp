#include "platform/inifile.h"

#include <gtest/gtest.h>

#include "tests/support/test_files.h"

namespace clarovex {
namespace {

struct IntegerCase {
    const char* value;
    bool converts;
    int expected;
};

TEST(TryStrToInt, ConvertsWholeDecimalAndHexadecimalValues) {
    const IntegerCase cases[] = {
        {"0", true, 0},
        {"200", true, 200},
        {"-5", true, -5},
        {"+7", true, 7},
        {"  42", true, 42},
        {"$FF", true, 255},
        {"$ff", true, 255},
        {"0x1f", true, 31},
        {"0X1F", true, 31},
        {"-$10", true, -16},
        {"-0x10", true, -16},
        {"$FF0000", true, 16711680},
        {"$7FFFFFFF", true, 2147483647},
        {"$80000000", true, -2147483647 - 1},
        {"$FFFFFFFF", true, -1},
        {"0xFFFFFFFF", true, -1},
        {"$000000001", true, 1},
        {"2147483647", true, 2147483647},
        {"-2147483648", true, -2147483647 - 1},
        {"2147483648", false, 0},
        {"-2147483649", false, 0},
        {"$100000000", false, 0},
        {"12abc", false, 0},
        {"12 ", false, 0},
        {"1.5", false, 0},
        {"", false, 0},
        {"-", false, 0},
        {"$", false, 0},
        {"0x", false, 0},
        {"$G", false, 0},
        {"abc", false, 0},
        {"--5", false, 0},
    };
    for (const IntegerCase& c : cases) {
        int value = 12345;
        EXPECT_EQ(TryStrToInt(c.value, value), c.converts) << '"' << c.value << '"';
        if (c.converts) {
            EXPECT_EQ(value, c.expected) << '"' << c.value << '"';
        }
    }
}

const char* const SampleIni =
    "\xEF\xBB\xBF; settings of the batch run\r\n"
    "orphan=1\r\n"
    "[Params]\r\n"
    "RGBLevel=230\r\n"
    "  stamp  =   1  \r\n"
    "StampColor=$FF0000\r\n"
    "HueLo=0x1f\n"
    "HueHi=0X1F\n"
    "Brightness=-5\n"
    "Bad=12abc\n"
    "Empty=\n"
    "Quoted=\"  gif  \"\n"
    "Single='png'\n"
    "Unmatched=\"gif\n"
    "OUT_FILE_EXT= gif \n"
    "rgblevel=100\n"
    "; Hidden=1\n"
    "NoEquals\n"
    "[ other ]\n"
    "Key=other value\n"
    "[PARAMS]\n"
    "Late=9\n"
    "Stamp=0\n";

TEST(TIniFile, ReadsValuesWithProfileSemantics) {
    const TIniFile ini = TIniFile::FromText(SampleIni);
    struct Case {
        const char* section;
        const char* key;
        const char* expected;
    };
    const Case cases[] = {
        {"PARAMS", "RGBLevel", "230"},  // first occurrence wins over rgblevel=100
        {"params", "STAMP", "1"},       // case-insensitive names, blanks trimmed
        {"PARAMS", "Stamp", "1"},       // the later section of the same name does not override
        {"PARAMS", "OUT_FILE_EXT", "gif"},
        {"PARAMS", "Quoted", "  gif  "},  // quotes removed, blanks inside kept
        {"PARAMS", "Single", "png"},
        {"PARAMS", "Unmatched", "\"gif"},
        {"PARAMS", "Empty", ""},
        {"PARAMS", "Late", "9"},  // keys of a repeated section are still found
        {"OTHER", "key", "other value"},
        {"PARAMS", "Hidden", "<default>"},
        {"PARAMS", "NoEquals", "<default>"},
        {"PARAMS", "orphan", "<default>"},
        {"PARAMS", "Missing", "<default>"},
        {"Nowhere", "RGBLevel", "<default>"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ini.ReadString(c.section, c.key, "<default>"), c.expected)
            << c.section << "/" << c.key;
    }
    EXPECT_TRUE(ini.SectionExists("params"));
    EXPECT_TRUE(ini.SectionExists("Other"));
    EXPECT_FALSE(ini.SectionExists("Nowhere"));
    EXPECT_TRUE(ini.ValueExists("PARAMS", "empty"));
    EXPECT_FALSE(ini.ValueExists("PARAMS", "Hidden"));
}

TEST(TIniFile, ReadIntegerFallsBackToTheDefault) {
    const TIniFile ini = TIniFile::FromText(SampleIni);
    struct Case {
        const char* key;
        int defaultValue;
        int expected;
    };
    const Case cases[] = {
        {"RGBLevel", 200, 230}, {"Stamp", 0, 1},    {"StampColor", 12937777, 16711680},
        {"HueLo", 120, 31},     {"HueHi", 240, 31}, {"Brightness", 80, -5},
        {"Bad", 77, 77},        {"Empty", 78, 78},  {"OUT_FILE_EXT", 79, 79},
        {"Missing", -3, -3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ini.ReadInteger("PARAMS", c.key, c.defaultValue), c.expected) << c.key;
    }
}

TEST(TIniFile, CutsValuesTo2047Characters) {
    const std::string longValue(3000, 'a');
    const TIniFile ini =
        TIniFile::FromText("[S]\nLong=" + longValue + "\nExact=" + std::string(2047, 'b') +
                           "\nDigits=" + std::string(2046, '0') + "12\n");
    EXPECT_EQ(ini.ReadString("S", "Long", ""), std::string(2047, 'a'));
    EXPECT_EQ(ini.ReadString("S", "Exact", ""), std::string(2047, 'b'));
    // The cut happens before the conversion: 2046 zeros and "1" remain.
    EXPECT_EQ(ini.ReadInteger("S", "Digits", -1), 1);
}

TEST(TIniFile, MissingFileBehavesAsEmpty) {
    const TIniFile ini("no such folder/clarovex.INI");
    EXPECT_EQ(ini.FileName(), "no such folder/clarovex.INI");
    EXPECT_FALSE(ini.SectionExists("PARAMS"));
    EXPECT_EQ(ini.ReadInteger("PARAMS", "RGBLevel", 200), 200);
    EXPECT_EQ(ini.ReadString("PARAMS", "OUT_FILE_EXT", "PNG"), "PNG");
}

TEST(TIniFile, ReadsAFileFromDisk) {
    const testing::TTempDir dir;
    testing::WriteFileText(dir.File("clarovex.INI"),
                           "[PARAMS]\r\nRGBLevel = $E6\r\nOUT_FILE_EXT=GIF\r\n");
    const TIniFile ini(dir.File("clarovex.INI"));
    EXPECT_EQ(ini.ReadInteger("PARAMS", "RGBLevel", 200), 230);
    EXPECT_EQ(ini.ReadString("PARAMS", "OUT_FILE_EXT", ""), "GIF");
}

}  // namespace
}  // namespace clarovex
