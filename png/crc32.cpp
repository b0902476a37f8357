#include "png/crc32.h"

#include <array>

namespace clarovex {

namespace {
// Four tables so the running CRC takes a word at a time (slicing by 4);
// the first is the standard 256-entry table.
struct TCrcTables {
    std::array<std::array<uint32_t, 256>, 4> T;
    TCrcTables() {
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            T[0][n] = c;
        }
        for (uint32_t n = 0; n < 256; ++n)
            for (int t = 1; t < 4; ++t) T[t][n] = (T[t - 1][n] >> 8) ^ T[0][T[t - 1][n] & 0xFF];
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
    while (n >= 4) {
        c ^= uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) |
             (uint32_t{p[3]} << 24);
        c = t[3][c & 0xFF] ^ t[2][(c >> 8) & 0xFF] ^ t[1][(c >> 16) & 0xFF] ^ t[0][c >> 24];
        p += 4;
        n -= 4;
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
