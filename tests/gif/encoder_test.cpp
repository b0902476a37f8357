// Image data coding: exact bytes for the small cases, and giflib as the
// independent decoder for everything else.
#include <gtest/gtest.h>

#include "gif/gif_encoder.h"
#include "gif/gif_extensions.h"
#include "gif_oracle.h"
#include "tests/support/colors.h"

namespace clarovex {
namespace {

using test::AddRawFrame;
using test::DecodeWithGiflib;
using test::Hex;
using test::SaveToBytes;

// Takes width before height, while EncodeFrame wants height before width; the swap happens in this
// one call. An empty vector is passed as a null pointer, which the empty-frame test pairs with a
// size of 0 by 0.
std::vector<uint8_t> EncodeBytes(TGIFEncoderKind kind, int bits, int limit,
                                 const std::vector<uint8_t>& pixels, int width, int height,
                                 bool interlaced = false) {
    TMemoryStream stream;
    auto encoder = CreateEncoder(kind);
    encoder->EncodeFrame(stream, bits, limit, pixels.empty() ? nullptr : pixels.data(), interlaced,
                         height, width);
    return stream.Bytes();
}

// Unpacks the codes of image data (minimum code size byte, sub-blocks) with
// the standard width rule of a decoder, to look at widths and positions.
struct CodeTrace {
    // Codes and Widths run in parallel: Widths[i] is the number of bits Codes[i] was read with.
    // Clear and end codes are recorded too, so the first data code normally sits at index 1.
    std::vector<int> Codes;
    std::vector<int> Widths;
};
// Needs well-formed data: a size byte, then sub-blocks whose lengths stay inside the vector.
// Reading stops after the end code, or once fewer bits are left than one code needs, so callers
// check Codes.back() to know that the end code was reached.
CodeTrace TraceCodes(const std::vector<uint8_t>& data) {
    CodeTrace trace;
    const int root = data[0];
    std::vector<uint8_t> payload;
    size_t at = 1;
    while (at < data.size() && data[at] != 0) {
        // Sub-block borders can fall in the middle of a code, so the payloads are joined before
        // any bits are read.
        payload.insert(payload.end(), data.begin() + at + 1, data.begin() + at + 1 + data[at]);
        at += 1 + data[at];
    }
    const int clear = 1 << root, end = clear + 1;
    // Codes start one bit wider than the root so that clear and end fit. Root 2 gives clear 4, end
    // 5, 3-bit codes and 6 as the first free entry.
    int width = root + 1, next = clear + 2, bitPos = 0;
    bool first = true;
    while (bitPos + width <= static_cast<int>(payload.size()) * 8) {
        int code = 0;
        // Bits are packed low end first: a code that crosses a byte border continues in the lowest
        // bits of the next byte.
        for (int b = 0; b < width; ++b, ++bitPos)
            code |= ((payload[bitPos >> 3] >> (bitPos & 7)) & 1) << b;
        trace.Codes.push_back(code);
        trace.Widths.push_back(width);
        if (code == end) break;
        if (code == clear) {
            width = root + 1;
            next = clear + 2;
            first = true;
            continue;
        }
        // The first code after a clear has no predecessor to extend, so it adds no entry; each
        // later one adds one until 4096 is reached. The width grows once the next free entry no
        // longer fits. With root 2, next starts at 6, the second data code makes it 7 and the
        // third 8, so the fourth is read at 4 bits.
        if (!first && next < 4096) {
            ++next;
            if (next == (1 << width) && width < 12) ++width;
        }
        first = false;
    }
    return trace;
}

// Root 2 means 3-bit codes: clear 4, pixel 0, end 5. Packed low bits first that is 4 + (0 << 3) +
// (5 << 6) = 0x144, stored as 44 01 in a sub-block of two bytes.
TEST(LZWEncoder, OnePixelFrameIsClearPixelEnd) {
    EXPECT_EQ(Hex(EncodeBytes(ekLZW, 1, 2, {0}, 1, 1)), "02 02 44 01 00");
}

TEST(LZWEncoder, RootBitsAreAtLeastTwo) {
    struct Case {
        int Bits, Limit;
        int Root;
    } cases[] = {{0, 1, 2}, {1, 2, 2}, {2, 4, 2}, {3, 8, 3}, {5, 20, 5}, {8, 256, 8}};
    for (const Case& c : cases) {
        // Index 0 is below every limit in the table, even 1, so no case trips the colour check.
        const auto bytes = EncodeBytes(ekLZW, c.Bits, c.Limit, {0, 0, 0, 0}, 2, 2);
        EXPECT_EQ(bytes[0], c.Root) << "bits " << c.Bits;
        const CodeTrace trace = TraceCodes(bytes);
        EXPECT_EQ(trace.Codes.front(), 1 << c.Root);
        EXPECT_EQ(trace.Widths.front(), c.Root + 1);
        EXPECT_EQ(trace.Codes.back(), (1 << c.Root) + 1);
    }
}

TEST(LZWEncoder, EmptyFrameIsOnlyTheEndCode) {
    // Minimum code size 2, one sub-block with code 5 at 3 bits, terminator.
    EXPECT_EQ(Hex(EncodeBytes(ekLZW, 1, 2, {}, 0, 0)), "02 01 05 00");
    // Both encoders go straight to the end code here, without a clear code before it.
    EXPECT_EQ(Hex(EncodeBytes(ekRLE, 1, 2, {}, 0, 0)), "02 01 05 00");
}

// The limit is 3 while two bits could hold a 3, so the check has to compare with the limit and not
// with the code size. The bad index comes once as the first pixel and once as the last, because an
// encoder may load its first pixel apart from its main loop.
TEST(LZWEncoder, PixelAtTheColorLimitIsRefused) {
    for (TGIFEncoderKind kind : {ekLZW, ekRLE}) {
        for (const std::vector<uint8_t>& pixels :
             {std::vector<uint8_t>{3, 0, 0, 0}, std::vector<uint8_t>{0, 1, 2, 3}}) {
            try {
                EncodeBytes(kind, 2, 3, pixels, 2, 2);
                FAIL() << "no error";
            } catch (const EGIFException& e) {
                EXPECT_STREQ(e.what(), "Color not in color table");
            }
        }
    }
}

TEST(LZWEncoder, FullDictionaryClearsAtCode4095) {
    // 100000 pseudo-random indices over 256 colours fill the dictionary.
    test::Lcg random(7);
    std::vector<uint8_t> pixels(100000);
    for (auto& p : pixels) p = static_cast<uint8_t>(random.Next());
    const auto bytes = EncodeBytes(ekLZW, 8, 256, pixels, 1000, 100);
    const CodeTrace trace = TraceCodes(bytes);
    // Ending in the end code shows that the tracer's width rule stayed in step with the encoder
    // over the whole stream; one wrong width would garble the codes after it.
    ASSERT_EQ(trace.Codes.back(), 257);
    // Clears after the first: each at 12 bits, the code before it at 12 bits,
    // and the code after it back at 9 bits.
    int clears = 0;
    // Starts at 1 to skip the opening clear, which is read at 9 bits, and stops one short of the
    // end so that Widths[i + 1] exists.
    for (size_t i = 1; i + 1 < trace.Codes.size(); ++i) {
        if (trace.Codes[i] != 256) continue;
        ++clears;
        EXPECT_EQ(trace.Widths[i], 12);
        EXPECT_EQ(trace.Widths[i - 1], 12);
        EXPECT_EQ(trace.Widths[i + 1], 9);
    }
    EXPECT_GE(clears, 2);
    // 4095 - 258 codes are assigned between clears: the first clear follows
    // exactly 3838 data codes (the first one assigns nothing).
    size_t firstClear = 1;
    while (trace.Codes[firstClear] != 256) ++firstClear;
    // Index 0 is the opening clear, so firstClear - 1 counts the data codes before the next one.
    // Of those 3838, all but the first assign an entry: 258 to 4094, which leaves 4095 unassigned.
    EXPECT_EQ(firstClear - 1, 4095u - 258u + 1u);
}

// Every combination decodes with giflib to the frame's indices and table.
TEST(GifRoundTrip, GiflibDecodesWhatWeWrite) {
    struct Case {
        const char* Name;
        int Colors, Width, Height;
        int Pattern;  // 0 random, 1 runs, 2 constant
    } cases[] = {
        {"2 colours random", 2, 37, 23, 0},
        {"2 colours runs", 2, 64, 64, 1},
        {"3 colours", 3, 17, 9, 0},
        {"16 colours runs", 16, 100, 40, 1},
        {"20 colours", 20, 300, 200, 0},
        {"128 colours", 128, 50, 50, 0},
        {"256 colours random", 256, 400, 300, 0},
        {"256 colours runs", 256, 333, 77, 1},
        {"constant", 5, 640, 480, 2},
        {"one row", 7, 1000, 1, 0},
        {"one column", 7, 1, 1000, 1},
        {"1x1", 2, 1, 1, 2},
    };
    for (TGIFEncoderKind kind : {ekLZW, ekRLE}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.Name) + (kind == ekRLE ? " RLE" : " LZW"));
            // The generator is rebuilt for each case from its own numbers, so both encoders get
            // the same pixels and a failure can be repeated.
            test::Lcg random(c.Colors * 31 + c.Width);
            std::vector<uint8_t> pixels(static_cast<size_t>(c.Width) * c.Height);
            uint8_t run = 0;
            for (size_t i = 0; i < pixels.size(); ++i) {
                if (c.Pattern == 0) pixels[i] = static_cast<uint8_t>(random.Next() % c.Colors);
                if (c.Pattern == 1) {
                    // The colour is redrawn only when the number is a multiple of 23; otherwise
                    // the last one goes on, which makes runs of uneven length.
                    if (random.Next() % 23 == 0)
                        run = static_cast<uint8_t>(random.Next() % c.Colors);
                    pixels[i] = run;
                }
                // The highest index in the table, which is the last value the colour limit lets
                // through.
                if (c.Pattern == 2) pixels[i] = static_cast<uint8_t>(c.Colors - 1);
            }
            std::vector<TColor> colors;
            for (int i = 0; i < c.Colors; ++i)
                colors.push_back(test::Rgb(i, 255 - i, (i * 7) & 255));
            TGIFImage image;
            image.SetEncoderKind(kind);
            AddRawFrame(image, c.Width, c.Height, colors, pixels);
            const auto decoded = DecodeWithGiflib(SaveToBytes(image));
            // A failed ASSERT leaves the whole test, so the cases after it do not run; the trace
            // above names the one that failed.
            ASSERT_TRUE(decoded.Ok) << decoded.Error;
            ASSERT_EQ(decoded.Frames.size(), 1u);
            const auto& frame = decoded.Frames[0];
            EXPECT_EQ(frame.Width, c.Width);
            EXPECT_EQ(frame.Height, c.Height);
            EXPECT_TRUE(frame.Indices == pixels);
            // GIF tables hold a power of two entries, so 3 colours are stored as 4 and 20 as 32.
            // Only the entries that were set are compared.
            ASSERT_GE(frame.LocalTable.size(), colors.size());
            for (size_t i = 0; i < colors.size(); ++i) {
                EXPECT_EQ(frame.LocalTable[i].Red, GetRValue(colors[i]));
                EXPECT_EQ(frame.LocalTable[i].Green, GetGValue(colors[i]));
                EXPECT_EQ(frame.LocalTable[i].Blue, GetBValue(colors[i]));
            }
        }
    }
}

TEST(GifRoundTrip, RunLengthCodesDecodeLikeDictionaryCodes) {
    // Long runs of several lengths exercise the run table and its clears.
    std::vector<uint8_t> pixels;
    const int lengths[] = {1, 2, 3, 10, 100, 1000, 5000, 40000, 7, 1, 1, 2, 65536};
    uint8_t v = 0;
    for (int n : lengths) {
        pixels.insert(pixels.end(), n, v);
        v = static_cast<uint8_t>((v + 1) % 6);
    }
    const int width = 97;
    // Pads the last row with index 5. The runs add up to 111663 pixels, which is 1151 rows of 97
    // and 16 over, so 81 more fill row 1152.
    pixels.resize((pixels.size() + width - 1) / width * width, 5);
    const int height = static_cast<int>(pixels.size() / width);
    for (int bits : {1, 3, 8}) {
        SCOPED_TRACE(bits);
        std::vector<TColor> colors;
        for (int i = 0; i < (1 << bits); ++i) colors.push_back(test::Rgb(i, i, i));
        std::vector<uint8_t> p = pixels;
        // With 1 bit the values 0 to 5 become 0 and 1 in turn, so neighbouring runs stay distinct;
        // with 3 and 8 bits nothing changes.
        for (auto& x : p) x = static_cast<uint8_t>(x % (1 << bits));
        TGIFImage image;
        image.SetEncoderKind(ekRLE);
        AddRawFrame(image, width, height, colors, p);
        const auto decoded = DecodeWithGiflib(SaveToBytes(image));
        ASSERT_TRUE(decoded.Ok) << decoded.Error;
        EXPECT_TRUE(decoded.Frames[0].Indices == p);
    }
}

TEST(GifRoundTrip, InterlacedFrameWithoutLocalTable) {
    // Only a frame without a local table keeps its interlace bit.
    for (int height : {1, 2, 3, 4, 5, 8, 9, 10, 17, 33}) {
        for (TGIFEncoderKind kind : {ekLZW, ekRLE}) {
            SCOPED_TRACE(height);
            TGIFImage image;
            image.SetEncoderKind(kind);
            for (int i = 0; i < 4; ++i)
                image.GlobalColorTable().AppendColor(test::Rgb(i * 60, 0, 0));
            const int width = 5;
            std::vector<uint8_t> pixels(static_cast<size_t>(width) * height);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    pixels[y * width + x] = static_cast<uint8_t>((y + x) % 4);
            // The empty colour list leaves the frame without a local table, so its indices refer
            // to the four global colours.
            TGIFSubImage& frame = AddRawFrame(image, width, height, {}, pixels);
            frame.SetInterlaced(true);
            const auto decoded = DecodeWithGiflib(SaveToBytes(image));
            ASSERT_TRUE(decoded.Ok) << decoded.Error;
            EXPECT_TRUE(decoded.Frames[0].Interlaced);
            // The pixels are compared in top-to-bottom order, so the rows must come out of
            // decoding back in their places.
            EXPECT_TRUE(decoded.Frames[0].Indices == pixels);
        }
    }
}

// Coding order of an interlaced frame: the rows of a 4-row frame come as 0, 2, 1, 3.
TEST(GifEncoder, InterlacedRowsAreCodedByPass) {
    // Each row a constant different value: the code stream lists the row
    // values in coding order (a 1-pixel-wide frame emits one code per pixel
    // until a string repeats).
    const std::vector<uint8_t> rows = {0, 1, 2, 3};
    const auto bytes = EncodeBytes(ekLZW, 2, 4, rows, 1, 4, true);
    const CodeTrace trace = TraceCodes(bytes);
    // Clear, four pixels, end. No pair of values repeats, so no code stands for more than one
    // pixel.
    ASSERT_EQ(trace.Codes.size(), 6u);
    EXPECT_EQ(trace.Codes[1], 0);
    EXPECT_EQ(trace.Codes[2], 2);
    EXPECT_EQ(trace.Codes[3], 1);
    EXPECT_EQ(trace.Codes[4], 3);
    // Ten rows: 0, 8, 4, 2, 6, 1, 3, 5, 7, 9.
    std::vector<uint8_t> ten(10);
    for (int i = 0; i < 10; ++i) ten[i] = static_cast<uint8_t>(i);
    const CodeTrace t10 = TraceCodes(EncodeBytes(ekLZW, 4, 16, ten, 1, 10, true));
    // Drops the opening clear and the closing end code, leaving just the row values.
    const std::vector<int> order(t10.Codes.begin() + 1, t10.Codes.end() - 1);
    EXPECT_EQ(order, (std::vector<int>{0, 8, 4, 2, 6, 1, 3, 5, 7, 9}));
}

TEST(GifWriter, SubBlocksHold255BytesAndTheLastPrecedesTheTerminator) {
    struct Case {
        size_t Bytes;
        std::vector<size_t> Blocks;
    } cases[] = {{1, {1}}, {254, {254}}, {255, {255}}, {256, {255, 1}}, {600, {255, 255, 90}}};
    for (const Case& c : cases) {
        TMemoryStream target;
        {
            // The inner scope matters: the writer's destructor puts out the last, partly filled
            // block, so target is complete only after the brace.
            TGIFWriter writer(target);
            std::vector<uint8_t> data(c.Bytes, 0xAB);
            writer.Write(data.data(), data.size());
        }
        const auto& out = target.Bytes();
        size_t at = 0;
        std::vector<size_t> blocks;
        while (at < out.size()) {
            blocks.push_back(out[at]);
            at += 1 + out[at];
        }
        EXPECT_EQ(at, out.size());
        // A zero length byte would show up here as an extra block of 0, so the match also proves
        // that the writer leaves the terminator to its caller, and that exactly 255 bytes are not
        // followed by an empty block.
        EXPECT_EQ(blocks, c.Blocks) << c.Bytes;
    }
}

TEST(GifWriter, ItsOwnStreamOperationsAreRefused) {
    TMemoryStream target;
    TGIFWriter writer(target);
    // The calls go through the base type, as they would from code that knows only a TStream.
    TStream& asStream = writer;
    uint8_t b = 0;
    EXPECT_THROW(asStream.Read(&b, 1), Exception);
    EXPECT_THROW(asStream.Seek(0, TSeekOrigin::soBeginning), Exception);
    // Repeats the call just to read its message; the EXPECT_THROW above already fails if nothing
    // is thrown.
    try {
        asStream.Seek(0, TSeekOrigin::soBeginning);
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message, "Invalid stream operation");
    }
}

}  // namespace
}  // namespace clarovex
