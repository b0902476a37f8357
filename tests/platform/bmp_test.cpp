/*
 * Checks the reading and writing of BMP data by round trips, by hand-built variants, by damaged
 * files and against a conformance suite. BmpRecipe turns header fields into bytes, Load passes
 * them to LoadFromStream, and the tests then look at format, indices and colours. The refusal
 * tests start from ValidRecipe, which must itself load, and change it. Suite files are compared
 * with PNG renderings that libpng decodes to the same unpadded blue-green-red rows as ImageBGR.
 * The suite tests need the data folder and fail without it; the others need no files.
 */
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/bitmap.h"
#include "platform/byte_order.h"
#include "platform/exceptions.h"
#include "platform/stream.h"

namespace clarovex {
namespace {

// ---- a builder for hand-made files ----

// A BMP file with fields that a test may set to anything. Offsets and sizes
// are filled in unless given.
struct BmpRecipe {
    // 12 selects the short core layout. Other values write the 40-byte sequence of fields, which
    // is then brought to this size.
    uint32_t headerSize = 40;
    // A negative height marks rows stored from the top. Build writes the number only and does not
    // reorder the data.
    int32_t width = 1, height = 1;
    uint16_t planes = 1, bitCount = 24;
    uint32_t compression = 0;
    uint32_t imageSize = 0;
    // Written as it stands and not derived from palette, so the two can be made to disagree.
    uint32_t colorsUsed = 0;
    int32_t pixelsPerMetreX = 0, pixelsPerMetreY = 0;
    std::vector<uint32_t> masks;   // written after a 40-byte header or inside larger ones
    std::vector<uint8_t> palette;  // raw entries
    // Given in file order with the row padding included, as Build adds none.
    std::vector<uint8_t> data;     // pixel bytes
    int64_t dataOffset = -1;       // -1: right after the palette
    int64_t fileSize = -1;         // -1: the real size

    // The information header and the palette are put together first, because the file header in
    // front of them needs their length for the data offset. A 40-byte header without masks or
    // palette gives 14 + 40 = 54. The recipe itself does not change, so a test can build it, alter
    // a field and build again.
    std::vector<uint8_t> Build() const {
        std::vector<uint8_t> info;
        AppendLE32(info, headerSize);
        // The core header has 16-bit dimensions and nothing after the bit count, so compression,
        // resolution, colour count and masks in the recipe have no effect here.
        if (headerSize == 12) {
            AppendLE16(info, static_cast<uint32_t>(width));
            AppendLE16(info, static_cast<uint32_t>(height));
            AppendLE16(info, planes);
            AppendLE16(info, bitCount);
        } else {
            AppendLE32(info, static_cast<uint32_t>(width));
            AppendLE32(info, static_cast<uint32_t>(height));
            AppendLE16(info, planes);
            AppendLE16(info, bitCount);
            AppendLE32(info, compression);
            AppendLE32(info, imageSize);
            AppendLE32(info, static_cast<uint32_t>(pixelsPerMetreX));
            AppendLE32(info, static_cast<uint32_t>(pixelsPerMetreY));
            AppendLE32(info, colorsUsed);
            AppendLE32(info, 0);
            // In larger headers the masks are fields of the header itself, from its byte 40 on, so
            // they go in before the padding.
            if (headerSize > 40) {
                for (uint32_t m : masks) AppendLE32(info, m);
            }
            // Fills the fields that are not modelled with zeros up to the stated size. A 40-byte
            // header already has its length.
            info.resize(headerSize, 0);
            // Here the masks follow the header and push the palette and pixels back: three of them
            // move the data offset from 54 to 66.
            if (headerSize == 40) {
                for (uint32_t m : masks) AppendLE32(info, m);
            }
        }
        info.insert(info.end(), palette.begin(), palette.end());
        // A given offset changes only the stated number. The pixel bytes still follow the palette
        // directly, which is how a test makes the header lie about them.
        const size_t offset = dataOffset >= 0 ? static_cast<size_t>(dataOffset) : 14 + info.size();
        std::vector<uint8_t> file;
        // Stored low byte first, this gives the letters "BM".
        AppendLE16(file, 0x4D42);
        AppendLE32(file, fileSize >= 0 ? static_cast<uint32_t>(fileSize)
                                       : static_cast<uint32_t>(offset + data.size()));
        AppendLE32(file, 0);
        AppendLE32(file, static_cast<uint32_t>(offset));
        file.insert(file.end(), info.begin(), info.end());
        file.insert(file.end(), data.begin(), data.end());
        return file;
    }
};

// File entries are blue, green, red and a reserved byte, which is always written as 0.
std::vector<uint8_t> Quads(std::initializer_list<TRGBQuad> colors) {
    std::vector<uint8_t> out;
    for (const TRGBQuad& q : colors) {
        out.insert(out.end(), {q.rgbBlue, q.rgbGreen, q.rgbRed, 0});
    }
    return out;
}

// Exceptions from the reader pass through to the caller, which is what the truncation test relies
// on for its first check.
std::unique_ptr<TBitmap> Load(const std::vector<uint8_t>& bytes) {
    auto bitmap = std::make_unique<TBitmap>();
    TBytesStream stream(bytes.data(), bytes.size());
    bitmap->LoadFromStream(stream);
    return bitmap;
}

std::vector<uint8_t> Save(TBitmap& bitmap) {
    TMemoryStream stream;
    bitmap.SaveToStream(stream);
    return stream.Bytes();
}

// Rows top-down as blue-green-red bytes.
std::vector<uint8_t> ImageBGR(const TBitmap& bitmap) {
    // Rows are packed without padding, so row y starts at 3 * y * width. The cast comes first so
    // that the product is formed in size_t and not in int.
    std::vector<uint8_t> out(3 * static_cast<size_t>(bitmap.Width()) * bitmap.Height());
    for (int y = 0; y < bitmap.Height(); ++y)
        bitmap.ReadRowBGR(y, 0, bitmap.Width(),
                          out.data() + 3 * static_cast<size_t>(y) * bitmap.Width());
    return out;
}

// ---- writing and reading back ----

struct FormatCase {
    TPixelFormat format;
    uint16_t bits;
    // Plain 16-bit data means 5-5-5, so pf16bit with its six green bits has to be written with
    // compression 3 and explicit masks.
    uint32_t compression;
    size_t tableEntries;  // 0: the format's default table is kept
};

// Rows are filled with raw bytes, saved, checked field by field in the file and read back. Width 1
// leaves nearly the whole row as padding, 13 ends within a byte for 1 and 4 bits, and 32 fills the
// row exactly at any of the depths.
TEST(BmpFormat, EveryPixelFormatSurvivesARoundTrip) {
    const FormatCase cases[] = {
        {pf1bit, 1, 0, 0},   {pf1bit, 1, 0, 1},   {pf4bit, 4, 0, 0},   {pf4bit, 4, 0, 5},
        {pf8bit, 8, 0, 0},   {pf8bit, 8, 0, 17},  {pf15bit, 16, 0, 0}, {pf16bit, 16, 3, 0},
        {pf24bit, 24, 0, 0}, {pf32bit, 32, 0, 0},
    };
    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 random(7);
    for (const FormatCase& c : cases) {
        for (int width : {1, 13, 32}) {
            SCOPED_TRACE(testing::Message() << "format " << c.format << " width " << width
                                            << " table " << c.tableEntries);
            TBitmap source;
            source.Allocate(width, 5, c.format);
            if (c.tableEntries != 0) {
                // Blue and red may wrap (entry 7 has blue 280 - 256 = 24), but green falls by one
                // per entry, so no two entries are equal and a swapped pair would be noticed.
                std::vector<TRGBQuad> table;
                for (size_t i = 0; i < c.tableEntries; ++i)
                    table.push_back({static_cast<uint8_t>(i * 40), static_cast<uint8_t>(255 - i),
                                     static_cast<uint8_t>(i * 7), 0});
                source.SetColorTable(table);
            }
            for (int y = 0; y < 5; ++y) {
                uint8_t* row = source.ScanLine(y);
                // The loop covers the padding too, and in short tables it produces indices beyond
                // the last entry. Both have to survive, so saving and loading must copy row bytes
                // and not go through colours.
                for (int i = 0; i < source.RowStride(); ++i)
                    row[i] = static_cast<uint8_t>(random());
            }
            const std::vector<uint8_t> file = Save(source);

            const size_t tableSize = source.ColorTable().size();
            // An 8-bit image with 17 entries starts its pixels at 14 + 40 + 68 = 122; the masks of
            // pf16bit add 12 bytes.
            const size_t offset = 14 + 40 + (c.compression == 3 ? 12 : 0) + 4 * tableSize;
            // 13 pixels of 4 bits are 52 bits; (52 + 31) / 32 = 2 units, so 8 bytes.
            const size_t stride = ((width * c.bits + 31) / 32) * 4;
            ASSERT_EQ(file.size(), offset + 5 * stride);
            // The offsets checked are fixed by the format: 10 for the start of the pixels, 14 for
            // the header size, 18 and 22 for the dimensions, 28 for the bit count, 30 for the
            // compression and 46 for the number of colours.
            EXPECT_EQ(GetLE16(&file[0]), 0x4D42);
            EXPECT_EQ(GetLE32(&file[2]), file.size());
            EXPECT_EQ(GetLE32(&file[10]), offset);
            EXPECT_EQ(GetLE32(&file[14]), 40u);
            EXPECT_EQ(GetLE32(&file[18]), static_cast<uint32_t>(width));
            EXPECT_EQ(GetLE32(&file[22]), 5u);
            EXPECT_EQ(GetLE16(&file[28]), c.bits);
            EXPECT_EQ(GetLE32(&file[30]), c.compression);
            // The number of entries is stated even for a full default table, where the format
            // would also accept 0.
            EXPECT_EQ(GetLE32(&file[46]), c.bits <= 8 ? tableSize : 0u);
            if (c.compression == 3) {
                // Masks for red, green and blue in that order, directly behind the 40-byte header.
                EXPECT_EQ(GetLE32(&file[54]), 0xF800u);
                EXPECT_EQ(GetLE32(&file[58]), 0x07E0u);
                EXPECT_EQ(GetLE32(&file[62]), 0x001Fu);
            }
            // The first row in the file is the bottom row.
            EXPECT_EQ(0, std::memcmp(file.data() + offset, source.ScanLine(4), stride));

            const auto loaded = Load(file);
            ASSERT_EQ(loaded->PixelFormat(), c.format);
            ASSERT_EQ(loaded->Width(), width);
            ASSERT_EQ(loaded->Height(), 5);
            EXPECT_EQ(loaded->ColorTable(), source.ColorTable());
            for (int y = 0; y < 5; ++y)
                EXPECT_EQ(0, std::memcmp(loaded->ScanLine(y), source.ScanLine(y), stride))
                    << "row " << y;
        }
    }
}

TEST(BmpFormat, AnEmptyBitmapSurvivesARoundTrip) {
    TBitmap source;
    source.Allocate(0, 0, pf24bit);
    // A file with zero width and height counts as an empty bitmap and not as a broken one.
    EXPECT_TRUE(Load(Save(source))->Empty());
}

// ---- reading the variants ----

TEST(BmpRead, TopDownRowsAreStoredBottomUp) {
    BmpRecipe r;
    r.width = 1;
    r.height = -2;
    r.data = {1, 2, 3, 0, 4, 5, 6, 0};  // top row first
    const auto b = Load(r.Build());
    // The sign only tells the row order, so the loaded bitmap reports a height of 2.
    ASSERT_EQ(b->Height(), 2);
    EXPECT_EQ(b->PixelColor(0, 0), RGB(3, 2, 1));
    EXPECT_EQ(b->PixelColor(0, 1), RGB(6, 5, 4));
    EXPECT_EQ(b->Bits()[0], 4);  // memory starts with the bottom row
}

// Masks that match 5-5-5 or 5-6-5 keep their 16-bit format. Other layouts are widened to pf24bit,
// or to pf32bit if the alpha mask is not zero: the 56-byte header carries an alpha mask of 0 and
// so gives pf24bit.
TEST(BmpRead, BitFieldsChooseTheFormat) {
    struct Case {
        const char* name;
        uint16_t bits;
        uint32_t compression;
        uint32_t headerSize;
        std::vector<uint32_t> masks;
        std::vector<uint8_t> pixel;
        TPixelFormat format;
        TColor color;
    };
    // Pixels are read low byte first and each channel is scaled to 255. For the 444 case 8F 0F is
    // 0x0F8F: red F gives 255, green 8 gives 8 * 17 = 136, blue F gives 255. In the 10-10-10 case
    // the bytes make 0x3FF003FF, where red and blue are at their maximum of 1023 and green is 0.
    const Case cases[] = {
        {"555 default", 16, 0, 40, {}, {0x1F, 0x7C}, pf15bit, RGB(255, 0, 255)},
        {"555 masks", 16, 3, 40, {0x7C00, 0x03E0, 0x001F}, {0xE0, 0x03}, pf15bit, RGB(0, 255, 0)},
        {"565 masks", 16, 3, 40, {0xF800, 0x07E0, 0x001F}, {0x00, 0xF8}, pf16bit, RGB(255, 0, 0)},
        {"444 masks",
         16,
         3,
         40,
         {0x0F00, 0x00F0, 0x000F},
         {0x8F, 0x0F},
         pf24bit,
         RGB(255, 136, 255)},
        {"880 masks, no blue",
         16,
         3,
         40,
         {0xFF00, 0x00FF, 0},
         {0x40, 0x80},
         pf24bit,
         RGB(128, 64, 0)},
        {"5551 masks in a V4 header",
         16,
         3,
         108,
         {0x7C00, 0x03E0, 0x001F, 0x8000},
         {0x1F, 0x80},
         pf32bit,
         RGB(0, 0, 255)},
        {"32 default", 32, 0, 40, {}, {1, 2, 3, 4}, pf32bit, RGB(3, 2, 1)},
        {"32 xbgr masks",
         32,
         3,
         40,
         {0x000000FF, 0x0000FF00, 0x00FF0000},
         {1, 2, 3, 4},
         pf24bit,
         RGB(1, 2, 3)},
        {"32 10-10-10 masks in a 56-byte header",
         32,
         3,
         56,
         {0x3FF00000, 0x000FFC00, 0x000003FF, 0},
         {0xFF, 0x03, 0xF0, 0x3F},
         pf24bit,
         RGB(255, 0, 255)},
        {"32 alpha bit fields",
         32,
         6,
         40,
         {0xFF0000, 0xFF00, 0xFF, 0xFF000000},
         {9, 8, 7, 6},
         pf32bit,
         RGB(7, 8, 9)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BmpRecipe r;
        r.headerSize = c.headerSize;
        r.bitCount = c.bits;
        r.compression = c.compression;
        r.masks = c.masks;
        r.data = c.pixel;
        // A row takes at least four bytes, so a single 16-bit pixel needs two more.
        r.data.resize(4, 0);
        const auto b = Load(r.Build());
        EXPECT_EQ(b->PixelFormat(), c.format);
        EXPECT_EQ(b->PixelColor(0, 0), c.color);
    }
}

// The reader reports the resolution fields as the file holds them, so that
// a caller needs no second reading of the header.
TEST(BmpRead, ReportsTheResolutionOfTheInformationHeader) {
    struct Case {
        const char* Name;
        uint32_t HeaderSize;
        int32_t X, Y;
        // The wanted values differ from X and Y only for the core header, which has no room for
        // them: the reader must then report 0.
        int32_t WantX, WantY;
    } cases[] = {
        {"40-byte header", 40, 3937, 7874, 3937, 7874},
        {"124-byte header", 124, 11811, 11811, 11811, 11811},
        {"OS/2 64-byte header", 64, 2835, 2835, 2835, 2835},
        {"negative values as stored", 40, -5, 0, -5, 0},
        {"core header: no fields", 12, 3937, 3937, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        BmpRecipe r;
        r.headerSize = c.HeaderSize;
        r.pixelsPerMetreX = c.X;
        r.pixelsPerMetreY = c.Y;
        // One 24-bit pixel in blue, green, red order and one byte of padding.
        r.data = {1, 2, 3, 0};
        const auto b = Load(r.Build());
        EXPECT_EQ(b->ReadPixelsPerMetreX(), c.WantX);
        EXPECT_EQ(b->ReadPixelsPerMetreY(), c.WantY);
        EXPECT_EQ(b->PixelColor(0, 0), RGB(3, 2, 1));
    }
    // A later read replaces the values.
    BmpRecipe r;
    r.pixelsPerMetreX = r.pixelsPerMetreY = 100;
    r.data = {0, 0, 0, 0};
    TBitmap bitmap;
    const std::vector<uint8_t> withFields = r.Build();
    TBytesStream a(withFields.data(), withFields.size());
    bitmap.LoadFromStream(a);
    EXPECT_EQ(bitmap.ReadPixelsPerMetreX(), 100);
    // The same recipe is now built with a core header and read into the same bitmap. The 100 of
    // the first read must give way to 0 and not linger.
    r.headerSize = 12;
    const std::vector<uint8_t> without = r.Build();
    TBytesStream b(without.data(), without.size());
    bitmap.LoadFromStream(b);
    EXPECT_EQ(bitmap.ReadPixelsPerMetreX(), 0);
}

TEST(BmpRead, IndexedVariants) {
    const auto red = TRGBQuad{0, 0, 255, 0}, green = TRGBQuad{0, 255, 0, 0},
               blue = TRGBQuad{255, 0, 0, 0}, white = TRGBQuad{255, 255, 255, 0};
    {
        SCOPED_TRACE("2-bit pixels become 4-bit indices");
        BmpRecipe r;
        r.width = 5;
        r.bitCount = 2;
        r.palette = Quads({red, green, blue, white});
        // The first byte holds the indices 0, 1, 2, 3 and the second begins with 1. Written as
        // nibbles they become 01 23 10.
        r.data = {0b00011011, 0b01000000, 0, 0};
        const auto b = Load(r.Build());
        ASSERT_EQ(b->PixelFormat(), pf4bit);
        EXPECT_EQ(b->ColorTable().size(), 4u);
        EXPECT_EQ(b->ScanLine(0)[0], 0x01);
        EXPECT_EQ(b->ScanLine(0)[1], 0x23);
        EXPECT_EQ(b->ScanLine(0)[2], 0x10);
        EXPECT_EQ(b->PixelColor(3, 0), RGB(255, 255, 255));
    }
    {
        SCOPED_TRACE("a short table keeps its length; indices beyond it show black");
        BmpRecipe r;
        r.width = 3;
        r.bitCount = 8;
        // Only two of 256 possible entries are stored. The reader must not assume a full table, or
        // it would take pixel data for colours, and index 200 has no entry to look up.
        r.colorsUsed = 2;
        r.palette = Quads({white, red});
        r.data = {1, 0, 200, 0};
        const auto b = Load(r.Build());
        ASSERT_EQ(b->PixelFormat(), pf8bit);
        EXPECT_EQ(b->ColorTable().size(), 2u);
        EXPECT_EQ(b->PixelColor(0, 0), RGB(255, 0, 0));
        EXPECT_EQ(b->PixelColor(1, 0), clWhite);
        EXPECT_EQ(b->PixelColor(2, 0), clBlack);
    }
    {
        SCOPED_TRACE("OS/2 core header with three-byte entries");
        BmpRecipe r;
        // The core header has no colour count, so a 1-bit image has two entries, here of three
        // bytes without the reserved one. 0x40 is 01 in its top bits: index 0, then index 1.
        r.headerSize = 12;
        r.width = 2;
        r.bitCount = 1;
        r.palette = {0, 0, 255, 255, 0, 0};  // red, blue
        r.data = {0x40, 0, 0, 0};
        const auto b = Load(r.Build());
        ASSERT_EQ(b->PixelFormat(), pf1bit);
        EXPECT_EQ(b->PixelColor(0, 0), RGB(255, 0, 0));
        EXPECT_EQ(b->PixelColor(1, 0), RGB(0, 0, 255));
    }
    {
        SCOPED_TRACE("a table longer than the bit count allows is cut");
        BmpRecipe r;
        r.width = 1;
        r.bitCount = 1;
        // The table is cut to two entries, but the file still holds three, and the data offset
        // counts them. The pixels are therefore found by the offset and not by the length of the
        // table kept. 0x80 sets the first pixel to index 1, green.
        r.colorsUsed = 3;
        r.palette = Quads({red, green, blue});
        r.data = {0x80, 0, 0, 0};
        const auto b = Load(r.Build());
        EXPECT_EQ(b->ColorTable().size(), 2u);
        EXPECT_EQ(b->PixelColor(0, 0), RGB(0, 255, 0));
    }
}

// Indices of row y (from the top) of an 8- or 4-bit bitmap.
std::vector<int> RowIndices(const TBitmap& b, int y) {
    std::vector<int> out;
    const uint8_t* row = b.ScanLine(y);
    for (int x = 0; x < b.Width(); ++x) {
        // In a 4-bit row the even x is the high nibble and the odd x the low one: x = 3 is the low
        // nibble of byte 1. Formats other than pf8bit are read this way, so the caller must check
        // the format first.
        out.push_back(b.PixelFormat() == pf8bit ? row[x]
                                                : ((x & 1) ? row[x >> 1] & 15 : row[x >> 1] >> 4));
    }
    return out;
}

// Data is a list of byte pairs. A count and a value make a run; 0 0 ends the row, 0 1 ends the
// bitmap, 0 2 moves right and up by the next two bytes, and 0 n with n from 3 on copies n literal
// pixels, padded to an even number of bytes. The first row is the bottom one, and pixels that are
// never reached stay at index 0.
TEST(BmpRead, RunLengthData) {
    struct Case {
        const char* name;
        uint32_t compression;
        std::vector<uint8_t> data;
        std::vector<int> bottom, top;  // rows of a 6 x 2 image
    };
    // In the delta case one pixel of 5 leaves x at 1; the move of 2 and 1 leads to x = 3 in the
    // top row, where two pixels of 6 follow. An RLE4 run alternates the two nibbles of its value,
    // so 5 times 0x12 is 1 2 1 2 1. Three literal nibbles fill 0x34 0x50, already an even number
    // of bytes, so no padding follows.
    const Case cases[] = {
        {"RLE8 runs and end of line",
         1,
         {3, 7, 3, 9, 0, 0, 6, 1, 0, 1},
         {7, 7, 7, 9, 9, 9},
         {1, 1, 1, 1, 1, 1}},
        {"RLE8 absolute run with padding",
         1,
         {0, 3, 4, 5, 6, 0, 2, 8, 0, 1},
         {4, 5, 6, 8, 8, 0},
         {0, 0, 0, 0, 0, 0}},
        {"RLE8 delta leaves blanks",
         1,
         {1, 5, 0, 2, 2, 1, 2, 6, 0, 1},
         {5, 0, 0, 0, 0, 0},
         {0, 0, 0, 6, 6, 0}},
        {"RLE8 without end of bitmap",
         1,
         {6, 3, 0, 0, 2, 4},
         {3, 3, 3, 3, 3, 3},
         {4, 4, 0, 0, 0, 0}},
        {"RLE4 alternating run",
         2,
         {5, 0x12, 0, 0, 6, 0xAB, 0, 1},
         {1, 2, 1, 2, 1, 0},
         {10, 11, 10, 11, 10, 11}},
        {"RLE4 absolute run of three nibbles",
         2,
         {0, 3, 0x34, 0x50, 0, 1},
         {3, 4, 5, 0, 0, 0},
         {0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BmpRecipe r;
        r.width = 6;
        r.height = 2;
        r.bitCount = c.compression == 1 ? 8 : 4;
        r.compression = c.compression;
        // 16 entries of four bytes match the 64 bytes below and suit both depths. They can all be
        // black, since the test compares indices and not colours.
        r.colorsUsed = 16;
        r.palette.assign(64, 0);
        r.data = c.data;
        const auto b = Load(r.Build());
        ASSERT_EQ(b->PixelFormat(), c.compression == 1 ? pf8bit : pf4bit);
        EXPECT_EQ(RowIndices(*b, 1), c.bottom);
        EXPECT_EQ(RowIndices(*b, 0), c.top);
    }
}

// ---- hostile and broken files ----

BmpRecipe ValidRecipe() {
    BmpRecipe r;
    r.width = 2;
    r.height = 2;
    r.bitCount = 8;
    r.colorsUsed = 2;
    r.palette = Quads({{0, 0, 0, 0}, {255, 255, 255, 0}});
    // Two rows padded to four bytes, the bottom one first: the bottom row is black, white and the
    // top row white, black.
    r.data = {0, 1, 0, 0, 1, 0, 0, 0};
    return r;
}

TEST(BmpRead, RefusesBrokenAndHostileHeaders) {
    // Each case changes a fresh ValidRecipe. The message fragment tells which check has to refuse
    // the file, so a case cannot pass because some other check happened to fire.
    struct Case {
        const char* name;
        std::function<void(BmpRecipe&)> change;
        const char* message;  // expected part of the message
    };
    const Case cases[] = {
        {"width 2^31-1", [](BmpRecipe& r) { r.width = 0x7FFFFFFF; }, "exceeds the limit"},
        {"100000 x 100000", [](BmpRecipe& r) { r.width = r.height = 100000; }, "exceeds the limit"},
        {"height -2^31", [](BmpRecipe& r) { r.height = INT32_MIN; }, "exceeds the limit"},
        {"negative width", [](BmpRecipe& r) { r.width = -2; }, "negative width"},
        {"negative palette size", [](BmpRecipe& r) { r.colorsUsed = 0xFFFFFFFF; }, "colour table"},
        {"palette size 2^30", [](BmpRecipe& r) { r.colorsUsed = 0x40000000; }, "colour table"},
        {"data offset beyond the file",
         [](BmpRecipe& r) {
             r.dataOffset = 0x7FFFFFF0;
             // Left to itself, Build would state a file size of 0x7FFFFFF0 + 8, and the check on
             // that size could answer before the one on the offset. 0 leaves the size unstated.
             r.fileSize = 0;
         },
         "offset"},
        {"data offset inside the header", [](BmpRecipe& r) { r.dataOffset = 20; }, "not valid"},
        {"pixel data one byte short", [](BmpRecipe& r) { r.data.pop_back(); },
         "shorter than the image"},
        {"image size beyond the file", [](BmpRecipe& r) { r.imageSize = 0xFFFFFFF0; },
         "larger than the file"},
        {"file size beyond the file", [](BmpRecipe& r) { r.fileSize = 0xFFFFFFF0; },
         "shorter than its header"},
        {"header size 66", [](BmpRecipe& r) { r.headerSize = 66; }, "not valid"},
        {"two planes", [](BmpRecipe& r) { r.planes = 2; }, "not valid"},
        {"bit count 7", [](BmpRecipe& r) { r.bitCount = 7; }, "bit count"},
        {"bit count 64", [](BmpRecipe& r) { r.bitCount = 64; }, "bit count"},
        {"compression 99", [](BmpRecipe& r) { r.compression = 99; }, "compression"},
        {"embedded JPEG", [](BmpRecipe& r) { r.compression = 4; }, "compression"},
        {"RLE8 with 4 bits",
         [](BmpRecipe& r) {
             r.compression = 1;
             // Compression 1 is defined for 8-bit pixels only, and 4 bits need compression 2.
             r.bitCount = 4;
         },
         "not valid"},
        {"bit fields with 24 bits",
         [](BmpRecipe& r) {
             r.compression = 3;
             r.bitCount = 24;
             // The palette is removed with its count, so that the bit count, which does not allow
             // masks, is the one thing left to object to.
             r.palette.clear();
             r.colorsUsed = 0;
         },
         "not valid"},
        {"top-down RLE",
         [](BmpRecipe& r) {
             r.compression = 1;
             // Run-length data always begins with the bottom row, so it cannot be combined with a
             // negative height.
             r.height = -2;
         },
         "top-down"},
        {"RLE8 of 16384 x 16384 from 4 bytes",
         [](BmpRecipe& r) {
             r.compression = 1;
             r.width = r.height = 16384;
             // The commands are legal in themselves: end of row and end of bitmap. The refusal has
             // to come from comparing four bytes with 268,435,456 pixels, before memory of that
             // size is filled.
             r.data = {0, 0, 0, 1};
         },
         "compressed data"},
        {"RLE8 run past the row end",
         [](BmpRecipe& r) {
             r.compression = 1;
             // A run of 200 pixels in a row of two.
             r.data = {200, 1, 0, 1};
         },
         "outside the image"},
        {"RLE8 absolute run past the row end",
         [](BmpRecipe& r) {
             r.compression = 1;
             // Four literal pixels in a row of two. The bytes are present and properly paired, so
             // only the row end can stop them.
             r.data = {0, 4, 1, 1, 1, 1, 0, 1};
         },
         "outside the image"},
        {"RLE8 delta beyond the row end, then pixels",
         [](BmpRecipe& r) {
             r.compression = 1;
             // The move leads to x = 200 and the run after it would write there.
             r.data = {0, 2, 200, 0, 2, 1, 0, 1};
         },
         "outside the image"},
        {"RLE4 run past the row end",
         [](BmpRecipe& r) {
             r.compression = 2;
             // Without 4-bit pixels the mismatch between depth and compression would be reported
             // instead of the run of three in a row of two.
             r.bitCount = 4;
             r.data = {3, 0x11, 0, 1};
         },
         "outside the image"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BmpRecipe r = ValidRecipe();
        c.change(r);
        const std::vector<uint8_t> file = r.Build();
        TBitmap bitmap;
        // The bitmap starts out with a size and format that differ from those in the recipe, so
        // that a load which fails halfway would be visible below.
        bitmap.Allocate(3, 1, pf24bit);
        TBytesStream stream(file.data(), file.size());
        try {
            bitmap.LoadFromStream(stream);
            // Records the failure without leaving the test, so the cases that follow still run.
            ADD_FAILURE() << "loaded";
        } catch (const EInvalidGraphic& e) {
            EXPECT_NE(e.Message.find("Bitmap image is not valid"), std::string::npos) << e.Message;
            EXPECT_NE(e.Message.find(c.message), std::string::npos) << e.Message;
        }
        // A failed load leaves the bitmap as it was.
        EXPECT_EQ(bitmap.Width(), 3);
        EXPECT_EQ(bitmap.PixelFormat(), pf24bit);
    }
}

// The valid file has 14 + 40 + 8 + 8 = 70 bytes, and each length from 0 to 69 is tried. Even the
// last one must fail, although it lacks only a byte of row padding.
TEST(BmpRead, EveryTruncationIsRefused) {
    for (bool statedSize : {true, false}) {
        BmpRecipe r = ValidRecipe();
        if (!statedSize) r.fileSize = 0;  // only the other checks catch the cut
        const std::vector<uint8_t> file = r.Build();
        // The whole file has to load in both variants, or the refusals below would prove nothing
        // about the cut.
        ASSERT_NO_THROW(Load(file));
        for (size_t length = 0; length < file.size(); ++length) {
            TBytesStream stream(file.data(), length);
            TBitmap bitmap;
            EXPECT_THROW(bitmap.LoadFromStream(stream), EInvalidGraphic)
                << length << " bytes, stated size " << statedSize;
        }
    }
}

TEST(BmpRead, ReadsFromTheStreamPosition) {
    std::vector<uint8_t> bytes = {'x', 'y', 'z'};
    const std::vector<uint8_t> file = ValidRecipe().Build();
    bytes.insert(bytes.end(), file.begin(), file.end());
    TBytesStream stream(bytes.data(), bytes.size());
    // Offsets in the header count from the start of the BMP data and not of the stream, so a
    // reader that seeks to absolute positions would be three bytes off. After the load the
    // position is at the end of the image.
    stream.SetPosition(3);
    TBitmap bitmap;
    bitmap.LoadFromStream(stream);
    EXPECT_EQ(bitmap.PixelColor(1, 1), clWhite);
    EXPECT_EQ(stream.Position(), static_cast<int64_t>(bytes.size()));
}

// ---- the conformance suite ----

std::string SuiteFolder() {
    return std::string(CLAROVEX_TESTDATA) + "/bmpsuite";
}

std::vector<std::string> SuiteFiles(const std::string& folder) {
    // A missing folder makes the iterator throw, so callers check for the suite first. The names
    // are sorted because the order in which a directory is listed is not defined.
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(SuiteFolder() + "/" + folder))
        if (entry.path().extension() == ".bmp") files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

// The suite is part of the repository: without it the test fails.
#define REQUIRE_SUITE()                                \
    if (!std::filesystem::is_directory(SuiteFolder())) \
    GTEST_FAIL() << "BMP suite missing at " << SuiteFolder() << " (tests/data/conformance)"

std::unique_ptr<TBitmap> LoadFile(const std::string& path) {
    TMemoryStream stream(ReadWholeFile(path));
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->LoadFromStream(stream);
    return bitmap;
}

// The reference rendering, decoded by libpng, as top-down BGR rows.
bool ReadReference(const std::string& path, int& width, int& height, std::vector<uint8_t>& bgr) {
    png_image image;
    // libpng's simplified interface expects a cleared structure with the version set before the
    // first call.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    // The output format must be set before PNG_IMAGE_SIZE, which computes the buffer from it.
    image.format = PNG_FORMAT_BGR;
    bgr.resize(PNG_IMAGE_SIZE(image));
    // A row stride of 0 asks for rows without padding from the top down, the layout that ImageBGR
    // produces.
    if (!png_image_finish_read(&image, nullptr, bgr.data(), 0, nullptr)) return false;
    width = static_cast<int>(image.width);
    height = static_cast<int>(image.height);
    return true;
}

// Reference renderings of the files in g/ (and the b/ file that must load).
const std::map<std::string, std::string> References = {
    {"pal1.bmp", "pal1.png"},
    {"pal1wb.bmp", "pal1.png"},
    {"pal1bg.bmp", "pal1bg.png"},
    {"pal4.bmp", "pal4.png"},
    {"pal4gs.bmp", "pal4gs.png"},
    {"pal4rle.bmp", "pal4.png"},
    {"pal8.bmp", "pal8.png"},
    {"pal8-0.bmp", "pal8.png"},
    {"pal8gs.bmp", "pal8gs.png"},
    {"pal8rle.bmp", "pal8.png"},
    {"pal8w126.bmp", "pal8w126.png"},
    {"pal8w125.bmp", "pal8w125.png"},
    {"pal8w124.bmp", "pal8w124.png"},
    {"pal8topdown.bmp", "pal8.png"},
    {"pal8nonsquare.bmp", "pal8nonsquare-e.png"},
    {"pal8os2.bmp", "pal8.png"},
    {"pal8v4.bmp", "pal8.png"},
    {"pal8v5.bmp", "pal8.png"},
    {"rgb16.bmp", "rgb16.png"},
    {"rgb16bfdef.bmp", "rgb16.png"},
    {"rgb16-565.bmp", "rgb16-565.png"},
    {"rgb16-565pal.bmp", "rgb16-565.png"},
    {"rgb24.bmp", "rgb24.png"},
    {"rgb24pal.bmp", "rgb24.png"},
    {"rgb32.bmp", "rgb24.png"},
    {"rgb32bfdef.bmp", "rgb24.png"},
    {"rgb32bf.bmp", "rgb24.png"},
    {"rgb16-880.bmp", "rgb16-880.png"},
};

// The ASSERT macros leave only this function, so a caller's loop goes on with the next file. A BMP
// that has no entry in References is a failure, so a file added to g/ needs an entry as well.
void ExpectMatchesReference(const std::string& path) {
    const std::string name = std::filesystem::path(path).filename().string();
    auto reference = References.find(name);
    ASSERT_NE(reference, References.end()) << "no reference rendering listed for " << name;
    int width = 0, height = 0;
    std::vector<uint8_t> expected;
    ASSERT_TRUE(
        ReadReference(SuiteFolder() + "/html/" + reference->second, width, height, expected));

    const auto bitmap = LoadFile(path);
    // The sizes must agree before the pixels are compared, because the loop below indexes both
    // vectors with one counter.
    ASSERT_EQ(bitmap->Width(), width);
    ASSERT_EQ(bitmap->Height(), height);
    const std::vector<uint8_t> actual = ImageBGR(*bitmap);
    // Five- and six-bit channels widen by bit replication, which may differ by
    // one from the reference's rounding; everything else is exact.
    const int tolerance = bitmap->PixelFormat() == pf15bit || bitmap->PixelFormat() == pf16bit;
    // A five-bit 3 becomes 24 by replication, while 3 * 255 / 31 rounds to 25, hence the tolerance
    // of 1 for those formats. Differences are counted so that a bad file gives one message and not
    // thousands.
    size_t differences = 0;
    for (size_t i = 0; i < actual.size(); ++i)
        differences += std::abs(actual[i] - expected[i]) > tolerance;
    EXPECT_EQ(differences, 0u) << name << " differs from " << reference->second;
}

TEST(BmpSuite, GoodFilesMatchTheirReferenceRenderings) {
    // The macro fails with a return from the enclosing function, so it has to stand in the test
    // body itself and before the folder is listed.
    REQUIRE_SUITE();
    const auto files = SuiteFiles("g");
    ASSERT_FALSE(files.empty());
    for (const std::string& path : files) {
        SCOPED_TRACE(path);
        ExpectMatchesReference(path);
    }
}

// These files may be accepted or refused, but a refusal must be EInvalidGraphic, and an accepted
// file must have the size of 127 x 64.
TEST(BmpSuite, QuestionableFilesLoadOrRaise) {
    REQUIRE_SUITE();
    const auto files = SuiteFiles("q");
    ASSERT_FALSE(files.empty());
    int loaded = 0;
    for (const std::string& path : files) {
        SCOPED_TRACE(path);
        try {
            const auto bitmap = LoadFile(path);
            EXPECT_EQ(bitmap->Width(), 127);
            EXPECT_EQ(bitmap->Height(), 64);
            ++loaded;
        } catch (const EInvalidGraphic& e) {
            EXPECT_NE(e.Message.find("Bitmap image is not valid"), std::string::npos) << e.Message;
        }
    }
    // Keeps a reader that refuses everything from passing: more than half of the files have to
    // load.
    EXPECT_GT(loaded, static_cast<int>(files.size()) / 2);
}

TEST(BmpSuite, BadFilesRaise) {
    REQUIRE_SUITE();
    // Faults that do not affect reading: absurd densities are not used, an
    // index beyond the table shows black, and a zero-width blue mask is a
    // colour without blue.
    const std::map<std::string, bool> loads = {{"baddens1.bmp", true},
                                               {"baddens2.bmp", true},
                                               {"pal8badindex.bmp", true},
                                               {"rgb16-880.bmp", true}};
    const auto files = SuiteFiles("b");
    ASSERT_FALSE(files.empty());
    for (const std::string& path : files) {
        const std::string name = std::filesystem::path(path).filename().string();
        SCOPED_TRACE(name);
        // Files named in the map must load, and the others in the folder must raise.
        if (loads.count(name)) {
            EXPECT_NO_THROW(LoadFile(path));
            continue;
        }
        EXPECT_THROW(LoadFile(path), EInvalidGraphic);
    }
    // For this file loading is not enough: its colours are compared too, which is why References
    // lists it beside the files of g/.
    ExpectMatchesReference(SuiteFolder() + "/b/rgb16-880.bmp");
}

TEST(BmpSuite, BadIndicesShowBlack) {
    REQUIRE_SUITE();
    const auto bitmap = LoadFile(SuiteFolder() + "/b/pal8badindex.bmp");
    // The raw row bytes can be taken as indices only in an 8-bit bitmap.
    ASSERT_EQ(bitmap->PixelFormat(), pf8bit);
    const size_t tableSize = bitmap->ColorTable().size();
    int beyond = 0;
    for (int y = 0; y < bitmap->Height(); ++y) {
        for (int x = 0; x < bitmap->Width(); ++x) {
            if (bitmap->ScanLine(y)[x] < tableSize) continue;
            ++beyond;
            EXPECT_EQ(bitmap->PixelColor(x, y), clBlack);
        }
    }
    // Without at least one index beyond the table the loop would have checked nothing.
    EXPECT_GT(beyond, 0);
}

}  // namespace
}  // namespace clarovex
