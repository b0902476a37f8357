/*
 * Turns PNG image data between its filtered sample rows and the stored pixel form: blue-green-red
 * or packed pixels, with separate alpha and low-order byte planes. On decoding, a row is
 * unfiltered in place against the previous unfiltered row, then a converter chosen by colour type
 * and bit depth spreads its samples over the stored row. Encoding runs the other way: a converter
 * gathers the samples, and the filter functions write their differences to a separate buffer.
 * Combined routines do both steps in one pass for 8-bit RGB and RGBA that need no gamma table. The
 * functions keep no state between calls, so the caller supplies the previous row and the column
 * start and step of an interlace pass.
 */
#include "png/idat_rows.h"

#include <cstring>

#include "platform/pixel_store.h"

namespace clarovex {

namespace {

// The loops below run in blocks of kBlock bytes with a fixed inner count
// (counted from 0): at -O2 the compiler vectorises only loops it can replace
// whole.
constexpr size_t kBlock = 16;

// Both pointers are __restrict, so the two rows must not overlap; the second loop takes the up to
// 15 bytes left after the last full block.
void UnfilterUp(uint8_t* __restrict row, const uint8_t* __restrict prev, size_t n) {
    size_t i = 0;
    for (; i + kBlock <= n; i += kBlock)
        for (size_t j = 0; j < kBlock; ++j)
            row[i + j] = static_cast<uint8_t>(row[i + j] + prev[i + j]);
    for (; i < n; ++i) row[i] = static_cast<uint8_t>(row[i] + prev[i]);
}

}  // namespace

// Works in place: filters 1, 3 and 4 read row[i - d] after it has been restored, so their loops
// must run left to right and cannot be split into independent blocks. prev must be the already
// unfiltered row above, with n readable bytes for filters 2, 3 and 4. Sums wrap modulo 256, as the
// PNG filters require: 200 + 100 gives 44.
void UnfilterRow(uint8_t filter, uint8_t* row, const uint8_t* prev, size_t n, size_t d) {
    // A distance of 0 would make each byte its own left neighbour.
    if (d == 0) d = 1;
    // Keeps the first-pixel loops below inside a row that is shorter than one pixel distance.
    if (d > n) d = n;
    switch (filter) {
        case 1:
            // The first d bytes have no left neighbour, which counts as 0, so they are already
            // final.
            for (size_t i = d; i < n; ++i) row[i] = static_cast<uint8_t>(row[i] + row[i - d]);
            break;
        case 2:
            UnfilterUp(row, prev, n);
            break;
        case 3:
            // With the left neighbour taken as 0, the average is half the upper byte: raw 10 under
            // 101 gives 10 + 50 = 60.
            for (size_t i = 0; i < d; ++i) row[i] = static_cast<uint8_t>(row[i] + (prev[i] >> 1));
            // The sum is formed in int, so its ninth bit survives the shift: left 200 and upper
            // 100 average to 150.
            for (size_t i = d; i < n; ++i)
                row[i] = static_cast<uint8_t>(row[i] + ((row[i - d] + prev[i]) >> 1));
            break;
        case 4:
            // With left and upper-left both 0 the Paeth predictor comes out as the upper byte, so
            // the call is not needed for the first pixel.
            for (size_t i = 0; i < d; ++i) row[i] = static_cast<uint8_t>(row[i] + prev[i]);
            for (size_t i = d; i < n; ++i)
                row[i] =
                    static_cast<uint8_t>(row[i] + PaethPredictor(row[i - d], prev[i], prev[i - d]));
            break;
        default:
            // 0 is None; values above 4 are taken as unfiltered, without error.
            break;
    }
}

// Subtracts the left neighbour as it stands in the unfiltered row. As out is a separate buffer and
// row is never changed, the bytes are independent of each other and can go in blocks, unlike the
// reverse step in UnfilterRow. Filtering in place would overwrite neighbours still to be read.
void FilterSub(uint8_t* __restrict out, const uint8_t* __restrict row, size_t n, size_t d) {
    if (d == 0) d = 1;
    if (d > n) d = n;
    // The first pixel has 0 to its left and goes out unchanged; for an empty row d is 0 by now and
    // nothing is copied.
    std::memcpy(out, row, d);
    size_t i = d;
    for (; i + kBlock <= n; i += kBlock)
        for (size_t j = 0; j < kBlock; ++j)
            out[i + j] = static_cast<uint8_t>(row[i + j] - row[i + j - d]);
    for (; i < n; ++i) out[i] = static_cast<uint8_t>(row[i] - row[i - d]);
}

// The inverse of UnfilterUp. out must be a buffer apart from both rows, and prev holds unfiltered
// bytes, not the filtered ones that were written out.
void FilterUp(uint8_t* __restrict out, const uint8_t* __restrict row,
              const uint8_t* __restrict prev, size_t n) {
    size_t i = 0;
    for (; i + kBlock <= n; i += kBlock)
        for (size_t j = 0; j < kBlock; ++j)
            out[i + j] = static_cast<uint8_t>(row[i + j] - prev[i + j]);
    for (; i < n; ++i) out[i] = static_cast<uint8_t>(row[i] - prev[i]);
}

// Predicts from the unfiltered left and upper bytes, the same values UnfilterRow will have
// restored when it reaches the byte, so adding the prediction back gives the sample exactly.
void FilterAverage(uint8_t* out, const uint8_t* row, const uint8_t* prev, size_t n, size_t d) {
    if (d == 0) d = 1;
    if (d > n) d = n;
    for (size_t i = 0; i < d; ++i) out[i] = static_cast<uint8_t>(row[i] - (prev[i] >> 1));
    for (size_t i = d; i < n; ++i)
        out[i] = static_cast<uint8_t>(row[i] - ((row[i - d] + prev[i]) >> 1));
}

// Mirrors case 4 of UnfilterRow, with the upper byte alone as the predictor for the first pixel.
// The three neighbours must be passed in the order left, upper, upper-left, since the predictor
// breaks ties in that order.
void FilterPaeth(uint8_t* out, const uint8_t* row, const uint8_t* prev, size_t n, size_t d) {
    if (d == 0) d = 1;
    if (d > n) d = n;
    for (size_t i = 0; i < d; ++i) out[i] = static_cast<uint8_t>(row[i] - prev[i]);
    for (size_t i = d; i < n; ++i)
        out[i] = static_cast<uint8_t>(row[i] - PaethPredictor(row[i - d], prev[i], prev[i - d]));
}

// Counts the bytes that equal one of the two bytes before them, a cheap measure of repetition. For
// 5, 5, 5, 7, 5 the third and fifth bytes count and the score is 2; rows under three bytes score
// 0.
uint32_t FilterScore(const uint8_t* row, size_t n) {
    uint32_t score = 0;
    for (size_t k = 2; k < n; ++k) score += row[k] == row[k - 1] || row[k] == row[k - 2];
    return score;
}

namespace {

// --- decoding: PNG samples to stored form ---

// Grey or palette at 1, 4, 8 bits: the packed samples unchanged. Stored rows
// start zeroed and every pixel is written once.
template <int Bits>
void DecodePacked(const uint8_t* src, uint32_t count, uint32_t x0, uint32_t dx, uint8_t* pix,
                  uint8_t*, uint8_t*, const uint8_t*) {
    // A full row has the same packing on both sides, so it is copied whole, rounded up to bytes:
    // 10 one-bit pixels take 2. Otherwise sample k belongs to column x0 + k x dx; with x0 = 4 and
    // dx = 8 the samples land in columns 4, 12, 20.
    if (x0 == 0 && dx == 1) {
        std::memcpy(pix, src, (size_t(count) * Bits + 7) / 8);
        return;
    }
    for (uint32_t k = 0, x = x0; k < count; ++k, x += dx)
        PackedSet<Bits>(pix, x, PackedGet<Bits>(src, k));
}

// 2-bit samples stored as 4-bit values: s for palette indices, 5 x s for grey
// (which the 16-step grey ramp shows as 0, 85, 170, 255).
template <unsigned Scale>
void DecodeTwoBit(const uint8_t* src, uint32_t count, uint32_t x0, uint32_t dx, uint8_t* pix,
                  uint8_t*, uint8_t*, const uint8_t*) {
    // Even a full row goes pixel by pixel, because each sample doubles in width. A grey sample of
    // 2 is stored as 10.
    for (uint32_t k = 0, x = x0; k < count; ++k, x += dx)
        PackedSet<4>(pix, x, PackedGet<2>(src, k) * Scale);
}

// Splits each big-endian sample: the high byte becomes the 8-bit pixel, the low byte goes to the
// same index of the low plane, which must exist. The gamma table is left unnamed in the grey
// converters, as gamma enters grey images through the grey palette.
void DecodeGrey16(const uint8_t* src, uint32_t count, uint32_t x0, uint32_t dx, uint8_t* pix,
                  uint8_t*, uint8_t* low, const uint8_t*) {
    for (uint32_t k = 0, x = x0; k < count; ++k, x += dx, src += 2) {
        pix[x] = src[0];
        low[x] = src[1];
    }
}

// Reverses the sample order from red, green, blue to the stored blue, green, red, and passes each
// sample through the 256-entry table g.
void DecodeRgb8(const uint8_t* src, uint32_t count, uint32_t x0, uint32_t dx, uint8_t* pix,
                uint8_t*, uint8_t*, const uint8_t* g) {
    uint8_t* p = pix + size_t(x0) * 3;
    const size_t step = size_t(dx) * 3;
    for (uint32_t k = 0; k < count; ++k, src += 3, p += step) {
        p[0] = g[src[2]];
        p[1] = g[src[1]];
        p[2] = g[src[0]];
    }
}

// The table is indexed with the high byte only; the low byte is kept as read. Both planes use the
// same blue, green, red order, so an offset into one fits the other.
void DecodeRgb16(const uint8_t* src, uint32_t count, uint32_t x0, uint32_t dx, uint8_t* pix,
                 uint8_t*, uint8_t* low, const uint8_t* g) {
    for (uint32_t k = 0, x = x0; k < count; ++k, x += dx, src += 6) {
        uint8_t* p = pix + size_t(x) * 3;
        uint8_t* l = low + size_t(x) * 3;
        p[0] = g[src[4]];
        p[1] = g[src[2]];
        p[2] = g[src[0]];
        l[0] = src[5];
        l[1] = src[3];
        l[2] = src[1];
    }
}

// pix and alpha both hold one byte per pixel here, so one column index serves both.
void DecodeGreyAlpha8(const uint8_t* src, uint32_t count, uint32_t x0, uint32_t dx, uint8_t* pix,
                      uint8_t* alpha, uint8_t*, const uint8_t*) {
    for (uint32_t k = 0, x = x0; k < count; ++k, x += dx, src += 2) {
        pix[x] = src[0];
        alpha[x] = src[1];
    }
}

void DecodeGreyAlpha16(const uint8_t* src, uint32_t count, uint32_t x0, uint32_t dx, uint8_t* pix,
                       uint8_t* alpha, uint8_t* low, const uint8_t*) {
    for (uint32_t k = 0, x = x0; k < count; ++k, x += dx, src += 4) {
        pix[x] = src[0];
        low[x] = src[1];
        alpha[x] = src[2];  // the low-order alpha byte is dropped
    }
}

// Alpha is a coverage value, not a colour, and so bypasses the gamma table.
void DecodeRgba8(const uint8_t* src, uint32_t count, uint32_t x0, uint32_t dx, uint8_t* pix,
                 uint8_t* alpha, uint8_t*, const uint8_t* g) {
    for (uint32_t k = 0, x = x0; k < count; ++k, x += dx, src += 4) {
        uint8_t* p = pix + size_t(x) * 3;
        p[0] = g[src[2]];
        p[1] = g[src[1]];
        p[2] = g[src[0]];
        alpha[x] = src[3];
    }
}

// Each pixel takes 8 source bytes; src[7], the low-order alpha byte, is dropped as in
// DecodeGreyAlpha16.
void DecodeRgba16(const uint8_t* src, uint32_t count, uint32_t x0, uint32_t dx, uint8_t* pix,
                  uint8_t* alpha, uint8_t* low, const uint8_t* g) {
    for (uint32_t k = 0, x = x0; k < count; ++k, x += dx, src += 8) {
        uint8_t* p = pix + size_t(x) * 3;
        uint8_t* l = low + size_t(x) * 3;
        p[0] = g[src[4]];
        p[1] = g[src[2]];
        p[2] = g[src[0]];
        l[0] = src[5];
        l[1] = src[3];
        l[2] = src[1];
        alpha[x] = src[6];
    }
}

// --- encoding: stored form to PNG samples ---

template <int Bits>
void EncodePacked(const uint8_t* pix, const uint8_t*, uint32_t count, uint32_t x0, uint32_t dx,
                  uint8_t* out, const uint8_t*) {
    const size_t n = (size_t(count) * Bits + 7) / 8;
    // The copy takes the last stored byte as it is, including its unused low bits.
    if (x0 == 0 && dx == 1) {
        std::memcpy(out, pix, n);
        return;
    }
    std::memset(out, 0, n);  // unused low bits of the last byte stay zero
    for (uint32_t k = 0, x = x0; k < count; ++k, x += dx)
        PackedSet<Bits>(out, k, PackedGet<Bits>(pix, x));
}

// Only reached when a 2-bit header was not written first (the header turns
// 2 into 4 when it writes itself): 4-bit stored values back to 2-bit samples.
template <unsigned Scale>
void EncodeTwoBit(const uint8_t* pix, const uint8_t*, uint32_t count, uint32_t x0, uint32_t dx,
                  uint8_t* out, const uint8_t*) {
    // Dividing by Scale undoes DecodeTwoBit: grey 10 gives 2 again. Stored values in between round
    // down, so 7 gives 1, and the mask keeps an index above 3 within two bits.
    std::memset(out, 0, (size_t(count) * 2 + 7) / 8);
    for (uint32_t k = 0, x = x0; k < count; ++k, x += dx)
        PackedSet<2>(out, k, (PackedGet<4>(pix, x) / Scale) & 3);
}

// The encoders receive no low-order plane, so 16-bit samples are written with a zero low byte: a
// stored 0xAB goes out as 0xAB00.
void EncodeGrey16(const uint8_t* pix, const uint8_t*, uint32_t count, uint32_t x0, uint32_t dx,
                  uint8_t* out, const uint8_t*) {
    for (uint32_t k = 0, x = x0; k < count; ++k, x += dx, out += 2) {
        out[0] = pix[x];
        out[1] = 0;
    }
}

// Undoes the order swap of DecodeRgb8. Here g is the table for the encoding direction, again
// indexed by the stored byte.
void EncodeRgb8(const uint8_t* pix, const uint8_t*, uint32_t count, uint32_t x0, uint32_t dx,
                uint8_t* out, const uint8_t* g) {
    const uint8_t* p = pix + size_t(x0) * 3;
    const size_t step = size_t(dx) * 3;
    for (uint32_t k = 0; k < count; ++k, p += step, out += 3) {
        out[0] = g[p[2]];
        out[1] = g[p[1]];
        out[2] = g[p[0]];
    }
}

void EncodeRgb16(const uint8_t* pix, const uint8_t*, uint32_t count, uint32_t x0, uint32_t dx,
                 uint8_t* out, const uint8_t* g) {
    for (uint32_t k = 0, x = x0; k < count; ++k, x += dx, out += 6) {
        const uint8_t* p = pix + size_t(x) * 3;
        out[0] = g[p[2]];
        out[1] = 0;
        out[2] = g[p[1]];
        out[3] = 0;
        out[4] = g[p[0]];
        out[5] = 0;
    }
}

void EncodeGreyAlpha8(const uint8_t* pix, const uint8_t* alpha, uint32_t count, uint32_t x0,
                      uint32_t dx, uint8_t* out, const uint8_t*) {
    for (uint32_t k = 0, x = x0; k < count; ++k, x += dx, out += 2) {
        out[0] = pix[x];
        out[1] = alpha[x];
    }
}

// Alpha is widened like grey, with its stored byte as the high half.
void EncodeGreyAlpha16(const uint8_t* pix, const uint8_t* alpha, uint32_t count, uint32_t x0,
                       uint32_t dx, uint8_t* out, const uint8_t*) {
    for (uint32_t k = 0, x = x0; k < count; ++k, x += dx, out += 4) {
        out[0] = pix[x];
        out[1] = 0;
        out[2] = alpha[x];
        out[3] = 0;
    }
}

void EncodeRgba8(const uint8_t* pix, const uint8_t* alpha, uint32_t count, uint32_t x0, uint32_t dx,
                 uint8_t* out, const uint8_t* g) {
    for (uint32_t k = 0, x = x0; k < count; ++k, x += dx, out += 4) {
        const uint8_t* p = pix + size_t(x) * 3;
        out[0] = g[p[2]];
        out[1] = g[p[1]];
        out[2] = g[p[0]];
        out[3] = alpha[x];
    }
}

// Colour goes through g while alpha is written directly; the odd output bytes are the zero low
// halves of the samples.
void EncodeRgba16(const uint8_t* pix, const uint8_t* alpha, uint32_t count, uint32_t x0,
                  uint32_t dx, uint8_t* out, const uint8_t* g) {
    for (uint32_t k = 0, x = x0; k < count; ++k, x += dx, out += 8) {
        const uint8_t* p = pix + size_t(x) * 3;
        out[0] = g[p[2]];
        out[1] = 0;
        out[2] = g[p[1]];
        out[3] = 0;
        out[4] = g[p[0]];
        out[5] = 0;
        out[6] = alpha[x];
        out[7] = 0;
    }
}

// --- 8-bit RGB and RGBA without gamma ---

// Byte j of a 48-byte run that starts on a pixel (16 pixels): the swap of blue
// and red takes byte j + 2 at phase 0, byte j at phase 1, byte j - 2 at phase 2.
// Masks instead of shuffles keep the loops within what plain SSE2 vectorises.
struct TSwapMasks {
    // M[phase][j] is 0xFF where j mod 3 equals phase and 0 elsewhere, so for each j exactly one of
    // the three masks lets its byte through.
    uint8_t M[3][48];
};
constexpr TSwapMasks MakeSwapMasks() {
    TSwapMasks m{};
    for (int j = 0; j < 48; ++j)
        for (int phase = 0; phase < 3; ++phase) m.M[phase][j] = j % 3 == phase ? 0xFF : 0;
    return m;
}
alignas(16) constexpr TSwapMasks kSwap = MakeSwapMasks();
// A multiple of 3, so that each run starts on a pixel and the masks stay in phase, and also of 16,
// so that a run fills whole SSE2 registers.
constexpr size_t kRun = 48;

// n bytes of pixels with blue and red swapped (either direction).
void SwapRgb(const uint8_t* __restrict src, uint8_t* __restrict dst, size_t n) {
    size_t i = 0;
    // The first pixel is swapped by hand because a run starting at 0 would read src[-2]. For n =
    // 60 this covers bytes 0 to 2, one run covers 3 to 50, and the closing loop takes the last
    // three pixels.
    if (n >= 3) {
        dst[0] = src[2];
        dst[1] = src[1];
        dst[2] = src[0];
        i = 3;
    }
    // A run reads from 2 bytes before it to 2 bytes after it.
    for (; i + kRun + 2 <= n; i += kRun)
        for (size_t j = 0; j < kRun; ++j) {
            const size_t x = i + j;
            dst[x] = static_cast<uint8_t>((src[x + 2] & kSwap.M[0][j]) | (src[x] & kSwap.M[1][j]) |
                                          (src[x - 2] & kSwap.M[2][j]));
        }
    for (; i + 3 <= n; i += 3) {
        dst[i] = src[i + 2];
        dst[i + 1] = src[i + 1];
        dst[i + 2] = src[i];
    }
}

void EncodeRgb8Plain(const uint8_t* pix, const uint8_t*, uint32_t count, uint32_t x0, uint32_t dx,
                     uint8_t* out, const uint8_t*) {
    const uint8_t* p = pix + size_t(x0) * 3;
    // Only the step matters for the fast path: with dx of 1 the pixels are contiguous from
    // whatever column x0 names.
    if (dx == 1) {
        SwapRgb(p, out, size_t(count) * 3);
        return;
    }
    const size_t step = size_t(dx) * 3;
    for (uint32_t k = 0; k < count; ++k, p += step, out += 3) {
        out[0] = p[2];
        out[1] = p[1];
        out[2] = p[0];
    }
}

void EncodeRgba8Plain(const uint8_t* pix, const uint8_t* alpha, uint32_t count, uint32_t x0,
                      uint32_t dx, uint8_t* out, const uint8_t*) {
    for (uint32_t k = 0, x = x0; k < count; ++k, x += dx, out += 4) {
        const uint8_t* p = pix + size_t(x) * 3;
        out[0] = p[2];
        out[1] = p[1];
        out[2] = p[0];
        out[3] = alpha[x];
    }
}

// One unfiltered sample from its raw byte, left (a), upper (b) and upper-left (c).
template <int Filter>
inline unsigned UnfilterSample(unsigned raw, unsigned a, unsigned b, unsigned c) {
    // Filter is a template argument, so an instance keeps at most one of these additions; with 0
    // the raw byte passes through.
    if constexpr (Filter == 1) raw += a;
    if constexpr (Filter == 2) raw += b;
    if constexpr (Filter == 3) raw += (a + b) >> 1;
    if constexpr (Filter == 4) raw += PaethPredictor(int(a), int(b), int(c));
    return raw & 0xFF;
}

// Reverses the filter of one row of count pixels of Bpp bytes (3 RGB, 4 RGBA)
// and stores each pixel as it is found, so the left and upper-left pixels stay
// in registers (samples spelt out: -O2 does not unroll a loop over them). The
// row keeps its unfiltered bytes for the next row.
template <int Bpp, int Filter>
void UnfilterStore(uint8_t* __restrict row, const uint8_t* __restrict prev, uint32_t count,
                   uint32_t x0, uint32_t dx, uint8_t* __restrict pix, uint8_t* __restrict alpha) {
    // Zeros stand for the pixels left of the row, so the first pixel needs no separate loop. The a
    // values hold the left pixel, the c values the upper-left one.
    unsigned a0 = 0, a1 = 0, a2 = 0, a3 = 0, c0 = 0, c1 = 0, c2 = 0, c3 = 0;
    uint8_t* p = pix + size_t(x0) * 3;
    const size_t step = size_t(dx) * 3;
    for (uint32_t k = 0, x = x0; k < count; ++k, x += dx, row += Bpp, prev += Bpp, p += step) {
        const unsigned b0 = prev[0], b1 = prev[1], b2 = prev[2];
        a0 = UnfilterSample<Filter>(row[0], a0, b0, c0);
        a1 = UnfilterSample<Filter>(row[1], a1, b1, c1);
        a2 = UnfilterSample<Filter>(row[2], a2, b2, c2);
        // The upper pixel becomes the upper-left one of the next step; moving this ahead of the
        // three calls would hand them the wrong c.
        c0 = b0, c1 = b1, c2 = b2;
        row[0] = static_cast<uint8_t>(a0);
        row[1] = static_cast<uint8_t>(a1);
        row[2] = static_cast<uint8_t>(a2);
        // The stored pixel is blue first, hence a2 before a0, while row keeps the PNG order.
        p[0] = static_cast<uint8_t>(a2);
        p[1] = static_cast<uint8_t>(a1);
        p[2] = static_cast<uint8_t>(a0);
        // The 3-byte form never touches alpha, which is why its caller can pass a null pointer.
        if constexpr (Bpp == 4) {
            const unsigned b3 = prev[3];
            a3 = UnfilterSample<Filter>(row[3], a3, b3, c3);
            c3 = b3;
            row[3] = static_cast<uint8_t>(a3);
            alpha[x] = static_cast<uint8_t>(a3);
        }
    }
}

// Chooses the loop for one row, turning the run-time filter number into a template argument so
// that the pixel loop holds no filter test. RGBA rows always take the pixel loop, since their
// alpha must be split off.
template <int Bpp>
void UnfilterDecode(uint8_t filter, uint8_t* row, const uint8_t* prev, uint32_t count, uint32_t x0,
                    uint32_t dx, uint8_t* pix, uint8_t* alpha) {
    // Rows without a left-to-right dependency unfilter in blocks, then swap.
    if (Bpp == 3 && dx == 1 && (filter == 0 || filter == 2 || filter > 4)) {
        const size_t n = size_t(count) * 3;
        // Must finish before the swap, and in row itself: SwapRgb needs restored samples, and the
        // next row will use this one as its prev.
        if (filter == 2) UnfilterUp(row, prev, n);
        SwapRgb(row, pix + size_t(x0) * 3, n);
        return;
    }
    switch (filter) {
        case 1:
            UnfilterStore<Bpp, 1>(row, prev, count, x0, dx, pix, alpha);
            break;
        case 2:
            UnfilterStore<Bpp, 2>(row, prev, count, x0, dx, pix, alpha);
            break;
        case 3:
            UnfilterStore<Bpp, 3>(row, prev, count, x0, dx, pix, alpha);
            break;
        case 4:
            UnfilterStore<Bpp, 4>(row, prev, count, x0, dx, pix, alpha);
            break;
        // Filter 0 and values above 4 both count as unfiltered, matching UnfilterRow.
        default:
            UnfilterStore<Bpp, 0>(row, prev, count, x0, dx, pix, alpha);
            break;
    }
}

// Ties both directions of one storage form together, so a change to how Decode stores pixels has
// to be matched in Encode.
struct TRowCodec {
    uint8_t ColorType, BitDepth;
    TDecodeRow Decode;
    TEncodeRow Encode;
};

// Colour type and bit depth -> converters (the storage table).
constexpr TRowCodec RowCodecs[] = {
    {0, 1, DecodePacked<1>, EncodePacked<1>},
    {0, 2, DecodeTwoBit<5>, EncodeTwoBit<5>},
    {0, 4, DecodePacked<4>, EncodePacked<4>},
    {0, 8, DecodePacked<8>, EncodePacked<8>},
    {0, 16, DecodeGrey16, EncodeGrey16},
    {2, 8, DecodeRgb8, EncodeRgb8},
    {2, 16, DecodeRgb16, EncodeRgb16},
    {3, 1, DecodePacked<1>, EncodePacked<1>},
    {3, 2, DecodeTwoBit<1>, EncodeTwoBit<1>},
    {3, 4, DecodePacked<4>, EncodePacked<4>},
    {3, 8, DecodePacked<8>, EncodePacked<8>},
    {4, 8, DecodeGreyAlpha8, EncodeGreyAlpha8},
    {4, 16, DecodeGreyAlpha16, EncodeGreyAlpha16},
    {6, 8, DecodeRgba8, EncodeRgba8},
    {6, 16, DecodeRgba16, EncodeRgba16},
};

// Returns null for a pair the table does not list, such as a palette image of depth 16.
const TRowCodec* FindCodec(uint8_t colorType, uint8_t bitDepth) {
    for (const TRowCodec& c : RowCodecs)
        if (c.ColorType == colorType && c.BitDepth == bitDepth) return &c;
    return nullptr;
}

}  // namespace

// The result is null for an unlisted combination, so it has to be tested before the call.
TDecodeRow SelectRowDecoder(uint8_t colorType, uint8_t bitDepth) {
    const TRowCodec* c = FindCodec(colorType, bitDepth);
    return c ? c->Decode : nullptr;
}

// The table-free versions give the same bytes as the table ones only if the table maps each value
// to itself, which the caller states through identityGamma. Other formats ignore the flag.
TEncodeRow SelectRowEncoder(uint8_t colorType, uint8_t bitDepth, bool identityGamma) {
    if (identityGamma && bitDepth == 8 && colorType == 2) return EncodeRgb8Plain;
    if (identityGamma && bitDepth == 8 && colorType == 6) return EncodeRgba8Plain;
    const TRowCodec* c = FindCodec(colorType, bitDepth);
    return c ? c->Encode : nullptr;
}

// Reads 256 entries and stops at the first that differs from its index.
bool IsIdentityTable(const uint8_t* table) {
    for (int i = 0; i < 256; ++i)
        if (table[i] != i) return false;
    return true;
}

// Produces in one pass what EncodeRgb8Plain followed by FilterSub with a distance of 3 would give.
// No gamma table is applied, so it suits only an identity table.
void EncodeRgb8Sub(const uint8_t* pixels, uint32_t count, uint32_t x0, uint32_t dx,
                   uint8_t* __restrict out) {
    // The first pixel is written without a loop test below, so an empty row has to leave here.
    if (count == 0) return;
    const uint8_t* __restrict p = pixels + size_t(x0) * 3;
    if (dx != 1) {
        const size_t step = size_t(dx) * 3;
        // Starting at zero lets the first pixel go out unchanged. In an interlace pass the left
        // neighbour is the previous pixel of the pass, dx columns away, not the adjacent stored
        // one.
        uint8_t r = 0, g = 0, b = 0;
        for (uint32_t k = 0; k < count; ++k, p += step, out += 3) {
            out[0] = static_cast<uint8_t>(p[2] - r);
            out[1] = static_cast<uint8_t>(p[1] - g);
            out[2] = static_cast<uint8_t>(p[0] - b);
            r = p[2];
            g = p[1];
            b = p[0];
        }
        return;
    }
    // Sub of the swapped row is the swap of the byte differences at distance 3.
    const size_t n = size_t(count) * 3;
    out[0] = p[2];
    out[1] = p[1];
    out[2] = p[0];
    size_t i = 3;
    // Handles the pixel at byte k, which must be a multiple of 3 and at least 3. Each difference
    // is between the same colour of two neighbouring pixels: p[k + 2] and p[k - 1] are both red.
    auto pixel = [&](size_t k) {
        out[k] = static_cast<uint8_t>(p[k + 2] - p[k - 1]);
        out[k + 1] = static_cast<uint8_t>(p[k + 1] - p[k - 2]);
        out[k + 2] = static_cast<uint8_t>(p[k] - p[k - 3]);
    };
    // The second pixel is also done singly, so that the earliest read of a run is p[6 - 5], inside
    // the row.
    if (n >= 6) {
        pixel(3);
        i = 6;
    }
    // A run reads from 5 bytes before it to 2 bytes after it.
    for (; i + kRun + 2 <= n; i += kRun)
        for (size_t j = 0; j < kRun; ++j) {
            const size_t x = i + j;
            // The three candidates are the differences at bytes x + 2, x and x - 2; the masks then
            // pick by phase, as in SwapRgb.
            const uint8_t d0 = static_cast<uint8_t>(p[x + 2] - p[x - 1]),
                          d1 = static_cast<uint8_t>(p[x] - p[x - 3]),
                          d2 = static_cast<uint8_t>(p[x - 2] - p[x - 5]);
            out[x] = static_cast<uint8_t>((d0 & kSwap.M[0][j]) | (d1 & kSwap.M[1][j]) |
                                          (d2 & kSwap.M[2][j]));
        }
    // Finishes the pixels that no full run could cover: for n = 60 the run ends at 54 and two
    // pixels remain.
    for (; i < n; i += 3) pixel(i);
}

// Replaces UnfilterRow plus the 8-bit converter when no gamma applies. A colour type other than 6
// is read as 3-byte RGB. On return row holds the unfiltered samples, ready to serve as prev for
// the next row, so prev and row must be separate buffers.
void UnfilterDecodeRgb8(uint8_t colorType, uint8_t filter, uint8_t* row, const uint8_t* prev,
                        uint32_t count, uint32_t x0, uint32_t dx, uint8_t* pixels, uint8_t* alpha) {
    if (colorType == 6)
        UnfilterDecode<4>(filter, row, prev, count, x0, dx, pixels, alpha);
    else
        UnfilterDecode<3>(filter, row, prev, count, x0, dx, pixels, nullptr);
}

}  // namespace clarovex
