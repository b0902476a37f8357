// The pipeline's shared pieces: one writer choice for files and memory, the
// copy of a working image, which options read the density, and the text a
// failed conversion reports.
#include "app/core/pipeline.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/core/core_texts.h"
#include "platform/stream.h"
#include "png/png_object.h"
#include "tests/app/fit_support.h"
#include "tests/support/test_files.h"

namespace clarovex {
namespace {

// A 12 x 8 blue bar on white with a grey edge, 200 dpi.
void Mark(TWorkingImage& image, bool soft) {
    test::MakeImage(
        image, 12, 8,
        [](int x, int y, uint8_t* p) {
            const bool ink = x >= 3 && x < 9 && y >= 2 && y < 6;
            const bool edge = x == 2 && y >= 2 && y < 6;
            p[0] = ink ? 200 : edge ? 230 : 255;
            p[1] = ink ? 40 : edge ? 200 : 255;
            p[2] = ink ? 30 : edge ? 200 : 255;
        },
        soft ? std::function<uint8_t(int, int)>([](int x, int y) -> uint8_t {
            return x >= 3 && x < 9 && y >= 2 && y < 6 ? 255 : x == 2 && y >= 2 && y < 6 ? 90 : 0;
        })
             : nullptr);
    image.DpiX = image.DpiY = 200;
}

TEST(EncodeResult, WritesTheSameBytesAsTheFileOfEachFormat) {
    struct Case {
        TOutputFormat Format;
        bool Soft;
    } cases[] = {{TOutputFormat::ofPng, false},  {TOutputFormat::ofPng, true},
                 {TOutputFormat::ofGif, false},  {TOutputFormat::ofGif, true},
                 {TOutputFormat::ofPng8, false}, {TOutputFormat::ofPng8, true},
                 {TOutputFormat::ofPdf, false},  {TOutputFormat::ofPdf, true}};
    test::TTempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(OutputExtension(c.Format)) + (c.Soft ? " soft" : " hard"));
        TConversionOptions options;
        options.FormatSetting = c.Format;
        options.KeepDpi = true;
        TWorkingImage image;
        Mark(image, c.Soft);
        // 72 dpi: a point a pixel, a page within the sides a PDF reader takes.
        image.DpiX = image.DpiY = 72;
        const std::vector<uint8_t> memory = EncodeResult(image, options, c.Format);
        ASSERT_FALSE(memory.empty());
        const std::string file = dir.File("out");
        WriteResult(image, options, file);
        EXPECT_EQ(test::ReadFileBytes(file), memory);
    }
}

// A caller done with the image lets the PNG take its pixels: the same file,
// and with hard edges the working bitmap is left empty.
TEST(MakeResultPng, ConsumingTheImageWritesTheSameBytes) {
    for (const bool soft : {false, true}) {
        SCOPED_TRACE(soft ? "soft" : "hard");
        TConversionOptions options;
        options.KeepDpi = true;
        TWorkingImage image;
        Mark(image, soft);
        TMemoryStream copied, consumed;
        MakeResultPng(image, options)->SaveToStream(copied);
        ASSERT_FALSE(image.Bitmap.Empty());
        MakeResultPng(image, options, true)->SaveToStream(consumed);
        EXPECT_EQ(consumed.Bytes(), copied.Bytes());
        // The RGBA PNG is built from the bitmap and its coverage, a copy.
        EXPECT_EQ(image.Bitmap.Empty(), !soft);
    }
}

TEST(EncodeResult, ReportsThePaletteOfTheIndexedPng) {
    TConversionOptions options;
    TWorkingImage image;
    Mark(image, false);
    // White, the edge grey and the ink: three entries whatever the limit.
    for (int colors : {256, 16, 4}) {
        TMemoryStream stream;
        EXPECT_EQ(EncodeResult(image, options, {TOutputFormat::ofPng8, colors}, stream), 3)
            << colors;
        TMemoryStream png;
        EXPECT_EQ(EncodeResult(image, options, TOutputFormat::ofPng, png), 0);
    }
    TMemoryStream stream;
    EXPECT_EQ(EncodeResult(image, options, {TOutputFormat::ofPng8, 2}, stream), 2);
}

TEST(WorkingImage, CopyFromTakesEverythingAndSharesNothing) {
    TWorkingImage source;
    Mark(source, true);
    source.DpiY = 150;
    source.Warnings = {"one", "two"};
    TWorkingImage copy;
    copy.Warnings = {"old"};
    copy.CopyFrom(source);
    EXPECT_EQ(copy.Bitmap.Width(), 12);
    EXPECT_EQ(copy.Bitmap.Height(), 8);
    EXPECT_EQ(copy.Alpha, source.Alpha);
    EXPECT_EQ(copy.DpiX, 200);
    EXPECT_EQ(copy.DpiY, 150);
    EXPECT_EQ(copy.Warnings, source.Warnings);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 12; ++x)
            ASSERT_EQ(test::PixelOf(copy, x, y), test::PixelOf(source, x, y));
    // A deep copy: changing it leaves the source alone.
    copy.Bitmap.ScanLine(3)[3 * 4] = 0;
    copy.Alpha[0] = 7;
    EXPECT_NE(test::PixelOf(copy, 4, 3), test::PixelOf(source, 4, 3));
    EXPECT_EQ(source.Alpha[0], 0);
}

TEST(ConversionOptions, ReadsDensityWhenTheResultUsesIt) {
    struct Case {
        const char* Name;
        void (*Set)(TConversionOptions&);
        bool Reads;
    } cases[] = {
        {"defaults", [](TConversionOptions&) {}, false},
        {"GIF", [](TConversionOptions& o) { o.FormatSetting = TOutputFormat::ofGif; }, false},
        {"KeepDPI", [](TConversionOptions& o) { o.KeepDpi = true; }, true},
        {"DPI", [](TConversionOptions& o) { o.Dpi = 300; }, true},
        {"PDF", [](TConversionOptions& o) { o.FormatSetting = TOutputFormat::ofPdf; }, true},
        {"width in mm",
         [](TConversionOptions& o) {
             o.Width = {1.5, true};
         },
         true},
        {"width in pixels",
         [](TConversionOptions& o) {
             o.Width = {400, false};
         },
         false},
        {"crop margin in mm",
         [](TConversionOptions& o) {
             o.CropMargin = {0.1, true};
         },
         true},
        {"crop margin in pixels",
         [](TConversionOptions& o) {
             o.CropMargin = {12, false};
         },
         false},
    };
    for (const Case& c : cases) {
        TConversionOptions options;
        c.Set(options);
        EXPECT_EQ(options.ReadsDensity(), c.Reads) << c.Name;
    }
}

TEST(ConversionFailure, TurnsWhatIsRaisedIntoTheFilesMessage) {
    struct Case {
        const char* Name;
        void (*Run)();
        const char* Message;  // nullptr: success
    } cases[] = {
        {"success", [] {}, nullptr},
        {"our exception", [] { throw EInvalidGraphic("Bitmap image is not valid"); },
         "Bitmap image is not valid"},
        {"our exception without text", [] { throw Exception(""); }, texts::ConversionFailed},
        {"out of memory", [] { throw std::bad_alloc(); }, texts::OutOfMemory},
        {"standard exception", [] { throw std::runtime_error("disk on fire"); }, "disk on fire"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::optional<std::string> failure = ConversionFailure(c.Run);
        if (c.Message == nullptr) {
            EXPECT_FALSE(failure.has_value());
        } else {
            ASSERT_TRUE(failure.has_value());
            EXPECT_EQ(*failure, c.Message);
        }
    }
    // What is no exception of the standard library passes on.
    EXPECT_THROW(ConversionFailure([] { throw 42; }), int);
}

}  // namespace
}  // namespace clarovex
