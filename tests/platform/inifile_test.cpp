/*
 * Checks number conversion first, then lookup of sections and keys in text held in memory, then
 * loading from disk. One sample text serves both the string and the integer lookups, so a change
 * to it has to be checked against both tables. Reads that could block or never end run in a child
 * process, which hands back its verdict as an exit status; the other tests call the reader
 * directly.
 */
#include "platform/inifile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "platform/exceptions.h"
#include "tests/platform/child_process.h"
#include "tests/support/test_files.h"

namespace clarovex {
namespace {

// `expected` is compared only when `converts` is true; in the refused rows its 0 is a filler.
struct IntegerCase {
    const char* value;
    bool converts;
    int expected;
};

TEST(TryStrToInt, ConvertsWholeDecimalAndHexadecimalValues) {
    // Decimal text must fit a signed 32-bit int, while hexadecimal text may fill all 32 bits and
    // is taken as two's complement: $FFFFFFFF gives -1, yet 2147483648 is refused. Leading zeros
    // do not count towards the width, so the nine digits of $000000001 still give 1, but
    // $100000000 needs a 33rd bit. Blanks are accepted before the number and refused after it.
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
        // No row expects 12345, so a success reported without storing a number fails the
        // comparison below.
        int value = 12345;
        EXPECT_EQ(TryStrToInt(c.value, value), c.converts) << '"' << c.value << '"';
        if (c.converts) {
            EXPECT_EQ(value, c.expected) << '"' << c.value << '"';
        }
    }
}

// Mixes CRLF and LF line ends behind a UTF-8 byte-order mark. The order of lines matters:
// RGBLevel=230 must precede rgblevel=100, and the second [PARAMS] must follow the first, for the
// tests to show which duplicate wins.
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
    // The default is a text that no line of the sample holds, which keeps a key that is absent
    // apart from one that is present but blank: Empty gives "", Missing gives "<default>".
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
    // A key with nothing after its equals sign still counts as existing.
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
    // Where the value converts, the default differs from it, so falling back by mistake cannot
    // pass: StampColor must give 255 x 65536 = 16711680, not 12937777. The rows that do fall back
    // have different defaults.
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
    // Digits holds 2048 characters, one over the limit, so without the cut it would read as 12.
    const TIniFile ini =
        TIniFile::FromText("[S]\nLong=" + longValue + "\nExact=" + std::string(2047, 'b') +
                           "\nDigits=" + std::string(2046, '0') + "12\n");
    EXPECT_EQ(ini.ReadString("S", "Long", ""), std::string(2047, 'a'));
    EXPECT_EQ(ini.ReadString("S", "Exact", ""), std::string(2047, 'b'));
    // The cut happens before the conversion: 2046 zeros and "1" remain.
    EXPECT_EQ(ini.ReadInteger("S", "Digits", -1), 1);
}

TEST(TIniFile, MissingFileBehavesAsEmpty) {
    // Neither the folder nor the file exists, and the constructor must not throw; only a file that
    // is there but unreadable is an error.
    const TIniFile ini("no such folder/clarovex.INI");
    EXPECT_EQ(ini.FileName(), "no such folder/clarovex.INI");
    EXPECT_FALSE(ini.SectionExists("PARAMS"));
    EXPECT_EQ(ini.ReadInteger("PARAMS", "RGBLevel", 200), 200);
    EXPECT_EQ(ini.ReadString("PARAMS", "OUT_FILE_EXT", "PNG"), "PNG");
}

TEST(TIniFile, ReadsAFileFromDisk) {
    const test::TTempDir dir;
    test::WriteFileText(dir.File("clarovex.INI"),
                        "[PARAMS]\r\nRGBLevel = $E6\r\nOUT_FILE_EXT=GIF\r\n");
    const TIniFile ini(dir.File("clarovex.INI"));
    // $E6 is 14 x 16 + 6 = 230, which also differs from the default.
    EXPECT_EQ(ini.ReadInteger("PARAMS", "RGBLevel", 200), 230);
    EXPECT_EQ(ini.ReadString("PARAMS", "OUT_FILE_EXT", ""), "GIF");
}

// Faults: a settings file that existed but could not be read (a folder, no
// permission, binary data) was passed over in silence, so the run went on
// with the defaults; a named pipe hung the program and a link to /dev/zero
// was read until memory ran out.
TEST(TIniFile, ExistingFileThatCannotBeReadRaises) {
    const test::TTempDir dir;
    std::filesystem::create_directory(dir.File("folder.INI"));
    // Nothing opens the other end of this pipe, so a plain blocking open for reading would wait
    // for ever.
    ASSERT_EQ(mkfifo(dir.File("fifo.INI").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", dir.File("zero.INI"));
    test::WriteFileText(dir.File("large.INI"),
                        "[PARAMS]\n" + std::string(TIniFile::MaxFileSize, ';'));
    // The explicit length of 19 keeps the zero byte and the two after it; without it the string
    // would end at "Stamp=1".
    test::WriteFileText(dir.File("binary.INI"), std::string("[PARAMS]\nStamp=1\0\x01\x02", 19));
    // After the little-endian mark come "[", "P" and the unit 0xDC00, a low surrogate with no high
    // one before it, which makes the text invalid.
    test::WriteFileText(dir.File("utf16.INI"), std::string("\xFF\xFE[\0P\0\0\xDC", 8));
    test::WriteFileText(dir.File("secret.INI"), "[PARAMS]\nStamp=1\n");
    chmod(dir.File("secret.INI").c_str(), 0);
    struct Case {
        const char* Name;
        const char* Reason;
    } cases[] = {
        {"folder.INI", "it is a folder"},
        {"fifo.INI", "it is not a regular file"},
        {"zero.INI", "it is not a regular file"},
        {"large.INI", "it is larger than 1 MiB"},
        {"binary.INI", "it holds binary data, not text"},
        {"utf16.INI", "it is not valid UTF-16 text"},
        {"secret.INI", "permission denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        if (std::string(c.Name) == "secret.INI" && geteuid() == 0) continue;  // root reads it
        const std::string name = dir.File(c.Name);
        const std::string want =
            "Cannot read settings file \"" + name + "\": " + std::string(c.Reason);
        // Test failures recorded in the child would be lost with it, so the outcome travels as an
        // exit status: 0 for the wanted message, 1 for another one, 2 when the file loads. An
        // exception of another type leaves the lambda and arrives as 99, "another failure".
        const int status = test::RunInChild([&] {
            try {
                TIniFile ini(name);
            } catch (const EIniFileError& e) {
                return e.Message == want ? 0 : 1;
            }
            return 2;
        });
        EXPECT_EQ(status, 0) << (status == 128 + SIGALRM ? "hung"
                                 : status == 2           ? "read as settings"
                                 : status == 1           ? "another message"
                                                         : "another failure");
    }
    // Exactly the largest size still reads.
    test::WriteFileText(dir.File("full.INI"),
                        "[PARAMS]\nStamp=1\n" + std::string(TIniFile::MaxFileSize - 17, ';'));
    // The 17 taken off the filler is the length of the two lines before it, 9 + 8 bytes, which
    // brings the file to MaxFileSize exactly.
    EXPECT_EQ(TIniFile(dir.File("full.INI")).ReadInteger("PARAMS", "Stamp", 0), 1);
}

// Fault: a settings file saved as UTF-16 (as Windows editors write INI
// files) gave no values at all.
TEST(TIniFile, ReadsUtf8AndUtf16WithAByteOrderMark) {
    // The last character of the name lies above U+FFFF, so in UTF-16 it takes a surrogate pair,
    // D834 DD1E, that the reader has to join.
    const std::u16string text = u"[PARAMS]\r\nOUT_FILE_EXT = GIF\r\nName=Печать 𝄞\r\n";
    std::string le = "\xFF\xFE", be = "\xFE\xFF";
    for (char16_t unit : text) {
        // Splitting each unit by hand keeps the bytes independent of the machine's byte order:
        // U+041F becomes 1F 04 in `le` and 04 1F in `be`.
        le += {static_cast<char>(unit & 0xFF), static_cast<char>(unit >> 8)};
        be += {static_cast<char>(unit >> 8), static_cast<char>(unit & 0xFF)};
    }
    const std::string utf8 = "[PARAMS]\r\nOUT_FILE_EXT = GIF\r\nName=Печать 𝄞\r\n";
    const std::pair<const char*, std::string> cases[] = {
        {"UTF-8", utf8},
        {"UTF-8 with a byte-order mark", "\xEF\xBB\xBF" + utf8},
        {"UTF-16 LE", le},
        {"UTF-16 BE", be},
    };
    const test::TTempDir dir;
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        test::WriteFileText(dir.File("clarovex.INI"), bytes);
        const TIniFile ini(dir.File("clarovex.INI"));
        EXPECT_EQ(ini.ReadString("PARAMS", "OUT_FILE_EXT", ""), "GIF");
        EXPECT_EQ(ini.ReadString("PARAMS", "Name", ""), "Печать 𝄞");
        // FromText gets the raw bytes, mark included, so it must detect the encoding just as
        // loading from disk does.
        EXPECT_EQ(TIniFile::FromText(bytes).ReadString("params", "out_file_ext", ""), "GIF");
    }
}

}  // namespace
}  // namespace clarovex
