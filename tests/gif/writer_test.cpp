// The stream layout: signature, screen descriptor, tables, frames, trailer.
#include <gtest/gtest.h>

#include <cstring>

#include "gif/gif_extensions.h"
#include "gif_oracle.h"
#include "palette/pack_by_use.h"
#include "tests/support/colors.h"

namespace clarovex {
namespace {

using test::AddRawFrame;
using test::DecodeWithGiflib;
using test::Hex;
using test::SaveToBytes;

// Entry i has the value i * 10 in its three channels, so Greys(20) runs from 0 to 190 and holds no
// white. The first test relies on that gap.
std::vector<TColor> Greys(int n) {
    std::vector<TColor> colors;
    for (int i = 0; i < n; ++i) colors.push_back(test::Rgb(i * 10, i * 10, i * 10));
    return colors;
}

// There is no range check: at + n must not pass the end of b.
std::vector<uint8_t> Slice(const std::vector<uint8_t>& b, size_t at, size_t n) {
    return std::vector<uint8_t>(b.begin() + at, b.begin() + at + n);
}

// The program's output: 300 x 200, 20 colours packed by use with white
// among them, one graphic control extension.
TEST(GifWriting, WorkedExampleOfTheProgramsOutput) {
    // Packed is the last byte of the image descriptor. 0xA4 is 0x80 for a local table, 0x20 for
    // the sort flag and 4 for 2^(4+1) = 32 entries. When white is missing it has to be appended as
    // entry 20, behind the colours sorted by use, so the sort flag goes and 0x84 remains.
    struct Case {
        bool WhitePresent;
        uint8_t Packed;
        uint8_t Key;
    } cases[] = {{true, 0xA4, 0}, {false, 0x84, 20}};
    for (const Case& c : cases) {
        TGIFImage image;
        std::vector<TColor> colors = Greys(20);
        if (c.WhitePresent) colors[0] = clWhite;
        std::vector<uint8_t> pixels(300 * 200);
        // Gives indices from 0 to 19, so no pixel points outside the 20 colours. The 97 breaks up
        // the period of 20: i = 96 gives 16 and i = 97 starts again at 0.
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i % 97 % 20);
        // White the most used colour, so packing keeps it at index 0.
        for (size_t i = 0; i < pixels.size(); i += 2) pixels[i] = 0;
        TGIFSubImage& frame = AddRawFrame(image, 300, 200, colors, pixels);
        // Packing comes before the key colour is set, because the key index expected below refers
        // to the packed order.
        PackByUse(frame.LocalColorTable());
        auto control = std::make_unique<TGIFGraphicControlExtension>(&frame);
        control->SetUseTransparency(true);
        control->SetKeyColor(clWhite);
        frame.ExtensionBlocks().Add(std::move(control));

        const auto bytes = SaveToBytes(image);
        // Width 300 is 0x012C and height 200 is 0x00C8, both low byte first. In 0x44 the top bit
        // is clear, so no global table follows and the next block starts at byte 13.
        EXPECT_EQ(Hex(Slice(bytes, 0, 13)), "47 49 46 38 39 61 2C 01 C8 00 44 00 00");
        // The control block takes 8 bytes: introducer, label, length 4, the transparency flag, two
        // bytes of delay, the key index and a terminator.
        EXPECT_EQ(Slice(bytes, 13, 8),
                  (std::vector<uint8_t>{0x21, 0xF9, 0x04, 0x01, 0x00, 0x00, c.Key, 0x00}));
        // 13 + 8 = 21 is where the image descriptor starts, and its ten bytes put the local table
        // at 31.
        EXPECT_EQ(Slice(bytes, 21, 10),
                  (std::vector<uint8_t>{0x2C, 0, 0, 0, 0, 0x2C, 0x01, 0xC8, 0x00, c.Packed}));
        // 20 or 21 colours, then black up to 32.
        const size_t colorsWritten = c.WhitePresent ? 20 : 21;
        // The table fills 32 * 3 = 96 bytes. With 20 colours the bytes from 60 to 95 are padding,
        // with 21 those from 63.
        for (size_t i = colorsWritten * 3; i < 96; ++i) EXPECT_EQ(bytes[31 + i], 0) << i;
        // 31 + 96 = 127 holds the minimum LZW code size, 5 bits for 32 entries.
        EXPECT_EQ(bytes[127], 0x05);
        // Sub-blocks of 255 bytes, the last shorter, then 00 and 3B.
        size_t at = 128;
        std::vector<int> sizes;
        // Steps from one length byte to the next and stops at the zero terminator, so at + 1 is
        // the trailer and at + 2 the end of the stream.
        while (bytes[at] != 0) {
            sizes.push_back(bytes[at]);
            at += 1 + bytes[at];
        }
        ASSERT_GE(sizes.size(), 2u);
        for (size_t i = 0; i + 1 < sizes.size(); ++i) EXPECT_EQ(sizes[i], 255);
        EXPECT_LT(sizes.back(), 256);
        EXPECT_EQ(at + 2, bytes.size());
        EXPECT_EQ(bytes.back(), 0x3B);

        const auto decoded = DecodeWithGiflib(bytes);
        ASSERT_TRUE(decoded.Ok) << decoded.Error;
        // Compared with the frame's own pixels and not with the local vector, since packing may
        // renumber the indices.
        EXPECT_TRUE(decoded.Frames[0].Indices ==
                    std::vector<uint8_t>(frame.PixelData(), frame.PixelData() + frame.DataSize()));
        ASSERT_EQ(decoded.Frames[0].Extensions.size(), 1u);
        EXPECT_EQ(decoded.Frames[0].Extensions[0].Function, 0xF9);
    }
}

// Bits 4 to 6 of the packed byte follow the largest table in the image, and bits 0 to 2 the global
// table if there is one. For global 4 and local 20 that is 0x80 + (4 << 4) + 1 = 0xC1. Without a
// global table both fields come from the largest local one, which gives 0x44.
TEST(GifWriting, ScreenDescriptorPackedByte) {
    struct Case {
        const char* Name;
        int Global;
        std::vector<int> Locals;
        uint8_t Packed;
        size_t GlobalEntriesWritten;
    } cases[] = {
        {"two frames of 4 and 20 colours", 0, {4, 20}, 0x44, 0},
        {"global 4, local 20", 4, {20}, 0xC1, 4},
        {"global 2 only", 2, {0}, 0x80, 2},
        {"global 256 only", 256, {0}, 0xF7, 256},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TGIFImage image;
        for (TColor color : Greys(c.Global)) image.GlobalColorTable().AppendColor(color);
        // A count of 0 leaves the frame without a local table, so its indices 0 and 1 refer to the
        // global one.
        for (int n : c.Locals) AddRawFrame(image, 2, 2, Greys(n), {0, 1, 1, 0});
        const auto bytes = SaveToBytes(image);
        EXPECT_EQ(bytes[10], c.Packed);
        // Image descriptor starts right after the global table.
        EXPECT_EQ(bytes[13 + 3 * c.GlobalEntriesWritten], 0x2C);
        const auto decoded = DecodeWithGiflib(bytes);
        ASSERT_TRUE(decoded.Ok) << decoded.Error;
        EXPECT_EQ(decoded.GlobalTable.size(), c.GlobalEntriesWritten);
    }
}

// A size field s stands for 2^(s+1) entries. 20 colours need s = 4 and 32 entries, 129 already
// need 256, and a single colour still takes the minimum of two.
TEST(GifWriting, TablesArePaddedToAPowerOfTwo) {
    struct Case {
        int Colors;
        size_t Written;
        uint8_t SizeField;
    } cases[] = {{1, 2, 0},   {2, 2, 0},     {3, 4, 1},     {5, 8, 2},
                 {20, 32, 4}, {129, 256, 7}, {216, 256, 7}, {256, 256, 7}};
    for (const Case& c : cases) {
        TGIFImage image;
        AddRawFrame(image, 1, 1, Greys(c.Colors), {0});
        const auto bytes = SaveToBytes(image);
        // With no global table and no extension the descriptor starts at 13, so its packed byte is
        // at 13 + 9 = 22.
        EXPECT_EQ(bytes[22] & 0x07, c.SizeField) << c.Colors;
        const auto decoded = DecodeWithGiflib(bytes);
        ASSERT_TRUE(decoded.Ok) << decoded.Error;
        EXPECT_EQ(decoded.Frames[0].LocalTable.size(), c.Written) << c.Colors;
        for (size_t i = c.Colors; i < c.Written; ++i)
            EXPECT_EQ(decoded.Frames[0].LocalTable[i], (test::DecodedColor{0, 0, 0}));
    }
}

// The refusal has to come before the first byte is written, hence the check of the stream size
// after the exception.
TEST(GifWriting, ImageWithoutFramesWritesNothing) {
    TGIFImage image;
    TMemoryStream stream;
    try {
        image.SaveToStream(stream);
        FAIL() << "no error";
    } catch (const EGIFException& e) {
        EXPECT_STREQ(e.what(), "Unsupported GIF version");
    }
    EXPECT_EQ(stream.Size(), 0);
}

// The version is worked out anew at each save: the same image changes from 87a to 89a once a frame
// holds an extension.
TEST(GifWriting, VersionFollowsTheFrames) {
    TGIFImage image;
    TGIFSubImage& frame = AddRawFrame(image, 1, 1, Greys(2), {0});
    const auto plain = SaveToBytes(image);
    EXPECT_EQ(std::string(plain.begin(), plain.begin() + 6), "GIF87a");
    frame.ExtensionBlocks().Add(std::make_unique<TGIFCommentExtension>(&frame));
    const auto bytes = SaveToBytes(image);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 6), "GIF89a");
}

TEST(GifWriting, BlankFrameWritesOnlyItsExtensions) {
    TGIFImage image;
    AddRawFrame(image, 2, 1, Greys(2), {1, 0});
    auto blank = std::make_unique<TGIFSubImage>(&image);
    auto comment = std::make_unique<TGIFCommentExtension>(blank.get());
    comment->CommentLines() = {"ab"};
    blank->ExtensionBlocks().Add(std::move(comment));
    image.AddFrame(std::move(blank));
    const auto bytes = SaveToBytes(image);
    // Seven bytes cover the comment block (21 FE, length 2, "ab", terminator) and the trailer.
    // Nothing stands between them, so the blank frame wrote no image descriptor.
    const std::vector<uint8_t> tail(bytes.end() - 7, bytes.end());
    EXPECT_EQ(Hex(tail), "21 FE 02 61 62 00 3B");
}

TEST(GifWriting, LocalTableClearsTheInterlaceBit) {
    TGIFImage image;
    std::vector<uint8_t> pixels = {0, 1, 1, 0, 1, 1, 0, 0};
    TGIFSubImage& frame = AddRawFrame(image, 2, 4, Greys(2), pixels);
    frame.SetInterlaced(true);
    // Index 9 counts the 2C separator as byte 0, which makes it the packed byte.
    frame.Descriptor()[9] |= 0x18;  // reserved bits are dropped as well with a table
    const auto bytes = SaveToBytes(image);
    EXPECT_EQ(bytes[22], 0x80);
    const auto decoded = DecodeWithGiflib(bytes);
    ASSERT_TRUE(decoded.Ok);
    EXPECT_FALSE(decoded.Frames[0].Interlaced);
    EXPECT_TRUE(decoded.Frames[0].Indices == pixels);
}

// The packed bytes are computed for the stream only: the model keeps the
// bytes it holds, so a later save starts from them and not from the last one.
TEST(GifWriting, WritingLeavesTheModelAsItWas) {
    TGIFImage image;
    for (TColor color : Greys(4)) image.GlobalColorTable().AppendColor(color);
    std::vector<uint8_t> pixels = {0, 1, 1, 0, 1, 1, 0, 0};
    TGIFSubImage& frame = AddRawFrame(image, 2, 4, Greys(2), pixels);
    frame.SetInterlaced(true);
    image.ScreenHeader().SetPacked(0x00);  // stale: the table is not described
    const auto header = image.ScreenHeader().Descriptor();
    const auto descriptor = frame.Descriptor();

    const auto first = SaveToBytes(image);
    EXPECT_EQ(image.ScreenHeader().Descriptor(), header);
    EXPECT_EQ(frame.Descriptor(), descriptor);
    EXPECT_TRUE(frame.IsInterlaced());
    // A second save must give the same bytes, which fails if the first one stores a computed flag
    // back into the model.
    EXPECT_EQ(SaveToBytes(image), first);
    const auto local = DecodeWithGiflib(first);
    ASSERT_TRUE(local.Ok) << local.Error;
    EXPECT_EQ(local.GlobalTable.size(), 4u);
    EXPECT_FALSE(local.Frames[0].Interlaced);
    EXPECT_EQ(local.Frames[0].Indices, pixels);

    // Without its table the frame is written with the interlace bit it holds.
    frame.LocalColorTable().ClearTable();
    const auto global = DecodeWithGiflib(SaveToBytes(image));
    ASSERT_TRUE(global.Ok) << global.Error;
    EXPECT_TRUE(global.Frames[0].Interlaced);
    EXPECT_TRUE(global.Frames[0].LocalTable.empty());
    EXPECT_EQ(global.Frames[0].Indices, pixels);

    // An item is written through a const reference.
    const TGIFSubImage& written = frame;
    TMemoryStream stream;
    written.SaveToStream(stream);
    EXPECT_GT(stream.Size(), 10);
}

TEST(GifWriting, FramesKeepTheirPositions) {
    TGIFImage image;
    TGIFSubImage& a = AddRawFrame(image, 3, 2, Greys(2), {0, 1, 0, 1, 0, 1});
    TGIFSubImage& b = AddRawFrame(image, 2, 2, Greys(4), {3, 2, 1, 0});
    b.SetFrameBounds(5, 7, 2, 2);
    // The pixels are put in again after the bounds change, so the test does not depend on what
    // SetFrameBounds does with the buffer.
    std::memcpy(b.PixelData(), std::vector<uint8_t>{3, 2, 1, 0}.data(), 4);
    (void)a;
    const auto decoded = DecodeWithGiflib(SaveToBytes(image));
    ASSERT_TRUE(decoded.Ok);
    // The screen grows to hold the second frame: 5 + 2 = 7 wide and 7 + 2 = 9 high.
    EXPECT_EQ(decoded.ScreenWidth, 7);
    EXPECT_EQ(decoded.ScreenHeight, 9);
    ASSERT_EQ(decoded.Frames.size(), 2u);
    EXPECT_EQ(decoded.Frames[1].Left, 5);
    EXPECT_EQ(decoded.Frames[1].Top, 7);
    EXPECT_EQ(decoded.Frames[1].Indices, (std::vector<uint8_t>{3, 2, 1, 0}));
}

TEST(GifWriting, ProgressReportsSavingFromStartToEnd) {
    TGIFImage image;
    AddRawFrame(image, 1, 1, Greys(2), {0});
    AddRawFrame(image, 1, 1, Greys(2), {0});
    AddRawFrame(image, 1, 1, Greys(2), {0});
    std::vector<std::pair<TProgressStage, int>> seen;
    image.OnProgress = [&](TPersistent*, TProgressStage stage, int percent, const std::string& m) {
        EXPECT_EQ(m, "Saving...");
        seen.emplace_back(stage, percent);
    };
    SaveToBytes(image);
    using S = TProgressStage;
    // Progress is the rounded share of frames written: 1 of 3 gives 33, 2 of 3 gives 67.
    EXPECT_EQ(seen, (std::vector<std::pair<S, int>>{{S::psStarting, 0},
                                                    {S::psRunning, 33},
                                                    {S::psRunning, 67},
                                                    {S::psRunning, 100},
                                                    {S::psEnding, 100}}));
    // A failure still ends the report, with 0.
    image.Frames().Frame(0)->PixelData()[0] = 9;
    seen.clear();
    TMemoryStream stream;
    EXPECT_THROW(image.SaveToStream(stream), EGIFException);
    EXPECT_EQ(seen.back(), (std::pair<S, int>{S::psEnding, 0}));
}

}  // namespace
}  // namespace clarovex
