// The chunk CRC of the PNG standard: CRC-32, reflected polynomial EDB88320,
// initial value all ones, final complement, over type letters then data.
#pragma once

#include <cstddef>
#include <cstdint>

namespace clarovex {

// The 256-entry table, built on first use.
const uint32_t* CrcTable();
// Continues a running (uncomplemented) CRC state; start with 0xFFFFFFFF and
// complement the result.
uint32_t UpdateCrc(uint32_t state, const uint8_t* data, size_t n);
// The finished CRC of type letters followed by data.
uint32_t ChunkCrc(const uint8_t type[4], const uint8_t* data, size_t n);

}  // namespace clarovex
