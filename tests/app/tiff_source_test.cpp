// TIFF sources made by recipe with netpbm's pamtotiff and libtiff's tiffcp
// and tiffset (ImageMagick for CMYK and alpha): each layout loads into the working
// bitmap the PNG of the same picture gives (16 bits, CMYK and alpha within
// one step of rounding), its resolution tags become the density, its
// Orientation tag turns it with AutoOrient, and damaged data is refused.
#include <gtest/gtest.h>

#include <string>

#include "app/core/pipeline.h"
#include "platform/exceptions.h"
#include "tests/app/source_recipes.h"
#include "tests/support/test_files.h"

namespace clarovex {
namespace {

using test::LoadAsFrontEndsDo;
using test::SamePixels;

class TiffSource : public test::TRecipeTest {
protected:
    void SetUp() override {
        if (!test::HaveTools({"pngtopam", "pnmtopng", "ppmtopgm", "pgmtopbm", "pamdepth",
                              "pamtotiff", "tiffcp", "tiffset", "pnmcolormap", "pnmremap",
                              "pamflip"}))
            GTEST_SKIP() << "netpbm or libtiff's tools are not installed";
        test::WritePicturePng(File("rgb.png"), 29, 17, false);
        test::WritePicturePng(File("rgba.png"), 29, 17, true);
        ASSERT_TRUE(
            Recipe("pngtopam rgb.png > colour.ppm && ppmtopgm colour.ppm > grey.pgm &&"
                   " pnmtopng grey.pgm > grey.png && pgmtopbm -threshold grey.pgm > bits.pbm &&"
                   " pnmtopng bits.pbm > bits.png && pnmcolormap 12 colour.ppm > map.ppm &&"
                   " pnmremap -map=map.ppm colour.ppm > few.ppm && pnmtopng few.ppm > few.png &&"
                   " pamdepth 65535 colour.ppm > deep.ppm && pnmtopng deep.ppm > deep.png &&"
                   " pamtotiff -truecolor colour.ppm > rgb.tif"));
    }
};

TEST_F(TiffSource, EachLayoutLoadsAsThePngOfTheSamePicture) {
    ASSERT_TRUE(Recipe(
        "tiffcp -c lzw -t -w 16 -l 16 rgb.tif tiled.tif && tiffcp -c zip -r 1 rgb.tif strips.tif"
        " && tiffcp -c packbits -p separate rgb.tif planes.tif"
        " && pamtotiff grey.pgm > grey.tif && tiffcp -c lzw -t -w 16 -l 16 grey.tif greytiled.tif"
        " && pamtotiff -g4 bits.pbm > g4.tif && pamtotiff -g3 bits.pbm > g3.tif"
        " && tiffcp -c g4 -t -w 16 -l 16 g4.tif g4tiled.tif && pamtotiff bits.pbm > bits.tif"
        " && pamtotiff few.ppm > palette.tif && pamtotiff -truecolor deep.ppm > deep.tif"));
    struct TCase {
        const char* Source;
        const char* Png;  // the same picture as PNG
        int Tolerance;
    };
    const TCase cases[] = {
        {"rgb.tif", "rgb.png", 0},
        {"tiled.tif", "rgb.png", 0},
        {"strips.tif", "rgb.png", 0},
        {"planes.tif", "rgb.png", 0},
        {"grey.tif", "grey.png", 0},
        {"greytiled.tif", "grey.png", 0},
        {"g4.tif", "bits.png", 0},
        {"g3.tif", "bits.png", 0},
        {"g4tiled.tif", "bits.png", 0},
        {"bits.tif", "bits.png", 0},
        {"palette.tif", "few.png", 0},
        // libtiff rounds 16 bits to 8 where a PNG takes the high byte.
        {"deep.tif", "deep.png", 1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Source);
        const auto source = LoadAsFrontEndsDo(File(c.Source));
        EXPECT_TRUE(SamePixels(*source, *LoadAsFrontEndsDo(File(c.Png)), c.Tolerance));
        EXPECT_TRUE(source->Warnings.empty());
        // Lossless: the same bytes out.
        if (c.Tolerance == 0) {
            EXPECT_TRUE(test::ConvertSame(File(c.Source), File(c.Png)));
        }
    }
}

// ImageMagick writes the files pamtotiff cannot: CMYK (turned back to RGB
// as the reference) and unassociated alpha (an ExtraSamples tag).
TEST_F(TiffSource, CmykAndAlphaLoadWithinRounding) {
    if (!test::HaveTools({"convert"})) GTEST_SKIP() << "ImageMagick is not installed";
    ASSERT_TRUE(
        Recipe("convert colour.ppm -colorspace CMYK -compress lzw cmyk.tif &&"
               " convert cmyk.tif -colorspace sRGB cmyk.png &&"
               " convert rgba.png -compress zip alpha.tif"));
    const auto cmyk = LoadAsFrontEndsDo(File("cmyk.tif"));
    EXPECT_TRUE(SamePixels(*cmyk, *LoadAsFrontEndsDo(File("cmyk.png")), 1));
    // Far from the picture would mean the inks were read as RGB.
    EXPECT_TRUE(SamePixels(*cmyk, *LoadAsFrontEndsDo(File("rgb.png")), 3));
    // libtiff multiplies by alpha with rounding; the PNG is blended onto white.
    EXPECT_TRUE(
        SamePixels(*LoadAsFrontEndsDo(File("alpha.tif")), *LoadAsFrontEndsDo(File("rgba.png")), 1));
}

TEST_F(TiffSource, ResolutionTagsGiveTheDensity) {
    struct TCase {
        const char* Options;  // of pamtotiff
        double DpiX, DpiY;
    };
    const TCase cases[] = {
        {"-xresolution 300 -yresolution 150 -resolutionunit inch", 300, 150},
        {"-xresolution 100 -yresolution 100 -resolutionunit centimeter", 254, 254},
        {"-xresolution 300 -yresolution 300 -resolutionunit none", 0, 0},
        {"", 0, 0},
    };
    TConversionOptions keep;
    keep.KeepDpi = true;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Options);
        ASSERT_TRUE(
            Recipe(std::string("pamtotiff -truecolor ") + c.Options + " colour.ppm > dense.tif"));
        const auto source = LoadAsFrontEndsDo(File("dense.tif"), keep);
        EXPECT_NEAR(source->DpiX, c.DpiX, 1e-3);
        EXPECT_NEAR(source->DpiY, c.DpiY, 1e-3);
    }
}

// Orientation 6 shows the stored rows turned a quarter clockwise; netpbm's
// pamflip turns the reference.
TEST_F(TiffSource, OrientationTagTurnsThePageWithAutoOrient) {
    ASSERT_TRUE(
        Recipe("pamtotiff -truecolor -xresolution 300 -yresolution 150 colour.ppm > turned.tif &&"
               " tiffset -s 274 6 turned.tif && pamflip -cw colour.ppm | pnmtopng > cw.png &&"
               " pamtotiff -g4 bits.pbm > g4turned.tif &&"
               " tiffset -s 274 3 g4turned.tif && pamflip -r180 bits.pbm | pnmtopng > r180.png"));
    TConversionOptions orient;
    orient.AutoOrient = true;
    orient.KeepDpi = true;
    const auto turned = LoadAsFrontEndsDo(File("turned.tif"), orient);
    EXPECT_TRUE(SamePixels(*turned, *LoadAsFrontEndsDo(File("cw.png"))));
    // The density turns with the page.
    EXPECT_NEAR(turned->DpiX, 150, 1e-3);
    EXPECT_NEAR(turned->DpiY, 300, 1e-3);
    EXPECT_TRUE(SamePixels(*LoadAsFrontEndsDo(File("g4turned.tif"), orient),
                           *LoadAsFrontEndsDo(File("r180.png"))));
    // Without AutoOrient the rows stay as stored.
    TConversionOptions asStored;
    asStored.KeepDpi = true;
    const auto stored = LoadAsFrontEndsDo(File("turned.tif"), asStored);
    EXPECT_TRUE(SamePixels(*stored, *LoadAsFrontEndsDo(File("rgb.png"))));
    EXPECT_NEAR(stored->DpiX, 300, 1e-3);
}

TEST_F(TiffSource, DamagedDataIsRefusedNotGuessed) {
    // A fax page whose coded lines are overwritten in the middle, and one cut short.
    ASSERT_TRUE(Recipe("pamtotiff -g4 -rowsperstrip 10000 bits.pbm > fax.tif"));
    std::vector<uint8_t> fax = test::ReadFileBytes(File("fax.tif"));
    // The strip starts at 8 (pamtotiff writes it before the directory).
    ASSERT_GT(fax.size(), 40u);
    std::vector<uint8_t> garbled = fax;
    for (size_t i = 12; i < 28; ++i) garbled[i] ^= 0x5A;
    test::WriteFileBytes(File("garbled.tif"), garbled);
    std::vector<uint8_t> cut(fax.begin(), fax.begin() + 10);
    test::WriteFileBytes(File("cut.tif"), cut);
    EXPECT_TRUE(test::RefusedWith(File("garbled.tif"), "TIFF image is not valid: "));
    EXPECT_TRUE(test::RefusedWith(File("cut.tif"), "TIFF image is not valid: "));
}

}  // namespace
}  // namespace clarovex
