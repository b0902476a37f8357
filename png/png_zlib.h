// One-shot zlib wrappers for the compressed text chunk: zlib's default
// initialisation, a 256-byte output step, the result grown by each call's output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace clarovex {

// Largest text InflateBuffer delivers by default; a larger result fails (a
// zTXt that inflates without bound reads as empty text instead of taking memory).
inline constexpr size_t MaxInflatedText = size_t{64} << 20;

// Decompresses a whole zlib stream. False with zlib's message on failure,
// and when the result would exceed `limit` bytes.
bool InflateBuffer(const uint8_t* input, size_t length, std::vector<uint8_t>& output,
                   std::string& message, size_t limit = MaxInflatedText);
// The same, with every byte produced taken from `budget`, also for a stream
// that fails; a result beyond the budget fails and spends all of it.
bool InflateWithinBudget(const uint8_t* input, size_t length, size_t& budget,
                         std::vector<uint8_t>& output, std::string& message);
// Compresses at the level (window bits 15, memory level 8, default strategy).
bool DeflateBuffer(const uint8_t* input, size_t length, int level, std::vector<uint8_t>& output,
                   std::string& message);

}  // namespace clarovex
