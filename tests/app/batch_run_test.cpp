// Batch runs of the real program: a copy of it sits in a temporary folder
// together with its settings file (the settings are read beside the
// executable), converts generated BMP and JPEG sources, and every PNG it
// writes is decoded by libpng and checked chunk by chunk.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "app/core/batch.h"
#include "app/core/pipeline.h"
#include "platform/bitmap.h"
#include "tests/app/image_files.h"
#include "tests/support/test_files.h"

namespace clarovex {
namespace {

using test::TImageRGB;
using test::TProgramResult;

constexpr TColor Transparent = -1;  // expected: white, fully transparent
constexpr TColor Keep = -2;         // expected: the source colour, opaque
constexpr TColor Blue = RGB(0, 0, 255);

// One colour per column; the second row repeats the first.
const TColor Palette[] = {
    RGB(230, 240, 250),  // light
    RGB(0, 0, 0),        // black, a pure grey
    RGB(128, 128, 128),  // mid grey, value just above 50
    RGB(20, 20, 30),     // dark blue-grey
    RGB(30, 40, 150),    // blue ink
    RGB(201, 201, 203),  // light, hue 240, value below 80
    RGB(0, 0, 204),      // blue of value exactly 80
    RGB(201, 210, 220),  // light, value above 80
    RGB(150, 160, 170),  // mid blue-grey
    RGB(254, 255, 255),  // near white
    RGB(100, 100, 100),  // dark grey
};
constexpr int PaletteSize = sizeof(Palette) / sizeof(Palette[0]);

TImageRGB PaletteImage() {
    TImageRGB image{PaletteSize, 2, {}};
    for (int y = 0; y < 2; ++y)
        image.Pixels.insert(image.Pixels.end(), Palette, Palette + PaletteSize);
    return image;
}

// The rules applied to an image through the core library.
TImageRGB Converted(const TImageRGB& source, const PixelRules& rules) {
    TBitmap bitmap;
    bitmap.Allocate(source.Width, source.Height, pf24bit);
    for (int y = 0; y < source.Height; ++y) {
        for (int x = 0; x < source.Width; ++x) bitmap.SetPixelColor(x, y, source.At(x, y));
    }
    ApplyPixelRules(bitmap, rules);
    TImageRGB result{source.Width, source.Height, {}};
    for (int y = 0; y < source.Height; ++y) {
        for (int x = 0; x < source.Width; ++x) result.Pixels.push_back(bitmap.PixelColor(x, y));
    }
    return result;
}

PixelRules BatchDefaults() {
    PixelRules rules;
    rules.GreyToWhite = true;
    return rules;
}

class BatchRun : public testing::Test {
protected:
    void SetUp() override {
        program_ = dir_.File("clarovex");
        test::CopyFile(CLAROVEX_BINARY, program_);
    }

    void WriteSettings(const std::string& text) {
        test::WriteFileText(dir_.File("clarovex.INI"), text);
    }
    void RemoveSettings() { std::filesystem::remove(dir_.File("clarovex.INI")); }

    TProgramResult Run(const std::vector<std::string>& arguments) {
        std::vector<std::string> all = {program_};
        all.insert(all.end(), arguments.begin(), arguments.end());
        return test::RunProgram(all, dir_.Path());
    }

    // Runs a conversion that must succeed silently and returns the decoded output.
    test::TDecodedPng ConvertOk(const std::string& source, const std::string& output) {
        const TProgramResult run = Run({source});
        EXPECT_EQ(run.ExitStatus, 0) << run.Stderr;
        EXPECT_EQ(run.Stderr, "");
        EXPECT_EQ(run.Stdout, "");
        const std::vector<uint8_t> bytes = test::ReadFileBytes(dir_.File(output));
        EXPECT_TRUE(test::HasTransparentPngLayout(bytes));
        return test::DecodePngWithLibpng(bytes);
    }

    // Names in the folder other than the program and its settings.
    std::set<std::string> Entries() const {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir_.Path())) {
            const std::string name = entry.path().filename().string();
            if (name != "clarovex" && name != "clarovex.INI") names.insert(name);
        }
        return names;
    }

    test::TTempDir dir_;
    std::string program_;
};

// Transparent means white with alpha 0; everything else is opaque.
void ExpectPixels(const test::TDecodedPng& png, const TImageRGB& expected) {
    ASSERT_EQ(png.Width, expected.Width);
    ASSERT_EQ(png.Height, expected.Height);
    for (int y = 0; y < expected.Height; ++y) {
        for (int x = 0; x < expected.Width; ++x) {
            const TColor want = expected.At(x, y);
            ASSERT_EQ(png.Color(x, y), want) << "at " << x << ", " << y;
            ASSERT_EQ(png.Alpha(x, y), want == clWhite ? 0 : 255) << "at " << x << ", " << y;
        }
    }
}

TEST_F(BatchRun, SettingsDecideTheBmpPixels) {
    struct Case {
        const char* Name;
        const char* Settings;  // nullptr: no settings file
        TColor Expected[PaletteSize];
    };
    const TColor T = Transparent, K = Keep, B = Blue;
    const Case cases[] = {
        {"no settings file", nullptr, {T, T, T, K, K, T, K, T, K, T, T}},
        {"malformed file", "RGBLevel=3\n[PARAMS\nStamp==1\n", {T, T, T, K, K, T, K, T, K, T, T}},
        {"RGBLevel 0", "[PARAMS]\nRGBLevel=0\n", {T, T, T, K, K, T, K, T, K, T, T}},
        {"RGBLevel 256", "[PARAMS]\nRGBLevel=256\n", {T, T, T, K, K, T, K, T, K, T, T}},
        {"RGBLevel 255", "[PARAMS]\nRGBLevel=255\n", {K, T, T, K, K, K, K, K, K, K, T}},
        {"RGBLevel -1", "[PARAMS]\nRGBLevel=-1\n", {T, T, T, T, T, T, T, T, T, T, T}},
        {"Stamp 2", "[PARAMS]\nStamp=2\nStampColor=$FF0000\n", {T, T, T, K, K, T, K, T, K, T, T}},
        {"Stamp 1, dollar colour",
         "[PARAMS]\nStamp=1\nStampColor=$FF0000\n",
         {T, T, T, B, B, B, K, T, B, T, T}},
        {"grey range, 0x colour",
         "[params]\nstamp=1\nStampColor=0xFF0000\nHueLo=280\nHueHi=320\nBrightness=50\n",
         {T, B, T, K, K, T, K, T, K, T, B}},
        {"OUT_FILE_EXT GIF2", "[PARAMS]\nOUT_FILE_EXT=GIF2\n", {T, T, T, K, K, T, K, T, K, T, T}},
        {"OUT_FILE_EXT JPG", "[PARAMS]\nOUT_FILE_EXT=JPG\n", {T, T, T, K, K, T, K, T, K, T, T}},
        {"OUT_FILE_EXT empty", "[PARAMS]\nOUT_FILE_EXT=\n", {T, T, T, K, K, T, K, T, K, T, T}},
    };
    test::WriteFileBytes(dir_.File("seal.bmp"), test::EncodeBmp24(PaletteImage()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        if (c.Settings != nullptr) {
            WriteSettings(c.Settings);
        } else {
            RemoveSettings();
        }
        TImageRGB expected = PaletteImage();
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < PaletteSize; ++x) {
                const TColor e = c.Expected[x];
                expected.Pixels[y * PaletteSize + x] =
                    e == Keep ? Palette[x] : (e == Transparent ? clWhite : e);
            }
        }
        ExpectPixels(ConvertOk("seal.bmp", "seal_TR.PNG"), expected);
        EXPECT_EQ(Entries(), (std::set<std::string>{"seal.bmp", "seal_TR.PNG"}));
    }
}

TEST_F(BatchRun, OutputNamesAndArguments) {
    const std::vector<uint8_t> bmp = test::EncodeBmp24(PaletteImage());
    std::filesystem::create_directory(dir_.File("scans"));
    test::WriteFileBytes(dir_.File("scans/a.b.BMP"), bmp);
    ConvertOk("scans/a.b.BMP", "scans/a.b_TR.PNG");
    // An absolute path; a further argument starts the command line, which
    // converts the first and reports the second instead of passing it over.
    test::WriteFileBytes(dir_.File("Seal.Bmp"), bmp);
    const TProgramResult run = Run({dir_.File("Seal.Bmp"), "missing.bmp"});
    EXPECT_EQ(run.ExitStatus, 1) << run.Stderr;
    EXPECT_NE(run.Stderr.find("missing.bmp"), std::string::npos) << run.Stderr;
    EXPECT_EQ(Entries(), (std::set<std::string>{"scans", "Seal.Bmp", "Seal_TR.PNG"}));
}

TEST_F(BatchRun, LargeImageSpansSeveralIdatChunks) {
    // Noise does not compress, so the data stream needs several full chunks.
    TImageRGB image{300, 280, {}};
    uint32_t state = 12345;
    for (int i = 0; i < image.Width * image.Height; ++i) {
        state = state * 1103515245u + 12345u;
        image.Pixels.push_back(static_cast<TColor>((state >> 8) & 0xFFFFFF));
    }
    test::WriteFileBytes(dir_.File("noise.bmp"), test::EncodeBmp24(image));
    WriteSettings("[PARAMS]\nStamp=1\nHueLo=200\nHueHi=280\nBrightness=60\nRGBLevel=150\n");
    PixelRules rules = BatchDefaults();
    rules.Stamp = true;
    rules.HueLo = 200;
    rules.HueHi = 280;
    rules.Brightness = 60;
    rules.RGBLevel = 150;
    const test::TDecodedPng png = ConvertOk("noise.bmp", "noise_TR.PNG");
    ExpectPixels(png, Converted(image, rules));
    EXPECT_GT(test::ReadFileBytes(dir_.File("noise_TR.PNG")).size(), 3u * 65535u);
}

// A scan-like JPEG: paper, a blue stamp block and a dark signature block on
// 16-pixel cells, so that blocks keep their colour through compression.
TImageRGB ScanLikeImage() {
    TImageRGB image{64, 48, {}};
    for (int y = 0; y < image.Height; ++y) {
        for (int x = 0; x < image.Width; ++x) {
            TColor c = RGB(242, 239, 231);
            if (x >= 16 && x < 32 && y >= 16 && y < 32) c = RGB(38, 72, 168);
            if (x >= 48 && y >= 32) c = RGB(22, 24, 48);
            image.Pixels.push_back(c);
        }
    }
    return image;
}

TEST_F(BatchRun, JpegSourcesMatchLibjpegDecoding) {
    const TImageRGB image = ScanLikeImage();
    const std::vector<uint8_t> jpeg = test::EncodeJpeg(image, 90);
    const TImageRGB decoded = test::DecodeJpeg(jpeg);
    struct Case {
        const char* Source;
        const char* Output;
        const char* Settings;
        bool Stamp;
    };
    const Case cases[] = {
        {"seal.jpg", "seal_TR.PNG", nullptr, false},
        {"seal.JPG", "seal_TR.PNG", "[PARAMS]\nStamp=1\nStampColor=255\n", true},
        {"seal.jpeg", "seal_TR.PNG", "[PARAMS]\nStamp=1\nStampColor=255\n", true},
        {"seal.JPEG", "seal_TR.PNG", "[PARAMS]\nStamp=0\nOUT_FILE_EXT=png\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Source);
        for (const std::string& old : Entries()) std::filesystem::remove(dir_.File(old));
        if (c.Settings != nullptr) {
            WriteSettings(c.Settings);
        } else {
            RemoveSettings();
        }
        test::WriteFileBytes(dir_.File(c.Source), jpeg);
        PixelRules rules = BatchDefaults();
        rules.Stamp = c.Stamp;
        rules.StampColor = 255;
        const test::TDecodedPng png = ConvertOk(c.Source, c.Output);
        ExpectPixels(png, Converted(decoded, rules));
        // The marks survive and the paper goes.
        EXPECT_EQ(png.Alpha(4, 4), 0);
        EXPECT_EQ(png.Alpha(24, 24), 255);
        EXPECT_EQ(png.Color(24, 24) == RGB(255, 0, 0), c.Stamp);
        EXPECT_EQ(png.Alpha(56, 40), 255);
    }
}

TEST_F(BatchRun, GreyJpegComesOutFullyTransparent) {
    test::WriteFileBytes(dir_.File("grey.jpg"), test::EncodeJpeg(ScanLikeImage(), 90, true));
    const test::TDecodedPng png = ConvertOk("grey.jpg", "grey_TR.PNG");
    for (int y = 0; y < png.Height; ++y) {
        for (int x = 0; x < png.Width; ++x) ASSERT_EQ(png.Alpha(x, y), 0) << x << ", " << y;
    }
}

TEST_F(BatchRun, PngSourcesAreDrawnOntoWhite) {
    // Opaque ink stays; a fully transparent pixel of any colour becomes
    // white and so transparent again.
    const std::vector<uint8_t> rgba = {30, 40, 150, 255, 10,  20,  200, 0,   20, 20, 30,  255,
                                       0,  0,  0,   0,   230, 240, 250, 255, 0,  0,  204, 255};
    test::WriteFileBytes(dir_.File("mark.png"), test::EncodePngWithLibpng(3, 2, rgba, false));
    TImageRGB expected{
        3, 2, {RGB(30, 40, 150), clWhite, RGB(20, 20, 30), clWhite, clWhite, RGB(0, 0, 204)}};
    ExpectPixels(ConvertOk("mark.png", "mark_TR.PNG"), expected);

    const std::vector<uint8_t> grey = {0, 40, 128, 200, 255, 17};
    test::WriteFileBytes(dir_.File("grey.PNG"), test::EncodePngWithLibpng(3, 2, grey, true));
    ExpectPixels(ConvertOk("grey.PNG", "grey_TR.PNG"),
                 TImageRGB{3, 2, std::vector<TColor>(6, clWhite)});
}

TEST_F(BatchRun, RunningTwiceOverwritesTheOutput) {
    test::WriteFileBytes(dir_.File("seal.bmp"), test::EncodeBmp24(PaletteImage()));
    WriteSettings("[PARAMS]\nRGBLevel=-1\n");
    EXPECT_EQ(ConvertOk("seal.bmp", "seal_TR.PNG").Alpha(4, 0), 0);
    WriteSettings("[PARAMS]\nStamp=1\nStampColor=$FF0000\n");
    EXPECT_EQ(ConvertOk("seal.bmp", "seal_TR.PNG").Color(4, 0), Blue);
}

// The web cube colour of a pixel: each channel c to 51 x ((c + 3) div 51).
TColor WebCube(TColor c) {
    auto level = [](int v) { return static_cast<uint8_t>((v + 3) / 51 * 51); };
    return RGB(level(GetRValue(c)), level(GetGValue(c)), level(GetBValue(c)));
}

TEST_F(BatchRun, GifOutputKeysWhite) {
    const TImageRGB image = PaletteImage();
    test::WriteFileBytes(dir_.File("seal.bmp"), test::EncodeBmp24(image));
    PixelRules rules = BatchDefaults();
    rules.Stamp = true;
    rules.StampColor = RGB(10, 200, 90);
    const TImageRGB expected = Converted(image, rules);
    for (const char* value : {" gif ", "GIF", "Gif"}) {
        SCOPED_TRACE(value);
        for (const std::string& old : Entries()) {
            if (old != "seal.bmp") std::filesystem::remove(dir_.File(old));
        }
        WriteSettings(std::string("[PARAMS]\nStamp=1\nStampColor=") +
                      std::to_string(RGB(10, 200, 90)) + "\nOUT_FILE_EXT=" + value + "\n");
        const TProgramResult run = Run({"seal.bmp"});
        ASSERT_EQ(run.ExitStatus, 0) << run.Stderr;
        EXPECT_EQ(run.Stderr, "");
        EXPECT_EQ(Entries(), (std::set<std::string>{"seal.bmp", "seal_TR.GIF"}));
        const test::TDecodedGif gif = test::DecodeGifWithGiflib(dir_.File("seal_TR.GIF"));
        EXPECT_EQ(gif.Version, "GIF89a");
        ASSERT_EQ(gif.Width, image.Width);
        ASSERT_EQ(gif.Height, image.Height);
        ASSERT_GE(gif.TransparentIndex, 0);
        ASSERT_LT(gif.TransparentIndex, static_cast<int>(gif.Colors.size()));
        EXPECT_EQ(gif.Colors[gif.TransparentIndex], clWhite);
        std::vector<int> uses(gif.Colors.size());
        for (int y = 0; y < image.Height; ++y) {
            for (int x = 0; x < image.Width; ++x) {
                const int index = gif.Index(x, y);
                ASSERT_LT(index, static_cast<int>(gif.Colors.size()));
                ++uses[index];
                const TColor want = WebCube(expected.At(x, y));
                EXPECT_EQ(gif.Colors[index], want) << x << ", " << y;
                EXPECT_EQ(index == gif.TransparentIndex, want == clWhite) << x << ", " << y;
            }
        }
        // Packed by use: the colours in use, most used first, then the black
        // entries that pad the written table to a power of two.
        size_t used = 0;
        while (used < uses.size() && uses[used] > 0) ++used;
        for (size_t i = 1; i < used; ++i) EXPECT_LE(uses[i], uses[i - 1]) << "entry " << i;
        for (size_t i = used; i < uses.size(); ++i) {
            EXPECT_EQ(uses[i], 0) << "entry " << i;
            EXPECT_EQ(gif.Colors[i], clBlack) << "entry " << i;
        }
        EXPECT_LT(uses.size(), 2 * used);
    }
}

TEST_F(BatchRun, FailuresAreReportedAndKeepTheOldOutput) {
    const std::vector<uint8_t> bmp = test::EncodeBmp24(PaletteImage());
    // A well-formed 3 x 0 bitmap: no pixels to convert.
    const std::vector<uint8_t> noPixels = {
        'B', 'M', 54, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,         // file header
        40,  0,   0,  0, 3, 0, 0, 0, 0, 0, 0,  0, 1, 0, 24, 0,  // size, width 3, height 0, 24 bits
        0,   0,   0,  0, 0, 0, 0, 0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0, 0, 0, 0, 0, 0};
    const std::vector<uint8_t> old = {'o', 'l', 'd'};
    // Fault: a cut JPEG converted with exit status 0, its missing part white.
    std::vector<uint8_t> cutJpeg = test::EncodeJpeg(ScanLikeImage(), 90);
    const uint8_t scanMarker[] = {0xFF, 0xDA};
    const size_t scan = static_cast<size_t>(
        std::search(cutJpeg.begin(), cutJpeg.end(), scanMarker, scanMarker + 2) - cutJpeg.begin());
    cutJpeg.resize(scan + (cutJpeg.size() - scan) / 2);
    struct Case {
        const char* Name;
        const char* Source;
        std::vector<uint8_t> Content;  // empty: the source is not created
        const char* Output;            // an existing output that must survive
        const char* Message;           // part of the error text
    };
    const Case cases[] = {
        {"missing source", "nothere.bmp", {}, "nothere_TR.PNG", "nothere.bmp"},
        {"unknown extension", "seal.tga", bmp, "seal_TR.PNG",
         "Unknown picture file extension (.tga)"},
        {"no extension", "seal", bmp, "seal_TR.PNG", "Unknown picture file extension"},
        {"damaged BMP", "bad.bmp", {'B', 'M', 1, 2, 3, 4, 5}, "bad_TR.PNG", ""},
        {"text as JPEG", "bad.jpg", {'n', 'o', 't', ' ', 'j', 'p', 'e', 'g'}, "bad_TR.PNG", "JPEG"},
        {"damaged PNG",
         "bad.png",
         {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0},
         "bad_TR.PNG",
         ""},
        {"empty JPEG", "empty.jpeg", {}, "empty_TR.PNG", ""},
        {"BMP without pixels", "none.bmp", noPixels, "none_TR.PNG", "no pixels"},
        {"cut JPEG", "cut.jpg", cutJpeg, "cut_TR.PNG", "Premature end of JPEG file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        for (const std::string& name : Entries()) std::filesystem::remove(dir_.File(name));
        if (!c.Content.empty() || std::string(c.Name) == "empty JPEG") {
            test::WriteFileBytes(dir_.File(c.Source), c.Content);
        }
        test::WriteFileBytes(dir_.File(c.Output), old);
        const std::set<std::string> before = Entries();
        const TProgramResult run = Run({c.Source});
        EXPECT_NE(run.ExitStatus, 0);
        EXPECT_LT(run.ExitStatus, 128) << "the program crashed";
        EXPECT_FALSE(run.Stderr.empty());
        EXPECT_NE(run.Stderr.find(c.Message), std::string::npos) << run.Stderr;
        EXPECT_EQ(test::ReadFileBytes(dir_.File(c.Output)), old);
        EXPECT_EQ(Entries(), before);
    }
}

// The batch run names a folder as such; the program given a folder alone
// converts what is in it instead (the command line's folder mode).
TEST_F(BatchRun, FolderAsSourceIsNamedAsSuch) {
    std::filesystem::create_directory(dir_.File("x.png"));
    std::string error;
    EXPECT_EQ(RunBatch(dir_.File("x.png"), "", error), 1);
    EXPECT_NE(error.find("x.png\". It is a folder, not an image"), std::string::npos) << error;
    EXPECT_EQ(Entries(), (std::set<std::string>{"x.png"}));

    test::WriteFileBytes(dir_.File("x.png/a.bmp"), test::EncodeBmp24(PaletteImage()));
    const TProgramResult run = Run({"x.png"});
    EXPECT_EQ(run.ExitStatus, 0) << run.Stderr;
    EXPECT_TRUE(test::FileExists(dir_.File("x.png/a_TR.PNG")));
}

// Fault: a settings file that exists but cannot be read was passed over in
// silence, and a PNG was written where the file asked for GIF; one saved as
// UTF-16 gave no settings at all.
TEST_F(BatchRun, SettingsFileIsReadOrTheRunFails) {
    test::WriteFileBytes(dir_.File("seal.bmp"), test::EncodeBmp24(PaletteImage()));
    const std::string settings = dir_.File("clarovex.INI");
    std::filesystem::create_directory(settings);
    TProgramResult run = Run({"seal.bmp"});
    EXPECT_EQ(run.ExitStatus, 1);
    // The message's one form: the program, the source, then the reason.
    EXPECT_EQ(run.Stderr.find("clarovex: seal.bmp: Cannot read settings file \"" + settings +
                              "\": it is a folder"),
              0u)
        << run.Stderr;
    EXPECT_EQ(Entries(), (std::set<std::string>{"seal.bmp"}));
    std::filesystem::remove(settings);

    test::WriteFileText(settings, std::string("[PARAMS]\nOUT_FILE_EXT=GIF\0\0", 27));
    run = Run({"seal.bmp"});
    EXPECT_EQ(run.ExitStatus, 1);
    EXPECT_NE(run.Stderr.find("it holds binary data"), std::string::npos) << run.Stderr;
    EXPECT_EQ(Entries(), (std::set<std::string>{"seal.bmp"}));

    std::string utf16 = "\xFF\xFE";
    for (char c : std::string("[PARAMS]\r\nOUT_FILE_EXT=GIF\r\n")) utf16 += {c, '\0'};
    test::WriteFileText(settings, utf16);
    run = Run({"seal.bmp"});
    EXPECT_EQ(run.ExitStatus, 0) << run.Stderr;
    EXPECT_EQ(Entries(), (std::set<std::string>{"seal.bmp", "seal_TR.GIF"}));
}

TEST_F(BatchRun, UnwritableOutputIsReportedAndLeavesNoFile) {
    test::WriteFileBytes(dir_.File("seal.bmp"), test::EncodeBmp24(PaletteImage()));
    const std::pair<const char*, const char*> formats[] = {{"PNG", "seal_TR.PNG"},
                                                           {"GIF", "seal_TR.GIF"}};
    for (const auto& [format, output] : formats) {
        SCOPED_TRACE(output);
        WriteSettings(std::string("[PARAMS]\nOUT_FILE_EXT=") + format + "\n");
        // A folder in the output's place cannot be replaced by a file, even by root.
        std::filesystem::create_directory(dir_.File(output));
        test::WriteFileText(dir_.File(output) + "/keep", "kept");
        const TProgramResult run = Run({"seal.bmp"});
        EXPECT_NE(run.ExitStatus, 0);
        EXPECT_LT(run.ExitStatus, 128) << "the program crashed";
        EXPECT_FALSE(run.Stderr.empty());
        EXPECT_EQ(test::ReadFileText(dir_.File(output) + "/keep"), "kept");
        EXPECT_EQ(Entries(), (std::set<std::string>{"seal.bmp", output}));
        std::filesystem::remove_all(dir_.File(output));
    }
}

}  // namespace
}  // namespace clarovex
