#include "png/crc32.h"

#include <array>

#include "platform/byte_order.h"

namespace clarovex {

namespace {
// Eight tables so the running CRC takes eight bytes a step (slicing by 8):
// the eight lookups of a step are independent. The first is the standard
// 256-entry table; T[t][n] is the CRC of byte n followed by t zero bytes.
struct TCrcTables {
    std::array<std::array<uint32_t, 256>, 8> T;
    TCrcTables() {
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            T[0][n] = c;
        }
        for (uint32_t n = 0; n < 256; ++n)
            for (int t = 1; t < 8; ++t) T[t][n] = (T[t - 1][n] >> 8) ^ T[0][T[t - 1][n] & 0xFF];
    }
};
const TCrcTables& Tables() {
    static const TCrcTables tables;
    return tables;
}

}  // namespace

const uint32_t* CrcTable() {
    return Tables().T[0].data();
}

uint32_t UpdateCrc(uint32_t c, const uint8_t* p, size_t n) {
    const auto& t = Tables().T;
    while (n >= 8) {
        const uint32_t lo = c ^ GetLE32(p), hi = GetLE32(p + 4);
        c = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^
            t[3][hi & 0xFF] ^ t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
        p += 8;
        n -= 8;
    }
    while (n--) c = t[0][(c ^ *p++) & 0xFF] ^ (c >> 8);
    return c;
}

uint32_t ChunkCrc(const uint8_t type[4], const uint8_t* data, size_t n) {
    uint32_t c = UpdateCrc(0xFFFFFFFFu, type, 4);
    if (n) c = UpdateCrc(c, data, n);
    return ~c;
}

}  // namespace clarovex
