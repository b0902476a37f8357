// WebP sources made by cwebp from a PNG: lossless files load into the
// working bitmap of the PNG itself, lossy ones into that of dwebp's own
// decoding (the codec's error is the codec's), alpha drawn onto white alike;
// an animation and damaged data are refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/core/pipeline.h"
#include "platform/exceptions.h"
#include "tests/app/source_recipes.h"
#include "tests/support/test_files.h"

namespace clarovex {
namespace {

using test::LoadAsFrontEndsDo;
using test::SamePixels;

class WebpSource : public test::TRecipeTest {
protected:
    void SetUp() override {
        if (!test::HaveTools({"cwebp", "dwebp", "img2webp"}))
            GTEST_SKIP() << "libwebp's tools are not installed";
        test::WritePicturePng(File("rgb.png"), 29, 17, false);
        test::WritePicturePng(File("rgba.png"), 29, 17, true);
    }
};

TEST_F(WebpSource, LosslessAndLossyLoadAsTheirReference) {
    ASSERT_TRUE(Recipe(
        "cwebp -lossless rgb.png -o lossless.webp && cwebp -lossless rgba.png -o alpha.webp &&"
        " cwebp -q 80 rgb.png -o lossy.webp && dwebp lossy.webp -o lossy.png &&"
        " cwebp -q 60 -alpha_q 50 rgba.png -o lossyalpha.webp &&"
        " dwebp lossyalpha.webp -o lossyalpha.png"));
    struct TCase {
        const char* Source;
        const char* Png;
    };
    const TCase cases[] = {
        {"lossless.webp", "rgb.png"},
        // Colour under alpha 0 may be changed by cwebp; onto white it is white.
        {"alpha.webp", "rgba.png"},
        {"lossy.webp", "lossy.png"},
        {"lossyalpha.webp", "lossyalpha.png"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Source);
        const auto source = LoadAsFrontEndsDo(File(c.Source));
        EXPECT_TRUE(SamePixels(*source, *LoadAsFrontEndsDo(File(c.Png))));
        EXPECT_TRUE(source->Warnings.empty());
        EXPECT_TRUE(test::ConvertSame(File(c.Source), File(c.Png)));
    }
    // The lossy file is near the picture, not equal to it.
    const auto lossy = LoadAsFrontEndsDo(File("lossy.webp"));
    const auto picture = LoadAsFrontEndsDo(File("rgb.png"));
    EXPECT_FALSE(SamePixels(*lossy, *picture));
    EXPECT_EQ(lossy->Bitmap.Width(), 29);
}

TEST_F(WebpSource, AnimationsAndDamagedDataAreRefused) {
    ASSERT_TRUE(
        Recipe("cwebp -lossless rgb.png -o whole.webp &&"
               " img2webp -lossless rgb.png rgba.png -o animation.webp"));
    std::vector<uint8_t> whole = test::ReadFileBytes(File("whole.webp"));
    ASSERT_GT(whole.size(), 60u);
    test::WriteFileBytes(File("cut.webp"), {whole.begin(), whole.begin() + 40});
    std::vector<uint8_t> garbled = whole;
    for (size_t i = 30; i < garbled.size(); ++i) garbled[i] ^= 0xA5;
    test::WriteFileBytes(File("garbled.webp"), garbled);
    EXPECT_TRUE(test::RefusedWith(File("animation.webp"),
                                  "WebP image is not valid: an animation is not a source"));
    EXPECT_TRUE(test::RefusedWith(File("cut.webp"), "WebP image is not valid: "));
    EXPECT_TRUE(test::RefusedWith(File("garbled.webp"), "WebP image is not valid: "));
}

}  // namespace
}  // namespace clarovex
