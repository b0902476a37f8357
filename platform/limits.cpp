#include "platform/limits.h"

#include <limits>

namespace clarovex {

bool PixelCountFits(int64_t width, int64_t height) {
    if (width < 0 || height < 0) return false;
    if (width == 0 || height == 0) return true;
    if (static_cast<uint64_t>(width) > MaxPixelCount) return false;
    return static_cast<uint64_t>(width) * static_cast<uint64_t>(height) <= MaxPixelCount;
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
