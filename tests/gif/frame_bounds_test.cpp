#include <gtest/gtest.h>

#include "gif/gif_image.h"
#include "gif/gif_texts.h"
#include "platform/stream.h"
#include "tests/gif/gif_builder.h"

using namespace clarovex;
using clarovex::testing::TGifBuilder;

// Frames whose right edges lie beyond any 16-bit screen: freeing the image
// used to resize the screen from a destructor, which raised and aborted.
TEST(GifFrames, FreeingFramesBeyondTheScreenNeverRaises) {
    TGifBuilder b;
    b.Header(1, 1);
    for (int width : {5000, 35000})
        b.Descriptor(65000, 0, width, 1).Raw({0x02, 0x02, 0x44, 0x01, 0x00});
    b.Trailer();
    auto image = std::make_unique<TGIFImage>();
    TBytesStream stream(b.Bytes().data(), b.Bytes().size());
    try {
        image->LoadFromStream(stream);
    } catch (const Exception&) {
        // Refusing the file is fine too; what matters is the clean free below.
    }
    EXPECT_NO_FATAL_FAILURE(image.reset());
    EXPECT_EQ(image, nullptr);
}

// A frame may claim only as many pixels as its data could decode to; small
// damaged frames stay readable, their missing pixels filled.
TEST(GifFrames, FrameSizeIsBoundedByItsData) {
    struct Case {
        int width, height;
        bool loads;
    } cases[] = {{4000, 4000, false}, {16000, 16000, false}, {200, 200, true}, {1, 1, true}};
    for (const Case& c : cases) {
        TGifBuilder b;
        b.Header(c.width, c.height);
        b.Descriptor(0, 0, c.width, c.height).Raw({0x02, 0x02, 0x44, 0x01, 0x00}).Trailer();
        TGIFImage image;
        TBytesStream stream(b.Bytes().data(), b.Bytes().size());
        if (c.loads) {
            EXPECT_NO_THROW(image.LoadFromStream(stream)) << c.width;
            EXPECT_EQ(image.Frames().Count(), 1) << c.width;
        } else {
            try {
                image.LoadFromStream(stream);
                ADD_FAILURE() << c.width << " x " << c.height << " loaded";
            } catch (const GIFException& e) {
                EXPECT_STREQ(e.what(), "Image data too short for the image dimensions");
            }
        }
    }
}
