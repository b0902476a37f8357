// HEIC and AVIF sources made by heif-enc: they load into the working bitmap
// of heif-convert's own decoding of the same file (libheif's conversion is
// the reference for its codecs' error), alpha drawn onto white alike, near
// the picture they were made from; the transformation heif-enc takes from a
// JPEG's EXIF orientation is applied and the EXIF density kept, turned with
// it; damaged files are refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/core/pipeline.h"
#include "tests/app/fit_support.h"
#include "tests/app/image_files.h"
#include "tests/app/source_recipes.h"
#include "tests/support/test_files.h"

namespace clarovex {
namespace {

using test::LoadAsFrontEndsDo;
using test::SamePixels;

class HeifSource : public test::TRecipeTest {
protected:
    void SetUp() override {
        if (!test::HaveTools({"heif-enc", "heif-convert", "pamflip", "pngtopam", "pnmtopng"}))
            GTEST_SKIP() << "libheif's tools or netpbm are not installed";
        test::WritePicturePng(File("rgb.png"), 40, 24, false);
        test::WritePicturePng(File("rgba.png"), 40, 24, true);
    }
};

TEST_F(HeifSource, HeicAndAvifLoadAsLibheifDecodesThem) {
    ASSERT_TRUE(
        Recipe("heif-enc -q 90 rgb.png -o photo.heic && heif-convert photo.heic photo.png"
               " && heif-enc -A -q 90 rgb.png -o photo.avif &&"
               " heif-convert photo.avif avif.png && heif-enc -q 90 rgba.png -o alpha.heif"
               " && heif-convert alpha.heif alpha.png"));
    struct TCase {
        const char* Source;
        const char* Reference;  // heif-convert's decoding
        const char* Picture;    // what it was made from
    };
    const TCase cases[] = {
        {"photo.heic", "photo.png", "rgb.png"},
        {"photo.avif", "avif.png", "rgb.png"},
        {"alpha.heif", "alpha.png", "rgba.png"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Source);
        const auto source = LoadAsFrontEndsDo(File(c.Source));
        EXPECT_TRUE(SamePixels(*source, *LoadAsFrontEndsDo(File(c.Reference))));
        EXPECT_TRUE(test::ConvertSame(File(c.Source), File(c.Reference)));
        // Lossy, but the picture: far from it would be a misread layout.
        EXPECT_LT(test::MeanDifference(*source, *LoadAsFrontEndsDo(File(c.Picture))), 24);
        EXPECT_TRUE(source->Warnings.empty());
    }
}

// heif-enc writes no transformation: heif_rotate.py adds a quarter turn
// anticlockwise (and a mirror) to the primary image, as a camera stores
// them; netpbm's pamflip turns libheif's decoding of the file without them.
TEST_F(HeifSource, TransformIsAppliedAndExifDensityKept) {
    // A JPEG that states 300 x 150 dpi in EXIF, and an orientation that the
    // HEIF's own transformation overrides.
    test::TImageRGB picture{40, 24, {}};
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 40; ++x)
            picture.Pixels.push_back(x < 20 ? RGB(static_cast<uint8_t>(6 * x), 40, 200)
                                            : RGB(250, 250, static_cast<uint8_t>(10 * y)));
    test::TExifFields exif;
    exif.Orientation = 3;
    exif.XNumerator = 300, exif.XDenominator = 1;
    exif.YNumerator = 150, exif.YDenominator = 1;
    exif.ResolutionUnit = 2;
    test::TJpegMarkers markers;
    markers.App1 = test::ExifBlock(exif);
    test::WriteFileBytes(File("photo.jpg"), test::EncodeJpeg(picture, 95, false, markers));
    const std::string rotate = "python3 '" CLAROVEX_HEIF_ROTATE "' ";
    ASSERT_TRUE(
        Recipe("heif-enc -q 95 photo.jpg -o stored.heic && heif-convert stored.heic s.png"
               " && " +
               rotate + "stored.heic turned.heic 1 && " + rotate +
               "stored.heic mirrored.heic 1 1 && pngtopam s.png > s.ppm &&"
               " pamflip -ccw s.ppm | pnmtopng > ccw.png &&"
               " pamflip -ccw s.ppm | pamflip -lr | pnmtopng > ccwlr.png"));
    TConversionOptions options;
    options.KeepDpi = true;
    const auto stored = LoadAsFrontEndsDo(File("stored.heic"), options);
    EXPECT_TRUE(SamePixels(*stored, *LoadAsFrontEndsDo(File("s.png"))));
    EXPECT_NEAR(stored->DpiX, 300, 1e-3);
    EXPECT_NEAR(stored->DpiY, 150, 1e-3);
    struct TCase {
        const char* Source;
        const char* Reference;
    };
    for (const TCase& c : {TCase{"turned.heic", "ccw.png"}, TCase{"mirrored.heic", "ccwlr.png"}}) {
        for (bool autoOrient : {false, true}) {
            SCOPED_TRACE(std::string(c.Source) + (autoOrient ? " AutoOrient" : ""));
            options.AutoOrient = autoOrient;
            const auto source = LoadAsFrontEndsDo(File(c.Source), options);
            // Upright either way, and never turned again by the EXIF orientation.
            EXPECT_TRUE(SamePixels(*source, *LoadAsFrontEndsDo(File(c.Reference))));
            // The density turns with the picture.
            EXPECT_NEAR(source->DpiX, 150, 1e-3);
            EXPECT_NEAR(source->DpiY, 300, 1e-3);
        }
    }
}

TEST_F(HeifSource, DamagedFilesAreRefused) {
    ASSERT_TRUE(Recipe("heif-enc -q 90 rgb.png -o whole.heic"));
    const std::vector<uint8_t> whole = test::ReadFileBytes(File("whole.heic"));
    ASSERT_GT(whole.size(), 200u);
    test::WriteFileBytes(File("cut.heic"), {whole.begin(), whole.begin() + 100});
    std::vector<uint8_t> garbled = whole;
    for (size_t i = 24; i < garbled.size(); i += 3) garbled[i] ^= 0x5A;
    test::WriteFileBytes(File("garbled.heic"), garbled);
    EXPECT_TRUE(test::RefusedWith(File("cut.heic"), "HEIF image is not valid: "));
    EXPECT_TRUE(test::RefusedWith(File("garbled.heic"), "HEIF image is not valid: "));
}

}  // namespace
}  // namespace clarovex
