// LZW decoding of hand-made code streams: set-up, table growth, the
// KwKwK case, interlaced row order, early ends and hostile tables.
#include "gif/lzw_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "gif/gif_texts.h"
#include "gif_builder.h"
#include "platform/stream.h"

namespace clarovex {
namespace {

using test::PackCodes;
using test::TCode;
using test::TGifBuilder;

// Written to the pixel buffer before decoding. The expected pixels produced by decoding differ
// from it, so a 0xEE left afterwards marks a pixel the decoder did not write.
constexpr uint8_t Fill = 0xEE;

// Pixels is compared with the whole buffer, so it lists Fill where nothing is decoded. When Error
// is set the test checks the message alone and ignores Pixels, EndPosition and Problems.
struct TDecodeCase {
    const char* Name;
    int RootBits;
    std::vector<uint8_t> Data;  // everything after the minimum code size byte
    int Width, Height;
    bool Interlaced;
    std::vector<uint8_t> Pixels;
    int64_t EndPosition;  // -1: not checked
    std::vector<std::string> Problems;
    std::string Error;
};
// The test list names a case, not its bytes.
void PrintTo(const TDecodeCase& c, std::ostream* os) {
    *os << c.Name;
}

// SubBlocks adds the length bytes and the zero terminator, so Blocks({0x0C}) gives 01 0C 00. The
// tail follows that terminator and thus lies outside the image data.
std::vector<uint8_t> Blocks(const std::vector<uint8_t>& data,
                            std::initializer_list<uint8_t> tail = {}) {
    TGifBuilder b;
    b.SubBlocks(data).Raw(tail);
    return b.Bytes();
}

std::vector<uint8_t> Literals(int from, int to) {
    std::vector<uint8_t> v;
    for (int i = from; i <= to; ++i) v.push_back(static_cast<uint8_t>(i));
    return v;
}

// The position in the list is the row and the value is the file order: the second row stored, 1,
// belongs to row 8, so element 8 is 1.
std::vector<uint8_t> InterlacedTen() {
    // File order 0..9 lands on rows 0, 8, 4, 2, 6, 1, 3, 5, 7, 9.
    return {0, 5, 3, 6, 2, 7, 4, 8, 1, 9};
}

// With 4 root bits, 16 is the clear code, 17 the end code and 18 the first free entry. The ten
// literals create entries 18 to 26, which stay below 32, so the codes keep their 5 bits.
std::vector<uint8_t> TenLiterals() {
    return Blocks(PackCodes({{16, 5},
                             {0, 5},
                             {1, 5},
                             {2, 5},
                             {3, 5},
                             {4, 5},
                             {5, 5},
                             {6, 5},
                             {7, 5},
                             {8, 5},
                             {9, 5},
                             {17, 5}}));
}

// Codes are packed from the low bit: 0x44 0x01 reads as 4 (clear), 0 and 5 (end), three bits each.
// 0x0C holds 4, 1 and two spare zero bits, which still give a pixel 0. In the KwKwK case, 6 is
// used while it is being defined and stands for 1, 1. SelfReferencingEntry sends 7 twice, so entry
// 7 is made with 7 as its own prefix. In EntriesLoopingThroughEachOther, entry 6 gets prefix 7 and
// entry 7 gets prefix 6, so following either has no end.
const TDecodeCase DecodeCases[] = {
    {"DotFrameLeavesStreamAfterTerminator",
     2,
     {0x02, 0x44, 0x01, 0x00, 0x3B},
     1,
     1,
     false,
     {0},
     4,
     {},
     ""},
    {"CodesEndingEarlyLeaveTheFill",
     2,
     Blocks({0x0C}),
     1,
     4,
     false,
     {1, 0, Fill, Fill},
     3,
     {giftext::DecoderUnderrun},
     ""},
    {"RootEightTwoPixels",
     8,
     Blocks(PackCodes({{256, 9}, {7, 9}, {200, 9}, {257, 9}})),
     2,
     1,
     false,
     {7, 200},
     -1,
     {},
     ""},
    {"RootNineReadAsEight",
     9,
     Blocks(PackCodes({{256, 9}, {7, 9}, {200, 9}, {257, 9}})),
     2,
     1,
     false,
     {7, 200},
     -1,
     {},
     ""},
    {"KwKwKRepeatsFirstPixel",
     2,
     Blocks(PackCodes({{4, 3}, {1, 3}, {6, 3}, {5, 3}})),
     3,
     1,
     false,
     {1, 1, 1},
     -1,
     {},
     ""},
    {"CodeSizeGrowsAtLimit",
     2,
     // Entries 6 and 7 fill the 3-bit range; the code after them is 4 bits.
     Blocks(PackCodes({{4, 3}, {1, 3}, {2, 3}, {3, 3}, {7, 4}, {5, 4}})),
     5,
     1,
     false,
     {1, 2, 3, 2, 3},
     -1,
     {},
     ""},
    {"InterlacedTenRows", 4, TenLiterals(), 1, 10, true, InterlacedTen(), -1, {}, ""},
    {"InterlacedThreeRows",
     4,
     Blocks(PackCodes({{16, 5}, {0, 5}, {1, 5}, {2, 5}, {17, 5}})),
     1,
     3,
     true,
     {0, 2, 1},
     -1,
     {},
     ""},
    {"NotInterlacedTenRows", 4, TenLiterals(), 1, 10, false, Literals(0, 9), -1, {}, ""},
    {"CutSubBlockGivesWhatItHolds",
     2,
     {0x05, 0x44, 0x01},
     1,
     1,
     false,
     {0},
     3,
     {giftext::PrematureEnd},
     ""},
    {"SelfReferencingEntry",
     2,
     Blocks(PackCodes({{4, 3}, {0, 3}, {7, 3}, {7, 3}, {7, 4}})),
     1,
     10,
     false,
     {},
     -1,
     {},
     giftext::CircularTableEntry},
    {"EntriesLoopingThroughEachOther",
     2,
     Blocks(PackCodes({{4, 3}, {7, 3}, {6, 3}, {0, 3}, {6, 4}})),
     1,
     20,
     false,
     {},
     -1,
     {},
     giftext::CircularTableEntry},
};

class LzwDecode : public testing::TestWithParam<TDecodeCase> {};

TEST_P(LzwDecode, DecodesAsRecipeSays) {
    const TDecodeCase& c = GetParam();
    TMemoryStream stream(c.Data);
    std::vector<std::string> problems;
    TLZWDecoder decoder(stream, c.RootBits, [&](const std::string& m) { problems.push_back(m); });
    std::vector<uint8_t> pixels(static_cast<size_t>(c.Width) * c.Height, Fill);
    // A hostile table must end in an exception. The buffer may be partly written by then, so its
    // content is not compared.
    if (!c.Error.empty()) {
        try {
            decoder.DecodeFrame(pixels.data(), c.Width, c.Height, c.Interlaced);
            FAIL() << "expected " << c.Error;
        } catch (const EGIFException& e) {
            EXPECT_EQ(e.Message, c.Error);
        }
        return;
    }
    decoder.DecodeFrame(pixels.data(), c.Width, c.Height, c.Interlaced);
    EXPECT_EQ(pixels, c.Pixels);
    if (c.EndPosition >= 0) {
        EXPECT_EQ(stream.Position(), c.EndPosition);
    }
    // Each listed problem must have been reported, and further reports are tolerated. An empty
    // list is stricter: it demands that nothing was reported.
    for (const std::string& p : c.Problems) {
        EXPECT_NE(std::find(problems.begin(), problems.end(), p), problems.end()) << p;
    }
    if (c.Problems.empty()) {
        EXPECT_TRUE(problems.empty()) << problems.front();
    }
}

INSTANTIATE_TEST_SUITE_P(Recipes, LzwDecode, testing::ValuesIn(DecodeCases),
                         [](const auto& param) { return std::string(param.param.Name); });

TEST(LzwDecoder, EndCodeSkipsFollowingSubBlocksUpToTerminator) {
    TGifBuilder b;
    const std::vector<uint8_t> codes = PackCodes({{4, 3}, {0, 3}, {5, 3}});
    // The end code's block, then junk blocks that belong to the same image data.
    b.Raw({static_cast<uint8_t>(codes.size())})
        .Raw(codes)
        .Raw({3, 0xAA, 0xBB, 0xCC, 1, 0xDD, 0x00});
    // Measured before the trailer byte is added: 3 bytes for the end code's block, 4 and 2 for the
    // junk blocks and 1 for the terminator make 10.
    const size_t terminatorEnd = b.Bytes().size();
    b.Raw({0x3B});
    TMemoryStream stream(b.Bytes());
    TLZWDecoder decoder(stream, 2, nullptr);
    uint8_t pixel = Fill;
    decoder.DecodeFrame(&pixel, 1, 1, false);
    EXPECT_EQ(pixel, 0);
    EXPECT_EQ(stream.Position(), static_cast<int64_t>(terminatorEnd));
}

TEST(LzwDecoder, EarlyEndCodeNeverReadsPastItsImageData) {
    // The end code comes after one of four pixels; the block after the
    // terminator must stay unread.
    TGifBuilder b;
    b.SubBlocks(PackCodes({{4, 3}, {2, 3}, {5, 3}})).Raw({0x21, 0xFE, 0x00, 0x3B});
    TMemoryStream stream(b.Bytes());
    TLZWDecoder decoder(stream, 2, nullptr);
    std::vector<uint8_t> pixels(4, Fill);
    decoder.DecodeFrame(pixels.data(), 4, 1, false);
    EXPECT_EQ(pixels, (std::vector<uint8_t>{2, Fill, Fill, Fill}));
    // One length byte, two bytes holding the three 3-bit codes, and the terminator.
    EXPECT_EQ(stream.Position(), 4);
}

TEST(LzwDecoder, LongestStringsFitTheStack) {
    // Pixel 0 only: every code is the next free one, so code 6 + i stands
    // for i + 2 pixels, up to the full table; then the longest string once more.
    std::vector<TCode> codes{{4, 3}, {0, 3}};
    int size = 3, limit = 8;
    size_t pixelCount = 1;
    for (int next = 6; next < 4096; ++next) {
        codes.push_back({next, size});
        // A code's string has next - 4 pixels: 2 for code 6, 3 for code 7, up to 4091 for code
        // 4095.
        pixelCount += static_cast<size_t>(next - 4);
        // The width must grow in step with the decoder's table. Sending 7 fills the 3-bit range,
        // so 8 goes out in 4 bits. At 12 bits the limit stops at 4096 and the width stays.
        if (next + 1 >= limit && limit < 4096) {
            limit *= 2;
            ++size;
        }
    }
    // The table is full here, so this code adds no entry and repeats the 4091-pixel string. The
    // total comes to 8374277 pixels, decoded as a single row.
    codes.push_back({4095, 12});
    pixelCount += 4091;
    codes.push_back({5, 12});
    TMemoryStream stream(Blocks(PackCodes(codes)));
    std::vector<std::string> problems;
    TLZWDecoder decoder(stream, 2, [&](const std::string& m) { problems.push_back(m); });
    std::vector<uint8_t> pixels(pixelCount, Fill);
    decoder.DecodeFrame(pixels.data(), static_cast<int>(pixelCount), 1, false);
    EXPECT_EQ(std::count(pixels.begin(), pixels.end(), 0), static_cast<ptrdiff_t>(pixelCount));
    EXPECT_TRUE(problems.empty());
    EXPECT_EQ(stream.Remaining(), 0);
}

}  // namespace
}  // namespace clarovex
