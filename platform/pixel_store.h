// The one pixel store of the program: a zeroed buffer of rows with its
// stride, behind bitmaps, the PNG pixel storage and GIF frames. Rows are
// kept top-down or bottom-up (a device-independent bitmap's first row in
// memory is its bottom row) but are always asked for by their index from the
// top. Packed samples of 1, 2 and 4 bits have the leftmost pixel in the high
// bits of a byte.
#pragma once

#include <cstddef>
#include <cstdint>

namespace clarovex {

struct TRowsSize;

enum class TRowOrder : uint8_t { roTopDown, roBottomUp };

class TPixelStore {
public:
    TPixelStore() = default;
    ~TPixelStore();
    TPixelStore(const TPixelStore& other);
    TPixelStore(TPixelStore&& other) noexcept;
    TPixelStore& operator=(TPixelStore other) noexcept;

    // Replaces the contents by zeroed rows of `width` pixels at `bits` per
    // pixel, each padded to a multiple of `alignment` bytes. False, leaving
    // the store as it was, when the size overflows (PaddedRowsSize); raises
    // std::bad_alloc when the memory cannot be had. Callers bound the pixel
    // count first, with their own error text.
    [[nodiscard]] bool Allocate(int width, int height, unsigned bits, TRowOrder order,
                                unsigned alignment = 4);
    // Back to no storage at all.
    void Release();
    // Hands the block over to the caller, who frees it with std::free; the
    // store is left with no storage. Null when it had none.
    [[nodiscard]] uint8_t* ReleaseBlock();
    // Takes `block`, from malloc or calloc, as the rows Allocate would lay
    // out for this geometry (Size() + 1 bytes at least), with `stride` as the
    // block's row stride. False, the block not taken, when the geometry
    // overflows or its stride is not the one Allocate would choose.
    [[nodiscard]] bool AdoptBlock(uint8_t* block, size_t stride, int width, int height,
                                  unsigned bits, TRowOrder order, unsigned alignment = 4);
    void Fill(uint8_t value);

    int Width() const { return width_; }
    int Height() const { return height_; }
    unsigned Bits() const { return bits_; }
    TRowOrder Order() const { return order_; }
    size_t Stride() const { return stride_; }
    // Bytes of all rows. An allocated store of size 0 still owns a block, so
    // Data() is never null once Allocate succeeded.
    size_t Size() const { return size_; }
    bool Empty() const { return size_ == 0; }
    uint8_t* Data() { return data_; }
    const uint8_t* Data() const { return data_; }

    // Row y counted from the top, whatever the storage order; y is not checked.
    uint8_t* Row(int y) { return data_ + stride_ * MemoryRow(y); }
    const uint8_t* Row(int y) const { return data_ + stride_ * MemoryRow(y); }

    uint8_t& operator[](size_t i) { return data_[i]; }
    uint8_t operator[](size_t i) const { return data_[i]; }
    uint8_t* begin() { return data_; }
    uint8_t* end() { return data_ + size_; }
    const uint8_t* begin() const { return data_; }
    const uint8_t* end() const { return data_ + size_; }

    // The same bytes (the geometry is not compared).
    friend bool operator==(const TPixelStore& a, const TPixelStore& b);

private:
    // Owns `block`, rows of the geometry given.
    TPixelStore(uint8_t* block, const TRowsSize& size, int width, int height, unsigned bits,
                TRowOrder order);

    size_t MemoryRow(int y) const {
        return static_cast<size_t>(order_ == TRowOrder::roBottomUp ? height_ - 1 - y : y);
    }

    uint8_t* data_ = nullptr;
    size_t size_ = 0;
    size_t stride_ = 0;
    int width_ = 0, height_ = 0;
    unsigned bits_ = 0;
    TRowOrder order_ = TRowOrder::roTopDown;
};

// Sample x of a row of Bits-bit samples (1, 2, 4 or 8).
template <unsigned Bits>
inline unsigned PackedGet(const uint8_t* row, size_t x) {
    static_assert(Bits == 1 || Bits == 2 || Bits == 4 || Bits == 8);
    if constexpr (Bits == 8) {
        return row[x];
    } else {
        constexpr unsigned perByte = 8 / Bits, mask = (1u << Bits) - 1;
        return (row[x / perByte] >> ((perByte - 1 - x % perByte) * Bits)) & mask;
    }
}

// Stores the low Bits bits of v as sample x; the other samples of the byte stay.
template <unsigned Bits>
inline void PackedSet(uint8_t* row, size_t x, unsigned v) {
    static_assert(Bits == 1 || Bits == 2 || Bits == 4 || Bits == 8);
    if constexpr (Bits == 8) {
        row[x] = static_cast<uint8_t>(v);
    } else {
        constexpr unsigned perByte = 8 / Bits, mask = (1u << Bits) - 1;
        const unsigned shift = (perByte - 1 - x % perByte) * Bits;
        uint8_t& b = row[x / perByte];
        b = static_cast<uint8_t>((b & ~(mask << shift)) | ((v & mask) << shift));
    }
}

// The same with the sample size given at run time; any other size than 1, 2
// and 4 reads and writes whole bytes.
inline unsigned PackedGet(const uint8_t* row, size_t x, unsigned bits) {
    switch (bits) {
        case 1:
            return PackedGet<1>(row, x);
        case 2:
            return PackedGet<2>(row, x);
        case 4:
            return PackedGet<4>(row, x);
        default:
            return PackedGet<8>(row, x);
    }
}

inline void PackedSet(uint8_t* row, size_t x, unsigned bits, unsigned v) {
    switch (bits) {
        case 1:
            return PackedSet<1>(row, x, v);
        case 2:
            return PackedSet<2>(row, x, v);
        case 4:
            return PackedSet<4>(row, x, v);
        default:
            return PackedSet<8>(row, x, v);
    }
}

}  // namespace clarovex
