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

std::optional<size_t> PaddedRowStride(size_t width, unsigned bitsPerPixel) {
    auto bits = CheckedMul(width, bitsPerPixel);
    if (!bits) return std::nullopt;
    auto padded = CheckedAdd(*bits, 31);
    if (!padded) return std::nullopt;
    return (*padded / 32) * 4;
}

}  // namespace clarovex
