// Row-level pieces of the image data codec: the Adam7 pass table, the five
// filters in both directions, the filter score, and the row converters between
// PNG sample order and the stored form. Converters are chosen once
// per image (one function per colour type and bit depth); none calls anything
// per pixel.
#pragma once

#include <cstddef>
#include <cstdint>

namespace clarovex {

// Adam7 passes over an 8 x 8 tile (the digit is the pass that carries the pixel):
//   1 6 4 6 2 6 4 6
//   7 7 7 7 7 7 7 7
//   5 6 5 6 5 6 5 6
//   7 7 7 7 7 7 7 7
//   3 6 4 6 3 6 4 6
//   7 7 7 7 7 7 7 7
//   5 6 5 6 5 6 5 6
//   7 7 7 7 7 7 7 7
struct TAdam7Pass {
    uint8_t ColStart, ColStep, RowStart, RowStep;
};
inline constexpr TAdam7Pass Adam7Passes[7] = {
    {0, 8, 0, 8}, {4, 8, 0, 8}, {0, 4, 4, 8}, {2, 4, 0, 4},
    {0, 2, 2, 4}, {1, 2, 0, 2}, {0, 1, 1, 2},
};
// Pixels of one pass row for an image width.
inline uint32_t PassWidth(uint32_t width, const TAdam7Pass& p) {
    return (width + p.ColStep - p.ColStart - 1) / p.ColStep;
}

// The standard Paeth predictor; ties resolve left, then above, then upper-left.
inline uint8_t PaethPredictor(int a, int b, int c) {
    int p = a + b - c;
    int pa = p > a ? p - a : a - p;
    int pb = p > b ? p - b : b - p;
    int pc = p > c ? p - c : c - p;
    if (pa <= pb && pa <= pc) return static_cast<uint8_t>(a);
    if (pb <= pc) return static_cast<uint8_t>(b);
    return static_cast<uint8_t>(c);
}

// Reverses filter type `filter` on n bytes in place; prev is the previous
// unfiltered row (all zero at a pass start) in a buffer of its own; d is the
// filter distance. Filter 0 and any value above 4 leave the row unchanged.
void UnfilterRow(uint8_t filter, uint8_t* row, const uint8_t* prev, size_t n, size_t d);

// Encoder filters: out = filtered row; out never overlaps row or prev.
void FilterSub(uint8_t* out, const uint8_t* row, size_t n, size_t d);
void FilterUp(uint8_t* out, const uint8_t* row, const uint8_t* prev, size_t n);
void FilterAverage(uint8_t* out, const uint8_t* row, const uint8_t* prev, size_t n, size_t d);
void FilterPaeth(uint8_t* out, const uint8_t* row, const uint8_t* prev, size_t n, size_t d);

// Positions k from 2 to n - 1 where byte k equals byte k - 1 or byte k - 2.
uint32_t FilterScore(const uint8_t* row, size_t n);

// Stores `count` decoded pixels of an encoded row (after its filter byte) at
// x = x0, x0 + dx, ... of the stored pixel row, alpha row (top-down plane) and
// low-byte row. gamma is DecodeGamma. Indexed pixels are combined by setting
// bits into a zeroed stored row.
using TDecodeRow = void (*)(const uint8_t* src, uint32_t count, uint32_t x0, uint32_t dx,
                            uint8_t* pixels, uint8_t* alpha, uint8_t* low, const uint8_t* gamma);
// Gathers `count` stored pixels at x0, x0 + dx, ... into PNG sample order;
// every byte of the encoded row is written. gamma is EncodeGamma.
using TEncodeRow = void (*)(const uint8_t* pixels, const uint8_t* alpha, uint32_t count,
                            uint32_t x0, uint32_t dx, uint8_t* out, const uint8_t* gamma);

// nullptr for pairs outside the storage table. With identityGamma the
// encoders of 8-bit RGB and RGBA skip the table.
TDecodeRow SelectRowDecoder(uint8_t colorType, uint8_t bitDepth);
TEncodeRow SelectRowEncoder(uint8_t colorType, uint8_t bitDepth, bool identityGamma = false);

// True when table[i] == i for all 256 entries (no gamma correction).
bool IsIdentityTable(const uint8_t* table);

// 8-bit RGB with identity EncodeGamma and the Sub filter only: the Sub-filtered
// encoded row (3 x count bytes, filter byte not included) straight from the
// stored pixels; the same bytes as the row encoder followed by FilterSub.
void EncodeRgb8Sub(const uint8_t* pixels, uint32_t count, uint32_t x0, uint32_t dx, uint8_t* out);

// 8-bit RGB (colour type 2) or RGBA (6) with identity DecodeGamma: UnfilterRow
// and the row decoder in one pass over the row.
void UnfilterDecodeRgb8(uint8_t colorType, uint8_t filter, uint8_t* row, const uint8_t* prev,
                        uint32_t count, uint32_t x0, uint32_t dx, uint8_t* pixels, uint8_t* alpha);

}  // namespace clarovex
