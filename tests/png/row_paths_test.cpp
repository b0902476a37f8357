// The one-pass row paths for 8-bit RGB and RGBA without gamma give the same
// bytes as the table-driven converters followed by the separate filter, for
// every width around the vector block sizes, every filter and Adam7 steps.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "png/idat_rows.h"

using namespace clarovex;

namespace {

// Runs the fast row converters and the slower reference path on the same rows and compares whole
// output buffers. For encoding, the reference is the plain row encoder, followed by FilterSub
// where the fast path also filters; for decoding it is UnfilterRow followed by the table-driven
// decoder. The reference calls take an identity table in place of a gamma table, so their result
// can equal that of a path which uses no table. Rows are seeded from the loop parameters, so a
// failing combination can be produced again.
std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = static_cast<uint8_t>(rng());
    return v;
}

struct TIdentityTable {
    uint8_t T[256];
    TIdentityTable() {
        for (int i = 0; i < 256; ++i) T[i] = static_cast<uint8_t>(i);
    }
};
const TIdentityTable IdentityTable;
// Points into IdentityTable, whose constructor has to fill the entries before a test passes this
// pointer on.
const uint8_t* const Identity = IdentityTable.T;

// Widths 1 to 70 and a few long rows reach every edge of the 16- and 48-byte blocks.
std::vector<uint32_t> Widths() {
    std::vector<uint32_t> w;
    for (uint32_t i = 1; i <= 70; ++i) w.push_back(i);
    for (uint32_t i : {97u, 128u, 255u, 256u, 257u, 1001u}) w.push_back(i);
    return w;
}

}  // namespace

TEST(PngRowPaths, IdentityTableIsRecognised) {
    EXPECT_TRUE(IsIdentityTable(Identity));
    uint8_t t[256];
    for (int k : {0, 1, 128, 255}) {
        for (int i = 0; i < 256; ++i) t[i] = static_cast<uint8_t>(i);
        // Flipping the lowest bit makes entry k differ from k, for example 0 becomes 1 and 255
        // becomes 254. The positions include the first and last entries, so a check that stops
        // short is noticed.
        t[k] = static_cast<uint8_t>(k ^ 1);
        EXPECT_FALSE(IsIdentityTable(t)) << k;
    }
}

TEST(PngRowPaths, RgbSubEncoderMatchesEncoderThenFilter) {
    const TEncodeRow plain = SelectRowEncoder(2, 8);
    const TEncodeRow fast = SelectRowEncoder(2, 8, true);
    for (uint32_t width : Widths()) {
        for (uint32_t dx : {1u, 2u, 4u, 8u}) {
            for (uint32_t x0 : {0u, 1u, 3u}) {
                // Also keeps the unsigned subtraction below from wrapping.
                if (x0 >= width) continue;
                // Number of columns x0, x0 + dx, ... below width, rounded up. Width 10, x0 3 and
                // dx 4 give (10 - 3 + 3) / 4 = 2, which are columns 3 and 7.
                const uint32_t count = (width - x0 + dx - 1) / dx;
                const std::vector<uint8_t> pixels = RandomBytes(size_t(width) * 3, width * 31 + dx);
                const size_t n = size_t(count) * 3;
                std::vector<uint8_t> row(n), expected(n), got(n), swapped(n);
                plain(pixels.data(), nullptr, count, x0, dx, row.data(), Identity);
                // Filtering goes into a second buffer because the unfiltered row is needed again
                // for the check of the fast encoder.
                FilterSub(expected.data(), row.data(), n, 3);
                EncodeRgb8Sub(pixels.data(), count, x0, dx, got.data());
                ASSERT_EQ(got, expected) << width << " " << x0 << " " << dx;
                // This encoder gets no table and does not filter, so its output is compared with
                // row and not with expected.
                fast(pixels.data(), nullptr, count, x0, dx, swapped.data(), nullptr);
                ASSERT_EQ(swapped, row) << width << " " << x0 << " " << dx;
            }
        }
    }
}

TEST(PngRowPaths, RgbaEncoderWithoutTableMatches) {
    const TEncodeRow plain = SelectRowEncoder(6, 8);
    const TEncodeRow fast = SelectRowEncoder(6, 8, true);
    for (uint32_t width : Widths()) {
        for (uint32_t dx : {1u, 2u}) {
            const uint32_t count = (width + dx - 1) / dx;
            const std::vector<uint8_t> pixels = RandomBytes(size_t(width) * 3, width);
            // Alpha is a separate plane of one byte per pixel; the encoder interleaves it into
            // four bytes per pixel.
            const std::vector<uint8_t> alpha = RandomBytes(width, width + 7);
            std::vector<uint8_t> expected(size_t(count) * 4), got(size_t(count) * 4);
            plain(pixels.data(), alpha.data(), count, 0, dx, expected.data(), Identity);
            fast(pixels.data(), alpha.data(), count, 0, dx, got.data(), nullptr);
            ASSERT_EQ(got, expected) << width << " " << dx;
        }
    }
}

TEST(PngRowPaths, OnePassDecoderMatchesUnfilterThenDecoder) {
    for (uint8_t colorType : {uint8_t{2}, uint8_t{6}}) {
        const size_t bpp = colorType == 6 ? 4 : 3;
        const TDecodeRow decode = SelectRowDecoder(colorType, 8);
        for (uint32_t width : Widths()) {
            for (uint32_t dx : {1u, 2u, 8u}) {
                for (uint32_t x0 : {0u, 1u}) {
                    if (x0 >= width) continue;
                    const uint32_t count = (width - x0 + dx - 1) / dx;
                    // The filter byte is not part of the row here; it is passed as an argument.
                    const size_t n = count * bpp;
                    // Filter 5 and above are taken as None.
                    for (uint8_t filter = 0; filter <= 6; ++filter) {
                        const uint32_t seed = width * 97 + dx * 7 + x0 + filter * 1000u;
                        const std::vector<uint8_t> raw = RandomBytes(n, seed);
                        const std::vector<uint8_t> prev = RandomBytes(n, seed + 1);
                        // Both decoders start from the same random pixels. With dx above 1 they
                        // must leave the columns in between alone, and a stray write there shows
                        // up in the comparison.
                        const std::vector<uint8_t> start = RandomBytes(size_t(width) * 3, seed + 2);
                        std::vector<uint8_t> rowA = raw, rowB = raw;
                        std::vector<uint8_t> pixA = start, pixB = start;
                        std::vector<uint8_t> alphaA(width, 9), alphaB(width, 9);
                        uint8_t* aA = colorType == 6 ? alphaA.data() : nullptr;
                        uint8_t* aB = colorType == 6 ? alphaB.data() : nullptr;

                        // Works in place, so rowA holds the unfiltered bytes when it is decoded
                        // and later compared with rowB.
                        UnfilterRow(filter, rowA.data(), prev.data(), n, bpp);
                        decode(rowA.data(), count, x0, dx, pixA.data(), aA, nullptr, Identity);
                        UnfilterDecodeRgb8(colorType, filter, rowB.data(), prev.data(), count, x0,
                                           dx, pixB.data(), aB);

                        const auto where = testing::Message()
                                           << int(colorType) << " w" << width << " x0 " << x0
                                           << " dx " << dx << " f" << int(filter);
                        ASSERT_EQ(rowB, rowA) << where;  // the next row's prev
                        ASSERT_EQ(pixB, pixA) << where;
                        ASSERT_EQ(alphaB, alphaA) << where;
                    }
                }
            }
        }
    }
}
