#include "png/idat_rows.h"

#include <cstring>

namespace clarovex {

void UnfilterRow(uint8_t filter, uint8_t* row, const uint8_t* prev, size_t n, size_t d) {
    if (d == 0) d = 1;
    if (d > n) d = n;
    switch (filter) {
        case 1:
            for (size_t i = d; i < n; ++i) row[i] = static_cast<uint8_t>(row[i] + row[i - d]);
            break;
        case 2:
            for (size_t i = 0; i < n; ++i) row[i] = static_cast<uint8_t>(row[i] + prev[i]);
            break;
        case 3:
            for (size_t i = 0; i < d; ++i) row[i] = static_cast<uint8_t>(row[i] + (prev[i] >> 1));
            for (size_t i = d; i < n; ++i)
                row[i] = static_cast<uint8_t>(row[i] + ((row[i - d] + prev[i]) >> 1));
            break;
        case 4:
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

void FilterSub(uint8_t* out, const uint8_t* row, size_t n, size_t d) {
    if (d == 0) d = 1;
    if (d > n) d = n;
    std::memcpy(out, row, d);
    for (size_t i = d; i < n; ++i) out[i] = static_cast<uint8_t>(row[i] - row[i - d]);
}

void FilterUp(uint8_t* out, const uint8_t* row, const uint8_t* prev, size_t n) {
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(row[i] - prev[i]);
}

void FilterAverage(uint8_t* out, const uint8_t* row, const uint8_t* prev, size_t n, size_t d) {
    if (d == 0) d = 1;
    if (d > n) d = n;
    for (size_t i = 0; i < d; ++i) out[i] = static_cast<uint8_t>(row[i] - (prev[i] >> 1));
    for (size_t i = d; i < n; ++i)
        out[i] = static_cast<uint8_t>(row[i] - ((row[i - d] + prev[i]) >> 1));
}

void FilterPaeth(uint8_t* out, const uint8_t* row, const uint8_t* prev, size_t n, size_t d) {
    if (d == 0) d = 1;
    if (d > n) d = n;
    for (size_t i = 0; i < d; ++i) out[i] = static_cast<uint8_t>(row[i] - prev[i]);
    for (size_t i = d; i < n; ++i)
        out[i] = static_cast<uint8_t>(row[i] - PaethPredictor(row[i - d], prev[i], prev[i - d]));
}

uint32_t FilterScore(const uint8_t* row, size_t n) {
    uint32_t score = 0;
    for (size_t k = 2; k < n; ++k) score += row[k] == row[k - 1] || row[k] == row[k - 2];
    return score;
}

namespace {

// Sample k of a packed row, leftmost in the high bits.
template <int Bits>
inline unsigned Sample(const uint8_t* row, uint32_t k) {
    if constexpr (Bits == 8) {
        return row[k];
    } else {
        constexpr unsigned perByte = 8 / Bits, mask = (1u << Bits) - 1;
        return (row[k / perByte] >> ((perByte - 1 - k % perByte) * Bits)) & mask;
    }
}
template <int Bits>
inline void OrSample(uint8_t* row, uint32_t x, unsigned v) {
    if constexpr (Bits == 8) {
        row[x] = static_cast<uint8_t>(v);
    } else {
        constexpr unsigned perByte = 8 / Bits;
        row[x / perByte] |= static_cast<uint8_t>(v << ((perByte - 1 - x % perByte) * Bits));
    }
}

// --- decoding: PNG samples to stored form ---

// Grey or palette at 1, 4, 8 bits: the packed samples unchanged.
template <int Bits>
void DecodePacked(const uint8_t* src, uint32_t count, uint32_t x0, uint32_t dx, uint8_t* pix,
                  uint8_t*, uint8_t*, const uint8_t*) {
    if (x0 == 0 && dx == 1) {
        std::memcpy(pix, src, (size_t(count) * Bits + 7) / 8);
        return;
    }
    for (uint32_t k = 0, x = x0; k < count; ++k, x += dx)
        OrSample<Bits>(pix, x, Sample<Bits>(src, k));
}

// 2-bit samples stored as 4-bit values: s for palette indices, 5 x s for grey
// (which the 16-step grey ramp shows as 0, 85, 170, 255).
template <unsigned Scale>
void DecodeTwoBit(const uint8_t* src, uint32_t count, uint32_t x0, uint32_t dx, uint8_t* pix,
                  uint8_t*, uint8_t*, const uint8_t*) {
    for (uint32_t k = 0, x = x0; k < count; ++k, x += dx)
        OrSample<4>(pix, x, Sample<2>(src, k) * Scale);
}

void DecodeGrey16(const uint8_t* src, uint32_t count, uint32_t x0, uint32_t dx, uint8_t* pix,
                  uint8_t*, uint8_t* low, const uint8_t*) {
    for (uint32_t k = 0, x = x0; k < count; ++k, x += dx, src += 2) {
        pix[x] = src[0];
        low[x] = src[1];
    }
}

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
    if (x0 == 0 && dx == 1) {
        std::memcpy(out, pix, n);
        return;
    }
    std::memset(out, 0, n);  // unused low bits of the last byte stay zero
    for (uint32_t k = 0, x = x0; k < count; ++k, x += dx)
        OrSample<Bits>(out, k, Sample<Bits>(pix, x));
}

// Only reached when a 2-bit header was not written first (the header turns
// 2 into 4 when it writes itself): 4-bit stored values back to 2-bit samples.
template <unsigned Scale>
void EncodeTwoBit(const uint8_t* pix, const uint8_t*, uint32_t count, uint32_t x0, uint32_t dx,
                  uint8_t* out, const uint8_t*) {
    std::memset(out, 0, (size_t(count) * 2 + 7) / 8);
    for (uint32_t k = 0, x = x0; k < count; ++k, x += dx)
        OrSample<2>(out, k, (Sample<4>(pix, x) / Scale) & 3);
}

void EncodeGrey16(const uint8_t* pix, const uint8_t*, uint32_t count, uint32_t x0, uint32_t dx,
                  uint8_t* out, const uint8_t*) {
    for (uint32_t k = 0, x = x0; k < count; ++k, x += dx, out += 2) {
        out[0] = pix[x];
        out[1] = 0;
    }
}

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

const TRowCodec* FindCodec(uint8_t colorType, uint8_t bitDepth) {
    for (const TRowCodec& c : RowCodecs)
        if (c.ColorType == colorType && c.BitDepth == bitDepth) return &c;
    return nullptr;
}

}  // namespace

TDecodeRow SelectRowDecoder(uint8_t colorType, uint8_t bitDepth) {
    const TRowCodec* c = FindCodec(colorType, bitDepth);
    return c ? c->Decode : nullptr;
}

TEncodeRow SelectRowEncoder(uint8_t colorType, uint8_t bitDepth) {
    const TRowCodec* c = FindCodec(colorType, bitDepth);
    return c ? c->Encode : nullptr;
}

}  // namespace clarovex
