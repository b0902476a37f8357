// The TIFF reader's bounds on files built by hand: the pixel limit, the
// strip and tile sizes, the page limit, a page that is not there, and bytes
// that are no TIFF, each refused with its reason and without touching the
// bitmap. (Real files of every layout, made by libtiff's and netpbm's
// tools, are in tests/app/tiff_source_test.cpp.)
#include "platform/tiff.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <random>
#include <string>
#include <vector>

#include "platform/exceptions.h"
#include "platform/limits.h"
#include "platform/stream.h"
#include "tests/support/test_files.h"

namespace clarovex {
namespace {

// Describes a tiny file whose tags may claim any size. The defaults give a valid 1 x 1 grey page
// of 8 bits; a test changes just the fields it is about and calls Build.
struct TTinyTiff {
    uint32_t Width = 1, Height = 1;
    uint16_t Samples = 1;
    uint16_t Compression = 1;  // none; 5 LZW
    uint32_t RowsPerStrip = 1;
    uint32_t Tile = 0;  // a tile side; 0: stripped
    int Pages = 1;

    // Little-endian, each page's directory followed by the next; every page
    // points at the same few bytes of pixel data.
    std::vector<uint8_t> Build() const {
        // The header: "II" for little-endian, the number 42, and the offset of the first
        // directory, 8, which is right behind these eight bytes.
        std::vector<uint8_t> out = {'I', 'I', 42, 0, 8, 0, 0, 0};
        auto u16 = [&](uint32_t v) {
            out.push_back(static_cast<uint8_t>(v));
            out.push_back(static_cast<uint8_t>(v >> 8));
        };
        auto u32 = [&](uint32_t v) {
            u16(v & 0xFFFF);
            u16(v >> 16);
        };
        struct TEntry {
            uint16_t Tag, Type;
            uint32_t Value;
        };
        // TIFF wants the entries of a directory in ascending tag order, so the pushes below must
        // keep their places: 273 goes between 262 and 277.
        std::vector<TEntry> entries = {{256, 4, Width},
                                       {257, 4, Height},
                                       {258, 3, 8},
                                       {259, 3, Compression},
                                       {262, 3, Samples == 3 ? 2u : 1u}};
        if (Tile == 0) entries.push_back({273, 4, 0});  // strip offset, set below
        entries.push_back({277, 3, Samples});
        if (Tile == 0) {
            entries.push_back({278, 4, RowsPerStrip});
            // The byte count stays 16 whatever size the page claims. An enormous strip or tile can
            // thus be declared by a file of a few hundred bytes, and the reader has to refuse it
            // from the tags.
            entries.push_back({279, 4, 16});
        } else {
            entries.push_back({322, 4, Tile});
            entries.push_back({323, 4, Tile});
            entries.push_back({324, 4, 0});
            entries.push_back({325, 4, 16});
        }
        // A count of 2 bytes, 12 for each entry and 4 for the next directory's offset. A stripped
        // page has 9 entries, so 2 + 108 + 4 = 114 bytes; with one page the pixel data starts at 8
        // + 114 = 122.
        const uint32_t ifdSize = 2 + 12 * static_cast<uint32_t>(entries.size()) + 4;
        const uint32_t data = 8 + ifdSize * static_cast<uint32_t>(Pages);
        for (int page = 0; page < Pages; ++page) {
            u16(static_cast<uint32_t>(entries.size()));
            for (const TEntry& e : entries) {
                u16(e.Tag), u16(e.Type), u32(1);
                // The data offset depends on the number of entries, so the zeros stored for 273
                // and 324 are replaced here, once the list is complete.
                const uint32_t value = e.Tag == 273 || e.Tag == 324 ? data : e.Value;
                // A 16-bit value (type 3) sits in the first half of the 4-byte value field, and
                // the other half is padding.
                if (e.Type == 3)
                    u16(value), u16(0);
                else
                    u32(value);
            }
            // Links the pages: with three stripped pages, page 0 points at 8 + 114 = 122 and page
            // 1 at 236. The last one stores 0, which ends the chain.
            u32(page + 1 < Pages ? 8 + ifdSize * static_cast<uint32_t>(page + 1) : 0);
        }
        out.resize(out.size() + 16, 0x80);
        return out;
    }
};

TEST(TiffReader, RefusesWithItsReasonAndKeepsTheOldBitmap) {
    const std::string limit = std::to_string(MaxPixelCount);
    const std::string allocation = std::to_string(MaxTiffAllocation);
    TTinyTiff overLimit;
    overLimit.Width = 20000, overLimit.Height = 20000;
    TTinyTiff bigStrip;  // within the pixel limit, one LZW strip of 805 MB
    // 16384 x 16384 is 268435456 pixels; with 3 samples of one byte that makes the 805306368 bytes
    // in the expected reason.
    bigStrip.Width = bigStrip.Height = bigStrip.RowsPerStrip = 16384;
    bigStrip.Samples = 3, bigStrip.Compression = 5;
    // A non-zero Tile makes Build leave out the strip tags, so the copied RowsPerStrip has no
    // effect and the page is one tile of the same byte size.
    TTinyTiff bigTile = bigStrip;
    bigTile.Tile = 16384;
    TTinyTiff manyPages;
    manyPages.Pages = MaxTiffPages + 1;
    struct TCase {
        const char* Name;
        std::vector<uint8_t> File;
        int Page;
        std::string Reason;  // the start of it
    };
    // Page counts from 0 but the reasons count from 1, hence index 1 and "page 2". The page limit
    // is spelled out as 1000, so a change of MaxTiffPages needs that text changed too. The last
    // file has a good header whose directory offset, 0x7FFFFFFF, lies far beyond its 8 bytes.
    const TCase cases[] = {
        {"over the pixel limit", overLimit.Build(), 0,
         "20000 x 20000 pixels exceeds the limit of " + limit + " pixels"},
        {"a strip too large", bigStrip.Build(), 0,
         "a strip of 805306368 bytes exceeds the limit of " + allocation + " bytes"},
        {"a tile too large", bigTile.Build(), 0,
         "a tile of 805306368 bytes exceeds the limit of " + allocation + " bytes"},
        {"too many pages", manyPages.Build(), 0, "it has more than 1000 pages"},
        {"no such page", TTinyTiff{}.Build(), 1, "it has no page 2"},
        {"no TIFF", {'I', 'I', 42, 0, 0xFF, 0xFF, 0xFF, 0x7F}, 0, ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TBitmap bitmap;
        // An odd size that none of the files has, so a reader that resizes the bitmap before it
        // fails is noticed below.
        bitmap.Allocate(2, 3, pf24bit);
        try {
            ReadTiffPage(c.File.data(), c.File.size(), c.Page, bitmap);
            ADD_FAILURE() << "no error";
        } catch (const EInvalidGraphic& e) {
            const std::string start = "TIFF image is not valid: ";
            // Compares the beginning alone, since a reason may go on. With an empty Reason this
            // checks just the common prefix, and the next line asks that some reason follows it.
            EXPECT_EQ(e.Message.substr(0, start.size() + c.Reason.size()), start + c.Reason);
            EXPECT_GT(e.Message.size(), start.size());
        }
        EXPECT_EQ(bitmap.Width(), 2);
        EXPECT_EQ(bitmap.Height(), 3);
    }
}

TEST(TiffReader, CountsPagesAndReadsEach) {
    TTinyTiff three;
    three.Pages = 3;
    const std::vector<uint8_t> file = three.Build();
    EXPECT_EQ(CountTiffPages(file.data(), file.size()), 3);
    TBitmap bitmap;
    // Index 2 is the last of the three pages, so reading it means following the whole chain of
    // directories.
    ReadTiffPage(file.data(), file.size(), 2, bitmap);
    EXPECT_EQ(bitmap.Width(), 1);
    // Photometric 1 (min-is-black): the sample 0x80 is a middle grey.
    EXPECT_EQ(bitmap.PixelColor(0, 0), RGB(0x80, 0x80, 0x80));
}

// A bilevel page of random runs written by libtiff, and what libtiff's own
// RGBA reader makes of it: the reference for the reader's bilevel path.
struct TBilevelPage {
    uint32_t Width, Height, RowsPerStrip;
    uint16_t Compression, Photometric, FillOrder;
};

// Leaves the file at path for libtiff to open and also returns its bytes for ReadTiffPage. An
// empty result means that writing failed, so callers assert on it first.
std::vector<uint8_t> WriteBilevel(const TBilevelPage& page, const std::string& path) {
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (tif == nullptr) return {};
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, page.Width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, page.Height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, page.Compression);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, page.Photometric);
    TIFFSetField(tif, TIFFTAG_FILLORDER, page.FillOrder);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, page.RowsPerStrip);
    // Seeding from the size gives the same picture on every run. Pages of equal size get equal
    // pixels: both 1001 x 77 pages use seed 7084 and differ just in how they are stored.
    std::mt19937 rng(page.Width * 7 + page.Height);
    // Rounded up to whole bytes: 1001 pixels take 1008 / 8 = 126.
    std::vector<uint8_t> row((page.Width + 7) / 8);
    bool ink = false;
    for (uint32_t y = 0; y < page.Height; ++y) {
        // Runs of a few to a few dozen pixels, as text and strokes give.
        for (uint32_t x = 0; x < page.Width; ++x) {
            // One chance in 12 for each pixel to switch gives runs of 12 pixels on average. The
            // state carries over from row to row.
            if (rng() % 12 == 0) ink = !ink;
            // Pixels are packed from the high bit down, so x = 10 is bit 0x20 of row[1]. This
            // holds for either FillOrder, as libtiff reverses the bits itself when it writes. Bits
            // are cleared as well as set because the buffer is reused for the next row.
            if (ink)
                row[x / 8] = static_cast<uint8_t>(row[x / 8] | (0x80 >> (x % 8)));
            else
                row[x / 8] = static_cast<uint8_t>(row[x / 8] & ~(0x80 >> (x % 8)));
        }
        if (TIFFWriteScanline(tif, row.data(), y, 0) < 0) {
            TIFFClose(tif);
            return {};
        }
    }
    // Closing writes out the last strip and the directory, so the bytes may be read back only
    // afterwards.
    TIFFClose(tif);
    return test::ReadFileBytes(path);
}

TEST(TiffReader, BilevelPagesReadAsLibtiffsRgbaReaderReadsThem) {
    // The sizes include widths that end inside a byte and heights that leave a short last strip:
    // 77 rows in strips of 10 are seven full strips and one of 7 rows.
    const TBilevelPage pages[] = {
        {1, 1, 1, COMPRESSION_NONE, PHOTOMETRIC_MINISWHITE, FILLORDER_MSB2LSB},
        {7, 5, 2, COMPRESSION_NONE, PHOTOMETRIC_MINISBLACK, FILLORDER_MSB2LSB},
        {8, 3, 3, COMPRESSION_NONE, PHOTOMETRIC_MINISWHITE, FILLORDER_LSB2MSB},
        {1001, 77, 10, COMPRESSION_CCITTFAX4, PHOTOMETRIC_MINISWHITE, FILLORDER_MSB2LSB},
        {1001, 77, 77, COMPRESSION_CCITTFAX4, PHOTOMETRIC_MINISBLACK, FILLORDER_LSB2MSB},
        {640, 48, 16, COMPRESSION_CCITTFAX3, PHOTOMETRIC_MINISWHITE, FILLORDER_MSB2LSB},
        {333, 40, 7, COMPRESSION_PACKBITS, PHOTOMETRIC_MINISBLACK, FILLORDER_MSB2LSB},
        {257, 31, 1, COMPRESSION_LZW, PHOTOMETRIC_MINISWHITE, FILLORDER_MSB2LSB},
    };
    test::TTempDir dir;
    for (const TBilevelPage& page : pages) {
        SCOPED_TRACE(testing::Message()
                     << page.Width << "x" << page.Height << " in strips of " << page.RowsPerStrip
                     << ", compression " << page.Compression << ", photometric " << page.Photometric
                     << ", fill order " << page.FillOrder);
        const std::string path = dir.File("page.tif");
        const std::vector<uint8_t> file = WriteBilevel(page, path);
        ASSERT_FALSE(file.empty());
        TIFF* tif = TIFFOpen(path.c_str(), "r");
        ASSERT_NE(tif, nullptr);
        std::vector<uint32_t> raster(size_t{page.Width} * page.Height);
        // Top-left orientation makes raster row y match ScanLine(y); libtiff's plain RGBA call
        // puts the bottom row first. The final 1 makes it stop at the first error and not hand
        // back a partly filled raster.
        const int read = TIFFReadRGBAImageOriented(tif, page.Width, page.Height, raster.data(),
                                                   ORIENTATION_TOPLEFT, 1);
        TIFFClose(tif);
        ASSERT_EQ(read, 1);

        TBitmap bitmap;
        ReadTiffPage(file.data(), file.size(), 0, bitmap);
        ASSERT_EQ(bitmap.Width(), static_cast<int>(page.Width));
        ASSERT_EQ(bitmap.Height(), static_cast<int>(page.Height));
        size_t black = 0;
        for (uint32_t y = 0; y < page.Height; ++y) {
            // The bitmap stores blue, green, red in 3 bytes even for a bilevel page, while libtiff
            // packs a pixel into 32 bits, hence its TIFFGet macros.
            const uint8_t* bgr = bitmap.ScanLine(static_cast<int>(y));
            for (uint32_t x = 0; x < page.Width; ++x, bgr += 3) {
                const uint32_t p = raster[size_t{y} * page.Width + x];
                ASSERT_EQ(bgr[0], TIFFGetB(p)) << x << "," << y;
                ASSERT_EQ(bgr[1], TIFFGetG(p)) << x << "," << y;
                ASSERT_EQ(bgr[2], TIFFGetR(p)) << x << "," << y;
                // One channel is enough to tell black from white. The count guards against two
                // blank pictures that agree and prove nothing.
                black += bgr[0] == 0;
            }
        }
        // Both colours occur, except on the one-pixel page.
        if (page.Width > 1) {
            EXPECT_GT(black, 0u);
            EXPECT_LT(black, size_t{page.Width} * page.Height);
        }
    }
}

// A fax strip whose code runs out before its rows do fails the page, as the
// RGBA reader's warnings failed it.
TEST(TiffReader, AFaxStripCutShortFailsThePage) {
    test::TTempDir dir;
    const std::string path = dir.File("fax.tif");
    std::vector<uint8_t> file = WriteBilevel(
        {600, 64, 64, COMPRESSION_CCITTFAX4, PHOTOMETRIC_MINISWHITE, FILLORDER_MSB2LSB}, path);
    ASSERT_FALSE(file.empty());
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(tif, nullptr);
    // RowsPerStrip equals the height, 64, so strip 0 holds the whole page and its offset and
    // length cover all the fax data.
    const uint64_t offset = TIFFGetStrileOffset(tif, 0), bytes = TIFFGetStrileByteCount(tif, 0);
    TIFFClose(tif);
    // Makes sure that there is a real half to destroy: at least 20 bytes get zeroed.
    ASSERT_GT(bytes, 40u);
    // The strip's second half becomes codes of nothing.
    for (uint64_t i = offset + bytes / 2; i < offset + bytes; ++i) file[i] = 0;
    TBitmap bitmap;
    bitmap.Allocate(2, 3, pf24bit);
    try {
        ReadTiffPage(file.data(), file.size(), 0, bitmap);
        ADD_FAILURE() << "no error";
    } catch (const EInvalidGraphic& e) {
        // rfind with position 0 is a test for the prefix. The rest of the message is left open,
        // since it depends on where decoding stops.
        EXPECT_EQ(e.Message.rfind("TIFF image is not valid: ", 0), 0u) << e.Message;
    }
    EXPECT_EQ(bitmap.Width(), 2);
}

}  // namespace
}  // namespace clarovex
