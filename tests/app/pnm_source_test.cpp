// PNM and PAM sources made by netpbm's own converters from a PNG: each form
// loads into the working bitmap the PNG of the same picture gives, and
// converts to the same bytes.
#include <gtest/gtest.h>

#include <string>

#include "app/core/pipeline.h"
#include "tests/app/source_recipes.h"
#include "tests/support/test_files.h"

namespace clarovex {
namespace {

using test::LoadAsFrontEndsDo;
using test::SamePixels;

// Every reference PNG comes from the same netpbm intermediate as its source, so a difference
// points to the reading of the format and not to netpbm's grey, threshold or depth conversion.
TEST(PnmSource, NetpbmFilesLoadAsThePngOfTheSamePicture) {
    if (!test::HaveTools(
            {"pngtopam", "pnmtopng", "pnmtoplainpnm", "ppmtopgm", "pgmtopbm", "pamdepth"}))
        GTEST_SKIP() << "netpbm is not installed";
    test::TTempDir dir;
    // A width of 29 is no multiple of eight: a raw PBM row takes four bytes with three padding
    // bits, which must not show up as pixels.
    test::WritePicturePng(dir.File("rgb.png"), 29, 17, false);
    test::WritePicturePng(dir.File("rgba.png"), 29, 17, true);
    // The steps are chained with && because later ones read earlier files, and a failed step ends
    // the test here. Depth 65535 gives two-byte samples, 200 becoming 51400.
    ASSERT_TRUE(test::RunRecipe(
        dir.Path(),
        "pngtopam rgb.png > colour.ppm && pnmtoplainpnm colour.ppm > plain.ppm &&"
        " ppmtopgm colour.ppm > grey.pgm && pnmtopng grey.pgm > grey.png &&"
        " pnmtoplainpnm grey.pgm > plain.pgm &&"
        " pgmtopbm -threshold grey.pgm > bits.pbm && pnmtopng bits.pbm > bits.png &&"
        " pnmtoplainpnm bits.pbm > plain.pbm &&"
        " pamdepth 65535 colour.ppm > deep.ppm && pnmtopng deep.ppm > deep.png &&"
        " pamdepth 65535 grey.pgm > deep.pgm && pnmtopng deep.pgm > deepgrey.png &&"
        " cp colour.ppm colour.pnm && pngtopam -alphapam rgba.png > alpha.pam"));
    struct TCase {
        const char* Source;
        const char* Png;  // the same picture as PNG
    };
    // Plain and raw forms share one PNG, and colour.pnm holds the bytes of colour.ppm under the
    // general extension.
    const TCase cases[] = {
        {"colour.ppm", "rgb.png"}, {"plain.ppm", "rgb.png"},  {"colour.pnm", "rgb.png"},
        {"grey.pgm", "grey.png"},  {"plain.pgm", "grey.png"}, {"bits.pbm", "bits.png"},
        {"plain.pbm", "bits.png"}, {"deep.ppm", "deep.png"},  {"deep.pgm", "deepgrey.png"},
        {"alpha.pam", "rgba.png"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Source);
        const auto source = LoadAsFrontEndsDo(dir.File(c.Source));
        EXPECT_TRUE(SamePixels(*source, *LoadAsFrontEndsDo(dir.File(c.Png))));
        EXPECT_TRUE(source->Warnings.empty());
        // PNM and PAM headers have no field for density, so it stays 0.
        EXPECT_EQ(source->DpiX, 0);
        EXPECT_TRUE(test::ConvertSame(dir.File(c.Source), dir.File(c.Png)));
    }
}

}  // namespace
}  // namespace clarovex
