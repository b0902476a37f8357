// The keys of the document fit: their values and units, strict errors,
// Format against OUT_FILE_EXT, and the output names per format.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/core/file_names.h"
#include "app/core/settings.h"
#include "tests/support/test_files.h"

namespace clarovex {
namespace {

// Reads a single setting given directly as a key and value pair. ReadSettings throws
// ESettingsError for a bad value and this function lets it through, which the test of bad values
// relies on.
TConversionOptions With(const std::string& key, const std::string& value) {
    return ReadSettings({"", {{key, value}}});
}

TEST(FitSettings, ValuesAndUnits) {
    struct TCase {
        const char* Key;
        const char* Value;
        // A predicate per row, because the keys end up in fields of different types. The test can
        // then run all of them in one loop.
        std::function<bool(const TConversionOptions&)> Holds;
    };
    // CropRect is written as left, top, width, height but kept as edges: 10,20,30,40 becomes
    // Rect(10, 20, 40, 60). A physical Width turns into pixels only with a resolution: 40mm at 254
    // per inch is 40 / 25.4 * 254 = 400. K and M count in steps of 1024, so 1.5M is 1.5 * 1048576
    // = 1572864. A Width in mm also makes WritesDensity true, while one in pixels does not.
    const TCase cases[] = {
        {"Crop", "1", [](const TConversionOptions& o) { return o.Crop; }},
        {"Crop", "0", [](const TConversionOptions& o) { return !o.Crop; }},
        {"CropMargin", "12",
         [](auto& o) { return o.CropMargin.Value == 12 && !o.CropMargin.Physical; }},
        {"CropMargin", "12px",
         [](auto& o) { return o.CropMargin.Value == 12 && !o.CropMargin.Physical; }},
        {"CropMargin", "2mm",
         [](auto& o) {
             // Physical lengths are held in inches, so 2mm is 2 / 25.4, about 0.0787. The
             // tolerance allows for floating-point rounding along a different path.
             return o.CropMargin.Physical && std::abs(o.CropMargin.Value - 2 / 25.4) < 1e-12;
         }},
        {"CropMargin", "0.5 CM",
         [](auto& o) {
             // Half a centimetre is 0.5 / 2.54, about 0.197 inch. The row also covers a space
             // before the unit and a unit in capitals.
             return o.CropMargin.Physical && std::abs(o.CropMargin.Value - 0.5 / 2.54) < 1e-12;
         }},
        {"CropRect", "10,20,30,40", [](auto& o) { return o.CropRect == Rect(10, 20, 40, 60); }},
        {"CropRect", " 0 , 0 , 1 , 1 ", [](auto& o) { return o.CropRect == Rect(0, 0, 1, 1); }},
        {"CropRect", "", [](auto& o) { return !o.CropRect; }},
        {"Width", "40mm",
         [](auto& o) { return o.Width.Physical && std::abs(o.Width.Pixels(254) - 400) < 1e-9; }},
        {"Height", "1.5in", [](auto& o) { return o.Height.Physical && o.Height.Value == 1.5; }},
        {"Width", "800", [](auto& o) { return !o.Width.Physical && o.Width.Pixels(300) == 800; }},
        {"MaxWidth", "640", [](auto& o) { return o.MaxWidth == 640; }},
        {"MaxHeight", "480px", [](auto& o) { return o.MaxHeight == 480; }},
        {"KeepDPI", "1", [](auto& o) { return o.KeepDpi && o.WritesDensity(); }},
        {"DPI", "150", [](auto& o) { return o.Dpi == 150 && o.WritesDensity(); }},
        {"DPI", "0", [](auto& o) { return o.Dpi == 0 && !o.WritesDensity(); }},
        {"Width", "40mm", [](auto& o) { return o.WritesDensity(); }},
        {"Width", "400", [](auto& o) { return !o.WritesDensity(); }},
        {"AutoOrient", "1", [](auto& o) { return o.AutoOrient; }},
        {"MaxBytes", "65536", [](auto& o) { return o.MaxBytes == 65536; }},
        {"MaxBytes", "64K", [](auto& o) { return o.MaxBytes == 65536; }},
        {"MaxBytes", "64kb", [](auto& o) { return o.MaxBytes == 65536; }},
        {"MaxBytes", "1.5M", [](auto& o) { return o.MaxBytes == 1572864; }},
        {"Format", "PDF", [](auto& o) { return o.OutputFormat() == TOutputFormat::ofPdf; }},
        {"Format", "png8", [](auto& o) { return o.OutputFormat() == TOutputFormat::ofPng8; }},
        {"Format", "Gif", [](auto& o) { return o.OutputFormat() == TOutputFormat::ofGif; }},
        {"Format", "",
         [](auto& o) { return !o.FormatSetting && o.OutputFormat() == TOutputFormat::ofPng; }},
    };
    for (const TCase& c : cases)
        EXPECT_TRUE(c.Holds(With(c.Key, c.Value))) << c.Key << "=" << c.Value;
}

// Every row must throw, and the message must open with the key and value exactly as they were
// given.
TEST(FitSettings, BadValuesAreReportedWithKeyAndValue) {
    struct TCase {
        const char* Key;
        const char* Value;
        const char* Expected;
    };
    // A rectangle needs exactly four numbers, none negative and with a width above zero: 1,2,0,4
    // fails on its third number. MaxWidth and MaxHeight take whole pixels only, so 3cm is refused
    // here although Width accepts such a length.
    const TCase cases[] = {
        {"Crop", "yes", "Crop=yes: expected 0 or 1"},
        {"KeepDPI", "", "KeepDPI=: expected 0 or 1"},
        {"AutoOrient", "2", "AutoOrient=2: expected 0 or 1"},
        {"CropMargin", "2 furlongs", "CropMargin=2 furlongs: expected a length"},
        {"CropMargin", "-3", "CropMargin=-3: expected a length"},
        {"CropRect", "1,2,3", "CropRect=1,2,3: expected a rectangle in pixels"},
        {"CropRect", "1,2,0,4", "CropRect=1,2,0,4: expected a rectangle in pixels"},
        {"CropRect", "-1,2,3,4", "CropRect=-1,2,3,4: expected a rectangle in pixels"},
        {"CropRect", "1,2,3,4,5", "CropRect=1,2,3,4,5: expected a rectangle in pixels"},
        {"Width", "mm", "Width=mm: expected a length"},
        {"MaxWidth", "12.5", "MaxWidth=12.5: expected a whole number of pixels"},
        {"MaxHeight", "3cm", "MaxHeight=3cm: expected a whole number of pixels"},
        {"DPI", "300dpi", "DPI=300dpi: expected a resolution"},
        {"MaxBytes", "64Q", "MaxBytes=64Q: expected a size in bytes"},
        {"Format", "jpeg", "Format=jpeg: expected png, gif, png8 or pdf"},
    };
    for (const TCase& c : cases) {
        try {
            With(c.Key, c.Value);
            // Reached only when With did not throw. ADD_FAILURE records the failure without
            // leaving the loop, so the remaining rows are still tried.
            ADD_FAILURE() << c.Key << "=" << c.Value << " accepted";
        } catch (const ESettingsError& e) {
            // rfind with position 0 can match only at the very start, which makes this a prefix
            // test. Whatever follows the listed text in the message is left open.
            EXPECT_EQ(e.Message.rfind(c.Expected, 0), 0u) << e.Message;
        }
    }
    // From the file, the message says which file.
    test::TTempDir dir;
    test::WriteFileText(dir.File("c.INI"), "[PARAMS]\nCrop=on\n");
    try {
        ReadSettings({dir.File("c.INI"), {}});
        ADD_FAILURE() << "accepted";
    } catch (const ESettingsError& e) {
        // Here a plain search, since the message also has to name the file and the order of the
        // two parts is not fixed by this test.
        EXPECT_NE(e.Message.find("Crop=on: expected 0 or 1"), std::string::npos) << e.Message;
        EXPECT_NE(e.Message.find("c.INI"), std::string::npos) << e.Message;
    }
}

TEST(FitSettings, FormatWinsOverOutFileExtAndNamesTheOutput) {
    test::TTempDir dir;
    const std::string ini = dir.File("c.INI");
    struct TCase {
        const char* Text;
        TOutputFormat Format;
        const char* Output;
    };
    // A blank Format leaves the choice to OUT_FILE_EXT; any other Format overrides it. png8 is a
    // format of its own but shares the .PNG extension with png.
    const TCase cases[] = {
        {"OUT_FILE_EXT=GIF\nFormat=\n", TOutputFormat::ofGif, "a/seal_TR.GIF"},
        {"OUT_FILE_EXT=GIF\nFormat=png\n", TOutputFormat::ofPng, "a/seal_TR.PNG"},
        {"OUT_FILE_EXT=PNG\nFormat=gif\n", TOutputFormat::ofGif, "a/seal_TR.GIF"},
        {"OUT_FILE_EXT=GIF\nFormat=png8\n", TOutputFormat::ofPng8, "a/seal_TR.PNG"},
        {"Format=pdf\n", TOutputFormat::ofPdf, "a/seal_TR.PDF"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text);
        test::WriteFileText(ini, std::string("[PARAMS]\n") + c.Text);
        // The settings come from the file this time and the list of direct pairs is empty, so both
        // keys pass through the file parser together.
        const TConversionOptions o = ReadSettings({ini, {}});
        EXPECT_EQ(o.OutputFormat(), c.Format);
        // The name is built from the format just checked: the directory stays, .jpg is dropped,
        // and _TR with the extension in capitals is added, giving a/seal_TR.PDF for pdf.
        EXPECT_EQ(OutputFileName("a/seal.jpg", o.OutputFormat()), c.Output);
    }
}

}  // namespace
}  // namespace clarovex
