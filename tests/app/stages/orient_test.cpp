// Orientation: the eight EXIF orientations on a small asymmetric image,
// and the JPEG path that reads them (both byte orders, the density turned
// with the pixels, nothing done without AutoOrient).
#include "app/core/stages/orient.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/core/pipeline.h"
#include "tests/app/fit_support.h"
#include "tests/app/image_files.h"
#include "tests/support/test_files.h"

namespace clarovex {
namespace {

using test::MakeImage;
using test::PixelOf;

// Pixel k of the 3 x 2 source   a b c   has colour RGB(k, 0, 0).
//                               d e f
std::vector<std::string> Rows(const TWorkingImage& image) {
    std::vector<std::string> rows;
    for (int y = 0; y < image.Bitmap.Height(); ++y) {
        std::string row;
        for (int x = 0; x < image.Bitmap.Width(); ++x)
            row += static_cast<char>('a' + GetRValue(PixelOf(image, x, y)));
        rows.push_back(row);
    }
    return rows;
}

TEST(ApplyOrientation, EightOrientations) {
    const std::vector<std::string> expected[9] = {
        {},
        {"abc", "def"},      // 1 as stored
        {"cba", "fed"},      // 2 mirrored left to right
        {"fed", "cba"},      // 3 turned half round
        {"def", "abc"},      // 4 mirrored top to bottom
        {"ad", "be", "cf"},  // 5 mirrored along the main diagonal
        {"da", "eb", "fc"},  // 6 turned a quarter clockwise
        {"fc", "eb", "da"},  // 7 mirrored along the other diagonal
        {"cf", "be", "ad"},  // 8 turned a quarter anticlockwise
    };
    for (int orientation = 0; orientation <= 9; ++orientation) {
        SCOPED_TRACE(orientation);
        TWorkingImage image;
        MakeImage(image, 3, 2, [](int x, int y, uint8_t* p) {
            p[0] = p[1] = 0;
            p[2] = uint8_t(3 * y + x);
        });
        ApplyOrientation(image.Bitmap, orientation);
        const bool known = orientation >= 1 && orientation <= 8;
        EXPECT_EQ(Rows(image), known ? expected[orientation] : expected[1]);
        EXPECT_EQ(OrientationSwapsSides(orientation), orientation >= 5 && orientation <= 8);
    }
}

TEST(LoadSource, AutoOrientTurnsJpegPixelsAndDensity) {
    // Big flat blocks survive JPEG coding closely enough to tell apart.
    test::TImageRGB page{48, 32, {}};
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 48; ++x)
            page.Pixels.push_back(RGB(x < 16 ? 250 : x < 32 ? 128 : 0, y < 16 ? 0 : 240, 60));
    const TSourceFormat& jpeg = *FindSourceFormat(".JPG", TLoadMode::lmBatch);
    test::TTempDir dir;
    for (bool bigEndian : {false, true}) {
        for (int orientation = 1; orientation <= 8; ++orientation) {
            SCOPED_TRACE(testing::Message() << orientation << (bigEndian ? " MM" : " II"));
            test::TJpegMarkers markers;
            markers.DensityUnit = 1, markers.XDensity = 100, markers.YDensity = 200;
            markers.App1 = test::ExifBlock({bigEndian, orientation});
            const std::string file = dir.File("page.jpg");
            test::WriteFileBytes(file, test::EncodeJpeg(page, 95, false, markers));

            TConversionOptions upright;
            upright.AutoOrient = true;
            TWorkingImage stored, turned;
            LoadSource(file, jpeg, stored);
            LoadSource(file, jpeg, upright, turned);
            EXPECT_TRUE(turned.Warnings.empty());
            EXPECT_EQ(stored.Bitmap.Width(), 48);  // without AutoOrient as stored
            EXPECT_EQ(stored.DpiX, 100);
            ApplyOrientation(stored.Bitmap, orientation);
            ASSERT_EQ(turned.Bitmap.Width(), stored.Bitmap.Width());
            ASSERT_EQ(turned.Bitmap.Height(), stored.Bitmap.Height());
            for (int y = 0; y < turned.Bitmap.Height(); ++y)
                for (int x = 0; x < turned.Bitmap.Width(); ++x)
                    ASSERT_EQ(PixelOf(turned, x, y), PixelOf(stored, x, y)) << x << "," << y;
            const bool swapped = orientation >= 5;
            EXPECT_EQ(turned.DpiX, swapped ? 200 : 100);
            EXPECT_EQ(turned.DpiY, swapped ? 100 : 200);
        }
    }
}

}  // namespace
}  // namespace clarovex
