// the writer, byte-exact where the format fixes the bytes, and every
// written file decoded by libpng.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "platform/bitmap.h"
#include "tests/png/libpng_oracle.h"
#include "tests/png/png_test_util.h"

using namespace clarovex;
using namespace clarovex::test;

namespace {

// Saves images and checks the files in two ways: byte for byte where chunk layout, filters and
// zlib level settle the result, and by comparing libpng's samples with the stored pixels.
// Typically MakeStorageImage lays out the storage, FillRandom or direct writes fill it, SaveBytes
// writes the file, and ExpectLibpngDecodesStorage compares it with what ExpectedSample finds in
// storage. That comparison comes after the save, because saving can change the header: a 2-bit
// image becomes a 4-bit one.
void FillRandom(TPNGObject& png, uint32_t seed) {
    std::mt19937 rng(seed);
    TChunkIHDR& h = png.HeaderChunk();
    for (auto& b : h.DibSection) b = static_cast<uint8_t>(rng());
    for (auto& b : h.AlphaStorage) b = static_cast<uint8_t>(rng());
    // Indexed stored values must fit what the depth can say.
    if (h.IndexedDib && h.BitDepth == 2) {
        for (auto& b : h.DibSection) {
            // A 2-bit image is stored with two pixels per byte, four bits each. Masking limits
            // both to 0 to 3: 0xB6 gives 3 and 2.
            unsigned hi = (b >> 4) & 3, lo = b & 3;
            // Grey levels are spread over the 4-bit range, so 3 and 2 become 15 and 10 and the
            // byte 0xFA. Palette indices must stay as they are, since scaling would select other
            // entries.
            if (h.ColorType == COLOR_GRAYSCALE) hi *= 5, lo *= 5;
            b = static_cast<uint8_t>(hi << 4 | lo);
        }
    }
}

// The sample the file must carry for stored pixel (x, y), channel c.
unsigned ExpectedSample(TPNGObject& png, uint32_t x, uint32_t y, int c) {
    TChunkIHDR& h = png.HeaderChunk();
    const uint8_t* row = png.PixelRow(static_cast<int>(y));
    // Takes pixel x out of a packed row whose leftmost pixel is in the highest bits. With 4 bits,
    // x = 1 gives perByte 2 and shift 0, the low half of byte 0; with 1 bit, x = 2 gives shift 5.
    // With 8 bits the shift is 0 and the whole byte is taken.
    auto packed = [&](int bits) {
        unsigned perByte = 8 / bits;
        return (row[x / perByte] >> ((perByte - 1 - x % perByte) * bits)) & ((1u << bits) - 1);
    };
    const bool deep = h.BitDepth == 16;
    switch (h.ColorType) {
        case COLOR_GRAYSCALE:
        case COLOR_PALETTE:
            // Storage row keeps only the high byte of a 16-bit sample; the file must carry zero as
            // the low byte.
            if (deep) return row[x] << 8;
            // StoredBits, not BitDepth, is the width in storage; the two can differ, as 2-bit
            // images take four bits per pixel.
            return packed(h.StoredBits());
        case COLOR_RGB:
        case COLOR_RGBALPHA: {
            // Pixels are stored blue, green, red, so red (c = 0) is at offset 2. Alpha, channel 3,
            // has a row of its own with one byte per pixel.
            unsigned v = c < 3 ? row[x * 3 + 2 - c] : png.AlphaRow(static_cast<int>(y))[x];
            return deep ? v << 8 : v;
        }
        case COLOR_GRAYSCALEALPHA: {
            unsigned v = c == 0 ? row[x] : png.AlphaRow(static_cast<int>(y))[x];
            return deep ? v << 8 : v;
        }
    }
    return 0;
}

int Channels(uint8_t colorType) {
    switch (colorType) {
        case COLOR_RGB:
            return 3;
        case COLOR_GRAYSCALEALPHA:
            return 2;
        case COLOR_RGBALPHA:
            return 4;
        default:
            return 1;
    }
}

void ExpectLibpngDecodesStorage(TPNGObject& png, const Bytes& file) {
    LibpngImage raw = LibpngDecodeRaw(file);
    // A failed ASSERT leaves only this helper; the calling test continues with its next line.
    ASSERT_TRUE(raw.Ok) << raw.Error;
    TChunkIHDR& h = png.HeaderChunk();
    ASSERT_EQ(raw.Width, h.Width);
    ASSERT_EQ(raw.Height, h.Height);
    EXPECT_EQ(raw.BitDepth, h.BitDepth);
    const int channels = Channels(h.ColorType);
    const int bytes = h.BitDepth == 16 ? 2 : 1;
    for (uint32_t y = 0; y < h.Height; ++y)
        for (uint32_t x = 0; x < h.Width; ++x)
            for (int c = 0; c < channels; ++c) {
                // The decoded rows have one entry per sample, also for depths below 8, so no bits
                // need to be unpacked on this side.
                const uint8_t* s = &raw.Rows[y][(x * channels + c) * bytes];
                // PNG stores 16-bit samples with the high byte first.
                unsigned got = bytes == 2 ? (s[0] << 8 | s[1]) : s[0];
                ASSERT_EQ(got, ExpectedSample(png, x, y, c)) << x << "," << y << " c" << c;
            }
}

struct PngFormat {
    uint8_t ColorType, Depth;
};
// The fifteen pairs of colour type and bit depth that PNG allows.
const PngFormat kFormats[] = {{0, 1}, {0, 2}, {0, 4}, {0, 8}, {0, 16}, {2, 8}, {2, 16}, {3, 1},
                              {3, 2}, {3, 4}, {3, 8}, {4, 8}, {4, 16}, {6, 8}, {6, 16}};

}  // namespace

TEST(PngWriter, ThreeByTwoWhiteBitmapBytes) {
    TBitmap bitmap;
    bitmap.Allocate(3, 2, pf24bit);
    // Nine bytes are the three pixels of a row; the stride is 12, and the three padding bytes are
    // not set.
    for (int y = 0; y < 2; ++y) std::memset(bitmap.ScanLine(y), 0xFF, 9);
    TPNGObject png;
    png.Assign(&bitmap);
    EXPECT_EQ(png.HeaderChunk().RowStride(), 12);
    EXPECT_EQ(png.TransparencyKind(), tkNone);
    Bytes plain = SaveBytes(png);
    EXPECT_EQ(ChunkTypes(plain), (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));

    png.SetTransparent(true);
    png.SetKeyColor(clWhite);
    Bytes file = SaveBytes(png);
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 8), (Bytes{137, 80, 78, 71, 13, 10, 26, 10}));
    auto chunks = ParseChunks(file);
    ASSERT_EQ(ChunkTypes(file), (std::vector<std::string>{"IHDR", "tRNS", "IDAT", "IEND"}));
    for (const auto& c : chunks) EXPECT_TRUE(c.CrcOk) << c.Type;
    // Width and height as 4-byte big-endian numbers, then depth 8 and colour type 2, then zeros
    // for compression, filter method and interlacing.
    EXPECT_EQ(chunks[0].Data, (Bytes{0, 0, 0, 3, 0, 0, 0, 2, 8, 2, 0, 0, 0}));
    EXPECT_EQ(chunks[1].Data, (Bytes{0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF}));
    EXPECT_TRUE(chunks[3].Data.empty());
    // The checksum covers the chunk type and its data. IEND has no data, so this value is the same
    // in any PNG file.
    EXPECT_EQ(chunks[3].Crc, 0xAE426082u);
    EXPECT_EQ(Bytes(file.end() - 4, file.end()), (Bytes{0xAE, 0x42, 0x60, 0x82}));
    // Filter byte 1 is Sub: the first pixel stays 0xFF and the differences after it are 0. Sub
    // does not look at the row above, so both rows come out the same.
    const Bytes row = {1, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(ImageDataStream(file), Concat({row, row}));

    // zlib level 7 with zlib's defaults: the same bytes as compress2 at level 7.
    EXPECT_EQ(chunks[2].Data, Zlib(Concat({row, row}), 7));

    LibpngImage rgba = LibpngDecodeRGBA(file);
    ASSERT_TRUE(rgba.Ok) << rgba.Error;
    // White is the key, so libpng gives each pixel alpha 0 and keeps its colour.
    for (const auto& r : rgba.Rows)
        EXPECT_EQ(r, (Bytes{255, 255, 255, 0, 255, 255, 255, 0, 255, 255, 255, 0}));
}

// An image without chunks (new, or emptied by Assign of nothing) writes the
// signature and no chunk: no reader takes that for an image, ours and
// libpng both report the file as cut short.
TEST(PngWriter, AnEmptyImageWritesNoChunkAndReadsBackAsTruncated) {
    TPNGObject emptied;
    MakeStorageImage(emptied, 3, 2, 8, COLOR_RGB);
    emptied.Assign(nullptr);
    TPNGObject fresh;
    // Both ways to an image without chunks must write the same eight bytes.
    for (TPNGObject* png : {&fresh, &emptied}) {
        const Bytes bytes = SaveBytes(*png);
        EXPECT_EQ(bytes, (Bytes{137, 80, 78, 71, 13, 10, 26, 10}));
        EXPECT_TRUE(ParseChunks(bytes).empty());
        TPNGObject back;
        EXPECT_THROW(LoadBytes(back, bytes), EPngUnexpectedEnd);
        EXPECT_FALSE(LibpngDecodeRaw(bytes).Ok);
    }
}

TEST(PngWriter, IdatChunksOfTheLimitAndTheRest) {
    // A one-row grey image stored uncompressed (level 0) whose zlib stream is
    // exactly 150000 bytes long: found by widening the row one pixel at a time.
    TPNGObject png;
    // Set once before the loop; the test relies on the level staying the same when
    // MakeStorageImage sets the image up again.
    png.DeflateLevel = 0;
    bool found = false;
    // The search runs downward from 150000, because the stream is longer than the row: it also
    // holds the filter byte, the zlib header and checksum, and a header for each stored block.
    for (uint32_t width = 150000; width > 149000 && !found; --width) {
        MakeStorageImage(png, width, 1, 8, COLOR_GRAYSCALE);
        Bytes file = SaveBytes(png);
        std::vector<size_t> sizes;
        size_t total = 0;
        for (const auto& c : ParseChunks(file))
            if (c.Type == "IDAT") sizes.push_back(c.Data.size()), total += c.Data.size();
        if (total != 150000) continue;
        found = true;
        // Two full chunks make 131070 bytes, which leaves 18930 of the 150000.
        EXPECT_EQ(sizes, (std::vector<size_t>{65535, 65535, 18930}));
        Bytes stream = ImageDataStream(file);
        // Inflated, the stream is the row and its filter byte, without the zlib overhead.
        EXPECT_EQ(stream.size(), width + 1u);
    }
    EXPECT_TRUE(found);
}

TEST(PngWriter, LargerIdatChunkLimit) {
    TPNGObject png;
    png.DeflateLevel = 0;
    // The limit, like the level, is set before the storage is made and must still apply when the
    // file is saved.
    png.SetIdatChunkLimit(100000);
    MakeStorageImage(png, 1000, 300, 8, COLOR_GRAYSCALE);
    FillRandom(png, 3);
    Bytes file = SaveBytes(png);
    std::vector<size_t> sizes;
    for (const auto& c : ParseChunks(file))
        if (c.Type == "IDAT") sizes.push_back(c.Data.size());
    // The rows alone are 300 * 1001 = 300300 bytes and level 0 does not shrink them, so at least
    // three chunks are certain.
    ASSERT_GE(sizes.size(), 3u);
    // Only the last chunk may be shorter than the limit. Writing the condition as i + 1 < size
    // avoids subtracting from an unsigned size.
    for (size_t i = 0; i + 1 < sizes.size(); ++i) EXPECT_EQ(sizes[i], 100000u);
    EXPECT_LE(sizes.back(), 100000u);
    ExpectLibpngDecodesStorage(png, file);
}

// DeflateRows gives the image data alone: the zlib stream that the IDAT
// chunks of the file carry, however many there are, which inflates to the
// filtered rows.
TEST(PngWriter, DeflateRowsIsTheStreamTheIdatChunksCarry) {
    struct Case {
        const char* Name;
        uint32_t Width, Height;
        uint8_t ColorType;
        TInterlaceMethod Interlacing;
        uint8_t Level;
        // The expected counts follow from chunks of at most 65535 bytes. Random RGB at 400 x 300
        // hardly compresses: 300 * 1201 = 360300 bytes need six. The stored image has 300 * 301 =
        // 90300 bytes plus overhead and needs two.
        size_t IdatChunks;  // in the file
    } cases[] = {
        {"small RGB", 5, 3, COLOR_RGB, ilNone, 7, 1},
        {"noise over several IDAT chunks", 400, 300, COLOR_RGB, ilNone, 7, 6},
        {"Adam7 grey with alpha", 33, 17, COLOR_GRAYSCALEALPHA, ilAdam7, 7, 1},
        {"stored, level 0", 300, 300, COLOR_GRAYSCALE, ilNone, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TPNGObject png;
        MakeStorageImage(png, c.Width, c.Height, 8, c.ColorType);
        FillRandom(png, c.Width);
        png.Interlacing = c.Interlacing;
        png.DeflateLevel = c.Level;
        const Bytes file = SaveBytes(png);
        size_t chunks = 0;
        Bytes carried;
        for (const auto& chunk : ParseChunks(file)) {
            if (chunk.Type != "IDAT") continue;
            ++chunks;
            // Joined in file order, since the IDAT chunks are pieces of one zlib stream and cannot
            // be inflated one by one.
            carried.insert(carried.end(), chunk.Data.begin(), chunk.Data.end());
        }
        EXPECT_EQ(chunks, c.IdatChunks);
        TMemoryStream rows;
        png.DeflateRows(rows);
        EXPECT_EQ(rows.Bytes(), carried);
        const Bytes inflated = Inflate(rows.Bytes());
        EXPECT_EQ(inflated, ImageDataStream(file));
        // Adam7 is left out because each row of each pass has a filter byte of its own. Without it
        // the size is simple: 5 x 3 RGB gives 3 * (1 + 15) = 48.
        if (c.Interlacing == ilNone) {
            const size_t channels = c.ColorType == COLOR_RGB         ? 3
                                    : c.ColorType == COLOR_GRAYSCALE ? 1
                                                                     : 2;
            EXPECT_EQ(inflated.size(), c.Height * (1 + channels * c.Width));
        }
    }
    // Without a header there are no rows to describe, so DeflateRows throws; saving such an image
    // writes the bare signature instead.
    TPNGObject empty;
    EXPECT_THROW(
        {
            TMemoryStream rows;
            empty.DeflateRows(rows);
        },
        EPNGHeaderNotPresent);
}

TEST(PngWriter, TwoBitImageIsWrittenAsFourBit) {
    for (uint8_t colorType : {COLOR_GRAYSCALE, COLOR_PALETTE}) {
        TPNGObject png;
        MakeStorageImage(png, 5, 3, 2, colorType);
        if (colorType == COLOR_PALETTE)
            png.ChunkList.InsertAt(std::make_unique<TChunkPLTE>(&png), 1);
        FillRandom(png, 9);
        Bytes file = SaveBytes(png);
        // Saving changes the image itself, not just the file, and the comparison below reads the
        // depth from this header.
        EXPECT_EQ(png.HeaderChunk().BitDepth, 4);
        // Byte 8 of IHDR is the depth; it follows the two 4-byte dimensions.
        EXPECT_EQ(ParseChunks(file)[0].Data[8], 4);
        ExpectLibpngDecodesStorage(png, file);
    }
}

TEST(PngWriter, EveryColourTypeAndDepthDecodesInLibpng) {
    for (const PngFormat& f : kFormats) {
        for (TInterlaceMethod interlace : {ilNone, ilAdam7}) {
            // Width 1 leaves some Adam7 passes without pixels, 7 stays just inside the 8-pixel
            // pattern and 33 goes one past four of them. The height is two more than the width, so
            // swapped dimensions are noticed.
            for (uint32_t size : {1u, 7u, 33u}) {
                SCOPED_TRACE(testing::Message() << int(f.ColorType) << "/" << int(f.Depth) << " i"
                                                << int(interlace) << " " << size);
                TPNGObject png;
                MakeStorageImage(png, size, size + 2, f.Depth, f.ColorType);
                if (f.ColorType == COLOR_PALETTE)
                    png.ChunkList.InsertAt(std::make_unique<TChunkPLTE>(&png), 1);
                FillRandom(png, size * 31 + f.Depth);
                png.Interlacing = interlace;
                Bytes file = SaveBytes(png);
                // Byte 12, the last of IHDR, is the interlace method.
                EXPECT_EQ(ParseChunks(file)[0].Data[12], interlace);
                ExpectLibpngDecodesStorage(png, file);
                if (f.ColorType == COLOR_PALETTE) {
                    LibpngImage raw = LibpngDecodeRaw(file);
                    // The handle is kept in a local because entries refers into the palette
                    // object.
                    const HPALETTE palette = png.Palette();
                    const auto& entries = palette->Entries;
                    ASSERT_EQ(raw.Palette.size(), entries.size() * 3);
                    for (size_t i = 0; i < entries.size(); ++i) {
                        EXPECT_EQ(raw.Palette[i * 3], entries[i].peRed);
                        EXPECT_EQ(raw.Palette[i * 3 + 2], entries[i].peBlue);
                    }
                }
            }
        }
    }
}

TEST(PngWriter, EveryFilterSetWritesDecodableRows) {
    // Five filters give 32 possible sets, the empty one included.
    for (unsigned bits = 0; bits < 32; ++bits) {
        TFilterSet set;
        set.Bits = static_cast<uint8_t>(bits);
        // These formats have 3, 8, less than 1 and 2 bytes per pixel, the distance at which Sub,
        // Average and Paeth look back.
        for (const PngFormat& f :
             {PngFormat{2, 8}, PngFormat{6, 16}, PngFormat{0, 1}, PngFormat{4, 8}}) {
            SCOPED_TRACE(testing::Message() << "set " << bits << " " << int(f.ColorType));
            TPNGObject png;
            MakeStorageImage(png, 13, 9, f.Depth, f.ColorType);
            // Smooth content so that the filters score differently.
            TChunkIHDR& h = png.HeaderChunk();
            for (size_t i = 0; i < h.DibSection.Size(); ++i)
                h.DibSection[i] = static_cast<uint8_t>((i / 7) * 3 + (i % 5));
            for (size_t i = 0; i < h.AlphaStorage.Size(); ++i)
                h.AlphaStorage[i] = static_cast<uint8_t>(i);
            png.RowFilters = set;
            Bytes file = SaveBytes(png);
            ExpectLibpngDecodesStorage(png, file);
            const Bytes stream = ImageDataStream(file);
            // A row in the stream is its filter byte and RowBytes of data, so row y begins at y *
            // (rowBytes + 1).
            const size_t rowBytes = png.RowGeometry().RowBytes;
            for (size_t y = 0; y < 9; ++y) {
                const uint8_t filter = stream[y * (rowBytes + 1)];
                int count = 0;
                // Ends up as the last filter found in the set, so it means something only when
                // count is 1.
                TFilter only = rfNone;
                for (uint8_t k = 0; k < 5; ++k)
                    if (set.Has(static_cast<TFilter>(k))) ++count, only = static_cast<TFilter>(k);
                // An empty set means None, and a single filter is used without scoring. With
                // several, the writer may still fall back to None even if the set does not contain
                // it.
                if (count == 0)
                    EXPECT_EQ(filter, rfNone);
                else if (count == 1)
                    EXPECT_EQ(filter, only);
                else
                    EXPECT_TRUE(filter == rfNone || set.Has(static_cast<TFilter>(filter)));
            }
        }
    }
}

TEST(PngWriter, FilterChoiceRules) {
    // A grey 8-bit image of two rows; the filter byte of each row.
    struct Case {
        // A filter scores when an output byte equals one of the two before it. Under Sub, {1, 3,
        // 8, 15, 25, 40} becomes 1, 2, 5, 7, 10, 15, which has no such repeat, so Sub does not
        // score. The constant row becomes 5, 0, 0, 0, 0, 0, which does. If nothing scores, the row
        // is written with None.
        TFilterSet Set;
        Bytes Row0, Row1;
        uint8_t Filter0, Filter1;
    } cases[] = {
        // Default {Sub}: Sub whatever the score.
        {{rfSub}, {1, 3, 8, 15, 25, 40}, {1, 3, 8, 15, 25, 40}, 1, 1},
        // No byte of the Sub or Paeth output equals one of the two before it: None.
        {{rfSub, rfPaeth}, {1, 3, 8, 15, 25, 40}, {2, 9, 13, 30, 31, 60}, 0, 0},
        // A constant row: Sub scores, Paeth ties with it, the earlier (Sub) wins.
        {{rfSub, rfPaeth}, {5, 5, 5, 5, 5, 5}, {1, 3, 8, 15, 25, 40}, 1, 0},
        // Paeth against a repeated previous row gives zeros; Sub does not score.
        {{rfSub, rfPaeth}, {1, 3, 8, 15, 25, 40}, {1, 3, 8, 15, 25, 40}, 0, 4},
        // None ties with Sub on a constant row and comes first.
        {{rfNone, rfSub}, {5, 5, 5, 5, 5, 5}, {5, 5, 5, 5, 5, 5}, 0, 0},
        // The row repeats the previous one: Up gives all zeros.
        {{rfSub, rfUp}, {1, 3, 8, 15, 25, 40}, {1, 3, 8, 15, 25, 40}, 0, 2},
        {{rfNone}, {5, 5, 5, 5, 5, 5}, {5, 5, 5, 5, 5, 5}, 0, 0},
        {{}, {5, 5, 5, 5, 5, 5}, {5, 5, 5, 5, 5, 5}, 0, 0},
        {{rfAverage}, {1, 3, 8, 15, 25, 40}, {1, 3, 8, 15, 25, 40}, 3, 3},
    };
    for (const auto& c : cases) {
        TPNGObject png;
        MakeStorageImage(png, 6, 2, 8, COLOR_GRAYSCALE);
        std::memcpy(png.PixelRow(0), c.Row0.data(), 6);
        std::memcpy(png.PixelRow(1), c.Row1.data(), 6);
        png.RowFilters = c.Set;
        Bytes file = SaveBytes(png);
        Bytes stream = ImageDataStream(file);
        // Two rows of one filter byte and six pixels, so the filter bytes are at 0 and 7.
        ASSERT_EQ(stream.size(), 14u);
        EXPECT_EQ(stream[0], c.Filter0) << int(c.Set.Bits);
        EXPECT_EQ(stream[7], c.Filter1) << int(c.Set.Bits);
        ExpectLibpngDecodesStorage(png, file);
    }
}

TEST(PngWriter, SixteenBitSamplesGetZeroLowBytes) {
    TPNGObject png;
    MakeStorageImage(png, 3, 2, 16, COLOR_RGBALPHA);
    FillRandom(png, 5);
    for (auto& b : png.HeaderChunk().LowByteStorage) b = 0x5A;  // never written
    // A row is 25 bytes: the filter byte and three pixels of four 16-bit samples. The low byte of
    // the sample at offset i is at 1 + i + 1. Sub works eight bytes back and so subtracts low
    // bytes from low bytes, which leaves zeros as zeros.
    Bytes stream = ImageDataStream(SaveBytes(png));
    for (int y = 0; y < 2; ++y)
        for (int i = 0; i < 24; i += 2) EXPECT_NE(stream[size_t(y) * 25 + 1 + i + 1], 0x5A);
    // With filter None the stream holds the samples themselves, so zero can be checked directly.
    png.RowFilters = {rfNone};
    stream = ImageDataStream(SaveBytes(png));
    for (int y = 0; y < 2; ++y)
        for (int i = 0; i < 24; i += 2) EXPECT_EQ(stream[size_t(y) * 25 + 1 + i + 1], 0);
}

TEST(PngWriter, Adam7OneByEightUsesPassesOneThreeFiveSeven) {
    TPNGObject png;
    MakeStorageImage(png, 1, 8, 8, COLOR_GRAYSCALE);
    // Each row has its own value, so the order of the values in the stream shows the order of the
    // rows.
    for (int y = 0; y < 8; ++y) png.PixelRow(y)[0] = static_cast<uint8_t>(10 * y);
    png.Interlacing = ilAdam7;
    Bytes file = SaveBytes(png);
    // Pass 1: row 0; pass 3: row 4; pass 5: rows 2, 6; pass 7: rows 1, 3, 5, 7.
    EXPECT_EQ(ImageDataStream(file),
              (Bytes{1, 0, 1, 40, 1, 20, 1, 60, 1, 10, 1, 30, 1, 50, 1, 70}));
    ExpectLibpngDecodesStorage(png, file);
}

TEST(PngWriter, InterlacingComesFromTheImageNotTheHeader) {
    TPNGObject png;
    MakeStorageImage(png, 4, 4, 8, COLOR_RGB);
    // The header is set against the image's Interlacing on purpose; byte 12 of the file shows that
    // Interlacing decides.
    png.HeaderChunk().InterlaceMethod = 1;
    png.Interlacing = ilNone;
    EXPECT_EQ(ParseChunks(SaveBytes(png))[0].Data[12], 0);
}

TEST(PngWriter, DeflateLevelsAndTheirStreams) {
    // 12 lies above zlib's highest level and must work like 9.
    for (int level : {0, 1, 6, 9, 12}) {
        TPNGObject png;
        MakeStorageImage(png, 20, 10, 8, COLOR_RGB);
        FillRandom(png, 17);
        png.DeflateLevel = static_cast<uint8_t>(level);
        const Bytes file = SaveBytes(png);
        const Bytes stream = ImageDataStream(file);
        // zlib's defaults at that level (levels above 9 compress at 9).
        Bytes idat;
        for (const auto& c : ParseChunks(file))
            if (c.Type == "IDAT") idat.insert(idat.end(), c.Data.begin(), c.Data.end());
        // Deflating the inflated rows again gives the same bytes only if the writer uses the same
        // zlib settings as the Zlib helper, so this checks more than that the stream can be read.
        EXPECT_EQ(idat, Zlib(stream, std::min(level, 9))) << level;
        ExpectLibpngDecodesStorage(png, file);
    }
}

// Taking a bitmap's pixels writes what copying them writes; only a 24-bit
// bitmap, whose rows the header stores the same way, gives its block away.
TEST(PngWriter, ImportTakingTheBitmapWritesTheSameFile) {
    // The 24-bit sizes cover rows with and without padding: 7 pixels take 21 bytes in a stride of
    // 24, 4 pixels fill 12 exactly, and 1 pixel takes 3 of 4.
    struct Case {
        TPixelFormat Format;
        int Width, Height;
        bool Transparent;
    } cases[] = {{pf24bit, 7, 5, false}, {pf24bit, 4, 3, true}, {pf24bit, 1, 1, true},
                 {pf8bit, 7, 5, false},  {pf1bit, 9, 2, true},  {pf32bit, 5, 4, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Format << " " << c.Width << "x" << c.Height);
        std::mt19937 rng(static_cast<uint32_t>(c.Width * 31 + c.Format));
        TBitmap bitmap;
        bitmap.Allocate(c.Width, c.Height, c.Format);
        for (int y = 0; y < c.Height; ++y)
            for (int x = 0; x < c.Width; ++x)
                bitmap.SetPixelColor(x, y, static_cast<TColor>(rng() & 0xFFFFFF));
        bitmap.SetTransparent(c.Transparent);
        TBitmap taken;
        // A second bitmap with the same pixels, so that one can be given away while the other
        // still supplies the arguments for both imports.
        taken.Assign(&bitmap);
        // Remembered before the import, to tell afterwards whether the pixel block was handed over
        // or copied.
        const uint8_t* const block = taken.Bits();

        TPNGObject copied, took;
        copied.ImportBitmap(bitmap, bitmap.Transparent(), ColorToRGB(bitmap.TransparentColor()));
        // std::move only permits taking the block; ImportBitmap decides by format whether it does.
        // Looking at taken afterwards is intended, as its state is part of what is tested.
        took.ImportBitmap(std::move(taken), bitmap.Transparent(),
                          ColorToRGB(bitmap.TransparentColor()));
        const Bytes file = SaveBytes(copied);
        EXPECT_EQ(SaveBytes(took), file);
        ExpectLibpngDecodesStorage(took, file);
        if (c.Format == pf24bit) {
            EXPECT_TRUE(taken.Empty());
            // The same address shows that the header now holds the bitmap's own block and no
            // pixels were copied.
            EXPECT_EQ(took.HeaderChunk().DibSection.Data(), block);
        } else {
            // The other formats are converted or copied, so the source must keep its size and its
            // block although it was passed as movable.
            EXPECT_EQ(taken.Width(), c.Width);
            EXPECT_EQ(taken.Bits(), block);
            EXPECT_NE(took.HeaderChunk().DibSection.Data(), block);
        }
    }
}
