#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "gif/gif_image.h"
#include "gif/gif_texts.h"
#include "platform/stream.h"
#include "tests/gif/gif_builder.h"

using namespace clarovex;
using clarovex::test::TGifBuilder;

namespace {

struct TBounds {
    int Left, Top, Width, Height;
    friend bool operator==(const TBounds&, const TBounds&) = default;
};

TBounds BoundsOf(const TGIFSubImage& frame) {
    return {frame.FrameLeft(), frame.FrameTop(), frame.FrameWidth(), frame.FrameHeight()};
}

}  // namespace

// Frames whose right edges lie beyond any 16-bit screen: freeing the image
// used to resize the screen from a destructor, which raised and aborted.
// Reading keeps the frames as the file gives them and caps the screen at the
// largest 16-bit width; freeing a frame leaves the screen as it is.
TEST(GifFrames, FreeingFramesBeyondTheScreenNeverRaises) {
    TGifBuilder b;
    b.Header(1, 1);
    for (int width : {5000, 35000})
        b.Descriptor(65000, 0, width, 1).Raw({0x02, 0x02, 0x44, 0x01, 0x00});
    b.Trailer();
    auto image = std::make_unique<TGIFImage>();
    std::vector<std::string> problems;
    image->OnProblem = [&](TPersistent*, int, const std::string& m) { problems.push_back(m); };
    TBytesStream stream(b.Bytes().data(), b.Bytes().size());
    image->LoadFromStream(stream);
    EXPECT_EQ(stream.Position(), static_cast<int64_t>(b.Bytes().size()));
    EXPECT_TRUE(problems.empty());
    ASSERT_EQ(image->Frames().Count(), 2);
    EXPECT_EQ(BoundsOf(*image->Frames().Frame(0)), (TBounds{65000, 0, 5000, 1}));
    EXPECT_EQ(BoundsOf(*image->Frames().Frame(1)), (TBounds{65000, 0, 35000, 1}));
    EXPECT_EQ(image->Width(), 65535);
    EXPECT_EQ(image->Height(), 1);

    image->Frames().Delete(0);
    ASSERT_EQ(image->Frames().Count(), 1);
    EXPECT_EQ(BoundsOf(*image->Frames().Frame(0)), (TBounds{65000, 0, 35000, 1}));
    EXPECT_EQ(image->Width(), 65535);
    EXPECT_EQ(image->Height(), 1);
    EXPECT_TRUE(problems.empty());
    image.reset();  // a raising destructor would end the test program here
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
            ASSERT_EQ(image.Frames().Count(), 1) << c.width;
            const TGIFSubImage& frame = *image.Frames().Frame(0);
            EXPECT_EQ(BoundsOf(frame), (TBounds{0, 0, c.width, c.height}));
            EXPECT_EQ(image.Width(), c.width);
            EXPECT_EQ(image.Height(), c.height);
            // One decoded pixel (index 0), the rest filled with index 0.
            ASSERT_EQ(frame.DataSize(), c.width * c.height);
            EXPECT_EQ(std::count(frame.PixelData(), frame.PixelData() + frame.DataSize(), 0),
                      c.width * c.height);
        } else {
            try {
                image.LoadFromStream(stream);
                ADD_FAILURE() << c.width << " x " << c.height << " loaded";
            } catch (const EGIFException& e) {
                EXPECT_STREQ(e.what(), "Image data too short for the image dimensions");
            }
            EXPECT_EQ(image.Frames().Count(), 0);
        }
    }
}
