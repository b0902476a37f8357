// The TIFF reader's bounds on files built by hand: the pixel limit, the
// strip and tile sizes, the page limit, a page that is not there, and bytes
// that are no TIFF, each refused with its reason and without touching the
// bitmap. (Real files of every layout, made by libtiff's and netpbm's
// tools, are in tests/app/tiff_source_test.cpp.)
#include "platform/tiff.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/exceptions.h"
#include "platform/limits.h"

namespace clarovex {
namespace {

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
        std::vector<TEntry> entries = {{256, 4, Width},
                                       {257, 4, Height},
                                       {258, 3, 8},
                                       {259, 3, Compression},
                                       {262, 3, Samples == 3 ? 2u : 1u}};
        if (Tile == 0) entries.push_back({273, 4, 0});  // strip offset, set below
        entries.push_back({277, 3, Samples});
        if (Tile == 0) {
            entries.push_back({278, 4, RowsPerStrip});
            entries.push_back({279, 4, 16});
        } else {
            entries.push_back({322, 4, Tile});
            entries.push_back({323, 4, Tile});
            entries.push_back({324, 4, 0});
            entries.push_back({325, 4, 16});
        }
        const uint32_t ifdSize = 2 + 12 * static_cast<uint32_t>(entries.size()) + 4;
        const uint32_t data = 8 + ifdSize * static_cast<uint32_t>(Pages);
        for (int page = 0; page < Pages; ++page) {
            u16(static_cast<uint32_t>(entries.size()));
            for (const TEntry& e : entries) {
                u16(e.Tag), u16(e.Type), u32(1);
                const uint32_t value = e.Tag == 273 || e.Tag == 324 ? data : e.Value;
                if (e.Type == 3)
                    u16(value), u16(0);
                else
                    u32(value);
            }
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
    bigStrip.Width = bigStrip.Height = bigStrip.RowsPerStrip = 16384;
    bigStrip.Samples = 3, bigStrip.Compression = 5;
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
        bitmap.Allocate(2, 3, pf24bit);
        try {
            ReadTiffPage(c.File.data(), c.File.size(), c.Page, bitmap);
            ADD_FAILURE() << "no error";
        } catch (const EInvalidGraphic& e) {
            const std::string start = "TIFF image is not valid: ";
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
    ReadTiffPage(file.data(), file.size(), 2, bitmap);
    EXPECT_EQ(bitmap.Width(), 1);
    // Photometric 1 (min-is-black): the sample 0x80 is a middle grey.
    EXPECT_EQ(bitmap.PixelColor(0, 0), RGB(0x80, 0x80, 0x80));
}

}  // namespace
}  // namespace clarovex
