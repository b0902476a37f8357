/*
 * Size checks for use before memory is allocated: a size that is too large or overflows shows in
 * the return value, as false or as an empty optional. PaddedRowsSize chains the checked
 * operations, so an overflow at one step ends the whole calculation with no value.
 */
#include "platform/limits.h"

#include <algorithm>
#include <limits>

namespace clarovex {

bool PixelCountFits(int64_t width, int64_t height) {
    if (width < 0 || height < 0) return false;
    // A zero side counts as one, so that an empty image still has a sane
    // width for its rows.
    const auto w = static_cast<uint64_t>(std::max<int64_t>(width, 1));
    const auto h = static_cast<uint64_t>(std::max<int64_t>(height, 1));
    // Each side is bounded first, so the product below is at most 2^56 and cannot wrap in 64 bits.
    if (w > MaxPixelCount || h > MaxPixelCount) return false;
    return w * h <= MaxPixelCount;
}

std::optional<size_t> CheckedMul(size_t a, size_t b) {
    size_t r;
    if (__builtin_mul_overflow(a, b, &r)) return std::nullopt;
    return r;
}

std::optional<size_t> CheckedAdd(size_t a, size_t b) {
    size_t r;
    if (__builtin_add_overflow(a, b, &r)) return std::nullopt;
    return r;
}

std::optional<size_t> CheckedMul3(size_t a, size_t b, size_t c) {
    auto ab = CheckedMul(a, b);
    if (!ab) return std::nullopt;
    return CheckedMul(*ab, c);
}

std::optional<TRowsSize> PaddedRowsSize(size_t width, size_t rows, unsigned bitsPerPixel,
                                        unsigned alignment) {
    const size_t unitBits = size_t{8} * (alignment ? alignment : 1);
    auto bits = CheckedMul(width, bitsPerPixel);
    auto padded = bits ? CheckedAdd(*bits, unitBits - 1) : std::nullopt;
    if (!padded) return std::nullopt;
    TRowsSize size;
    // Rounds up to whole units, then converts to bytes: 3 pixels of 24 bits at alignment 4 give
    // (72 + 31) / 32 = 3 units, a stride of 12.
    size.Stride = *padded / unitBits * (unitBits / 8);
    auto bytes = CheckedMul(size.Stride, rows);
    if (!bytes) return std::nullopt;
    size.Bytes = *bytes;
    return size;
}

}  // namespace clarovex
