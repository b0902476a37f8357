// The one place that bounds every size read from a file. Readers call these
// before allocating and raise their own kind of error when a size is refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace clarovex {

// Largest number of pixels any reader will allocate storage for (2^28,
// a 16384 x 16384 image); a larger claim is refused before allocation.
inline constexpr uint64_t MaxPixelCount = uint64_t{1} << 28;

// True when both sides are non-negative and width x height (a zero side
// counting as one) is within MaxPixelCount.
bool PixelCountFits(int64_t width, int64_t height);

// Overflow-checked size arithmetic: no value when the result does not fit.
std::optional<size_t> CheckedMul(size_t a, size_t b);
std::optional<size_t> CheckedAdd(size_t a, size_t b);
std::optional<size_t> CheckedMul3(size_t a, size_t b, size_t c);

// The bytes of `rows` rows of `width` pixels at `bitsPerPixel`, each row
// padded to a multiple of `alignment` bytes (4 for bitmap rows, 1 for packed
// planes): the row stride and the whole size. No value on overflow.
struct TRowsSize {
    size_t Stride = 0;
    size_t Bytes = 0;
};
std::optional<TRowsSize> PaddedRowsSize(size_t width, size_t rows, unsigned bitsPerPixel,
                                        unsigned alignment = 4);

}  // namespace clarovex
