// The byte buffer behind the pixel storage (the "DIB section" and the alpha
// and low-byte planes). It is zero-filled through calloc, whose large blocks
// come straight from the system already zero, so a header that claims a large
// image costs address space but no memory until rows are actually decoded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace clarovex {

class TPixelBuffer {
public:
    TPixelBuffer() = default;
    explicit TPixelBuffer(size_t n) { Allocate(n); }
    TPixelBuffer(size_t n, uint8_t fill) {
        Allocate(n);
        if (fill) std::memset(data_, fill, n);
    }
    ~TPixelBuffer() { std::free(data_); }
    TPixelBuffer(const TPixelBuffer& other) : TPixelBuffer(other.size_) {
        if (size_) std::memcpy(data_, other.data_, size_);
    }
    TPixelBuffer(TPixelBuffer&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}
    TPixelBuffer& operator=(TPixelBuffer other) noexcept {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        return *this;
    }

    // Replaces the contents by n bytes of the value.
    void assign(size_t n, uint8_t fill) { *this = TPixelBuffer(n, fill); }

    uint8_t* data() { return data_; }
    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    uint8_t& operator[](size_t i) { return data_[i]; }
    uint8_t operator[](size_t i) const { return data_[i]; }
    uint8_t* begin() { return data_; }
    uint8_t* end() { return data_ + size_; }
    const uint8_t* begin() const { return data_; }
    const uint8_t* end() const { return data_ + size_; }

    friend bool operator==(const TPixelBuffer& a, const TPixelBuffer& b) {
        return a.size_ == b.size_ && (a.size_ == 0 || std::memcmp(a.data_, b.data_, a.size_) == 0);
    }

private:
    void Allocate(size_t n) {
        if (n == 0) return;
        data_ = static_cast<uint8_t*>(std::calloc(n, 1));
        if (!data_) throw std::bad_alloc();
        size_ = n;
    }

    uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

}  // namespace clarovex
