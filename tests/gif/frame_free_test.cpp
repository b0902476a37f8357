#include <gtest/gtest.h>

#include "gif/gif_image.h"
#include "platform/stream.h"
#include "tests/gif/gif_builder.h"

using namespace clarovex;
using clarovex::testing::TGifBuilder;

// Frames whose right edges lie beyond any 16-bit screen: freeing the image
// used to resize the screen from a destructor, which raised and aborted.
TEST(GifFrames, FreeingFramesBeyondTheScreenNeverRaises) {
    TGifBuilder b;
    b.Header(1, 1);
    for (int width : {5000, 35000}) b.Descriptor(65000, 0, width, 1).Raw({0x02, 0x02, 0x44, 0x01, 0x00});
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
