// Physical size: every way a source states its density, to the pHYs chunk
// of the PNG written (read back by libpng); DPI=N; the warnings when there
// is nothing to write or a format cannot carry it.
#include "app/core/density.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/core/core_texts.h"
#include "app/core/file_names.h"
#include "app/core/pipeline.h"
#include "app/core/settings.h"
#include "platform/stream.h"
#include "png/png_object.h"
#include "tests/app/fit_support.h"
#include "tests/app/image_files.h"
#include "tests/support/test_files.h"

namespace clarovex {
namespace {

using test::ExifBlock;
using test::TExifFields;
using test::TJpegMarkers;

// Dark pixels fall where i % 3 is 0. A row of 16 is not a multiple of 3, so the pattern shifts
// from row to row: row 0 has its first dark pixel at x = 0, row 1 at x = 2 (i = 18).
test::TImageRGB Page() {
    test::TImageRGB page{16, 8, {}};
    for (int i = 0; i < 16 * 8; ++i)
        page.Pixels.push_back(i % 3 ? RGB(255, 255, 255) : RGB(0, 0, 160));
    return page;
}

// The unit follows the JFIF header: 0 is an aspect ratio only, 1 is dots per inch, 2 is dots per
// centimetre. The optional EXIF block travels in App1, so one file can state two densities and the
// test can see which one counts.
TJpegMarkers Jfif(uint8_t unit, uint16_t x, uint16_t y, std::vector<uint8_t> exif = {}) {
    TJpegMarkers m;
    m.DensityUnit = unit, m.XDensity = x, m.YDensity = y;
    m.App1 = std::move(exif);
    return m;
}

// Switches the JFIF header off, so the EXIF block is the only place left that states a density.
TJpegMarkers NoJfif(std::vector<uint8_t> exif) {
    TJpegMarkers m;
    m.Jfif = false;
    m.App1 = std::move(exif);
    return m;
}

// A PNG source written by our codec, with a pHYs chunk when unit >= 0.
std::vector<uint8_t> PngSource(uint32_t x, uint32_t y, int unit) {
    TBitmap bitmap;
    bitmap.Allocate(16, 8, pf24bit);
    TPNGObject png;
    png.ImportBitmap(bitmap, false, 0);
    // The mark for "no chunk" has to be negative, because 0 is a real pHYs unit: it says that X
    // and Y give just an aspect ratio. Unit 1 means pixels per metre.
    if (unit >= 0) {
        // The cast relies on the class requested in the same call. The chunk has to be in the list
        // before SaveToStream runs, or it would not reach the bytes returned.
        auto* phys = static_cast<TChunkpHYs*>(png.ChunkList.AddChunk(TChunkpHYs::Class));
        phys->PPUnitX = x, phys->PPUnitY = y, phys->UnitType = uint8_t(unit);
    }
    TMemoryStream stream;
    png.SaveToStream(stream);
    return stream.TakeBytes();
}

// Patches a finished BMP instead of asking the encoder for a density. In a BMP with the usual
// 40-byte info header the horizontal pixels per metre stand at offset 38 and the vertical at 42,
// four bytes each.
std::vector<uint8_t> BmpWithPixelsPerMetre(int32_t x, int32_t y) {
    std::vector<uint8_t> bmp = test::EncodeBmp24(Page());
    for (int i = 0; i < 4; ++i) {
        // Lowest byte first, as BMP stores its integers: 3937 is 0x0F61 and becomes 61 0F 00 00.
        // The cast to unsigned keeps the shift free of sign bits.
        bmp[38 + i] = uint8_t(uint32_t(x) >> (8 * i));
        bmp[42 + i] = uint8_t(uint32_t(y) >> (8 * i));
    }
    return bmp;
}

// Each row writes its source to disk, converts it with the row's settings and compares both the
// pHYs chunk and the complete list of warnings.
TEST(KeepDpi, EachSourceDensityBecomesThePhysChunk) {
    struct TCase {
        const char* Name;
        const char* Extension;
        std::vector<uint8_t> Source;
        std::vector<std::pair<std::string, std::string>> Settings;
        uint32_t X, Y;  // pixels per metre written; 0: no pHYs
        std::vector<std::string> Warnings;
    };
    const std::vector<std::pair<std::string, std::string>> keep = {{"KeepDPI", "1"}};
    // Expected values are whole pixels per metre, rounded to nearest. Per inch means dividing by
    // 0.0254: 300 gives 11811.02, so 11811, and 150 gives 5905.51, so 5906. Per centimetre means
    // times 100: 118 gives 11800. An EXIF resolution is a fraction, so 300/2 per centimetre is
    // 150, which gives 15000.
    const TCase cases[] = {
        {"JFIF per inch",
         ".jpg",
         test::EncodeJpeg(Page(), 90, false, Jfif(1, 300, 150)),
         keep,
         11811,
         5906,
         {}},
        {"JFIF per centimetre",
         ".jpg",
         test::EncodeJpeg(Page(), 90, false, Jfif(2, 118, 59)),
         keep,
         11800,
         5900,
         {}},
        {"JFIF unit 0 states none",
         ".jpg",
         test::EncodeJpeg(Page(), 90, false, Jfif(0, 1, 1)),
         keep,
         0,
         0,
         {texts::NoSourceDensity}},
        {"JFIF unit 0, EXIF per inch",
         ".jpg",
         test::EncodeJpeg(Page(), 90, false, Jfif(0, 1, 1, ExifBlock({false, 0, 72, 1, 72, 1, 2}))),
         keep,
         2835,
         2835,
         {}},
        {"EXIF without a unit counts inches",
         ".jpg",
         test::EncodeJpeg(Page(), 90, false, NoJfif(ExifBlock({true, 0, 600, 1, 300, 1, 0}))),
         keep,
         23622,
         11811,
         {}},
        {"EXIF per centimetre, big-endian",
         ".jpg",
         test::EncodeJpeg(Page(), 90, false, NoJfif(ExifBlock({true, 0, 300, 2, 300, 2, 3}))),
         keep,
         15000,
         15000,
         {}},
        {"JFIF wins over EXIF",
         ".jpg",
         test::EncodeJpeg(Page(), 90, false,
                          Jfif(1, 200, 200, ExifBlock({false, 0, 72, 1, 72, 1, 2}))),
         keep,
         7874,
         7874,
         {}},
        {"EXIF resolution of zero denominator",
         ".jpg",
         test::EncodeJpeg(Page(), 90, false, NoJfif(ExifBlock({false, 0, 72, 0, 72, 0, 2}))),
         keep,
         0,
         0,
         {texts::ExifBadResolution, texts::NoSourceDensity}},
        {"damaged EXIF converts all the same",
         ".jpg",
         test::EncodeJpeg(
             Page(), 90, false,
             NoJfif({'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 0xFF, 0xFF, 0xFF, 0x7F})),
         keep,
         0,
         0,
         {texts::ExifDamaged, texts::NoSourceDensity}},
        {"BMP pixels per metre", ".bmp", BmpWithPixelsPerMetre(3937, 7874), keep, 3937, 7874, {}},
        {"BMP without a density",
         ".bmp",
         BmpWithPixelsPerMetre(0, 0),
         keep,
         0,
         0,
         {texts::NoSourceDensity}},
        {"PNG pHYs per metre", ".png", PngSource(5000, 2500, 1), keep, 5000, 2500, {}},
        {"PNG pHYs aspect ratio only",
         ".png",
         PngSource(1, 1, 0),
         keep,
         0,
         0,
         {texts::NoSourceDensity}},
        {"DPI overrides the source",
         ".bmp",
         BmpWithPixelsPerMetre(3937, 3937),
         {{"DPI", "150"}},
         5906,
         5906,
         {}},
        {"DPI without a source density",
         ".png",
         PngSource(0, 0, -1),
         {{"DPI", "600"}},
         23622,
         23622,
         {}},
        {"without KeepDPI nothing is written",
         ".bmp",
         BmpWithPixelsPerMetre(3937, 3937),
         {},
         0,
         0,
         {}},
    };
    // One directory serves all the rows, so the source and output names are reused from row to
    // row.
    test::TTempDir dir;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The extension is more than a label: FindSourceFormat is given it in upper case below to
        // pick the reader, so it has to match the bytes in Source.
        const std::string source = dir.File(std::string("page") + c.Extension);
        const std::string output = dir.File("page_TR.PNG");
        test::WriteFileBytes(source, c.Source);
        TConversionOptions options = ReadSettings({"", c.Settings});
        // A new list for each row, because the comparison at the end covers the whole list and
        // must not see warnings of earlier rows.
        std::vector<std::string> warnings;
        ConvertFile(source, *FindSourceFormat(UpperExtension(source), TLoadMode::lmBatch), options,
                    output, &warnings);
        const std::vector<uint8_t> png = test::ReadFileBytes(output);
        const test::TPngFacts facts = test::ReadPngFacts(png);
        // X alone decides whether a chunk is expected, so a row that expects none must have X = 0.
        // The check works both ways: a chunk nobody asked for fails as well.
        EXPECT_EQ(facts.HasPhys, c.X != 0);
        if (c.X != 0) {
            EXPECT_EQ(facts.PhysX, c.X);
            EXPECT_EQ(facts.PhysY, c.Y);
            EXPECT_EQ(facts.PhysUnit, 1);
        } else {
            // No density: the file is the one written without these settings.
            EXPECT_TRUE(test::HasTransparentPngLayout(png));
        }
        // Whole lists are compared, so the order counts too: a zero denominator has to report
        // ExifBadResolution first and NoSourceDensity after it.
        EXPECT_EQ(warnings, c.Warnings);
    }
}

// The source does state a density, so NoSourceDensity has no place here and the one warning
// expected is about the output format.
TEST(KeepDpi, GifSaysItCannotCarryADensity) {
    test::TTempDir dir;
    const std::string source = dir.File("page.bmp");
    test::WriteFileBytes(source, BmpWithPixelsPerMetre(3937, 3937));
    std::vector<std::string> warnings;
    ConvertFile(source, *FindSourceFormat(".BMP", TLoadMode::lmBatch),
                ReadSettings({"", {{"KeepDPI", "1"}, {"Format", "gif"}}}), dir.File("page_TR.GIF"),
                &warnings);
    EXPECT_EQ(warnings, std::vector<std::string>{texts::GifHasNoDensity});
    // The density that is lost is worth a warning, not a failure: the GIF must still be written.
    EXPECT_TRUE(test::FileExists(dir.File("page_TR.GIF")));
}

}  // namespace
}  // namespace clarovex
