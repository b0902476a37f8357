/*
 * Manages one malloc-family block of pixel rows together with the geometry that describes it.
 * Allocate and AdoptBlock both work out the padded size first, then build a temporary store around
 * the block and move it in; the temporary leaves with the old block and frees it. Because blocks
 * are freed with std::free, only malloc or calloc memory may enter.
 */
#include "platform/pixel_store.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "platform/limits.h"

namespace clarovex {

TPixelStore::~TPixelStore() {
    std::free(data_);
}

TPixelStore::TPixelStore(const TPixelStore& other)
    : size_(other.size_),
      stride_(other.stride_),
      width_(other.width_),
      height_(other.height_),
      bits_(other.bits_),
      order_(other.order_) {
    // A source without a block has size 0, and the copy likewise stays without one.
    if (!other.data_) return;
    // Every byte is copied over, so the block need not be zeroed first.
    data_ = static_cast<uint8_t*>(std::malloc(size_ + 1));
    if (!data_) throw std::bad_alloc();
    std::memcpy(data_, other.data_, size_);
}

TPixelStore::TPixelStore(uint8_t* block, const TRowsSize& size, int width, int height,
                         unsigned bits, TRowOrder order)
    : data_(block),
      size_(size.Bytes),
      stride_(size.Stride),
      width_(width),
      height_(height),
      bits_(bits),
      order_(order) {}

// The source is left empty with a null block, so its destructor frees nothing.
TPixelStore::TPixelStore(TPixelStore&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      stride_(std::exchange(other.stride_, 0)),
      width_(std::exchange(other.width_, 0)),
      height_(std::exchange(other.height_, 0)),
      bits_(std::exchange(other.bits_, 0)),
      order_(other.order_) {}

// The parameter is already a copy or a moved-from value, so nothing here can throw; after the
// swaps it carries the old block away. This also makes self-assignment harmless.
TPixelStore& TPixelStore::operator=(TPixelStore other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(stride_, other.stride_);
    std::swap(width_, other.width_);
    std::swap(height_, other.height_);
    std::swap(bits_, other.bits_);
    std::swap(order_, other.order_);
    return *this;
}

bool TPixelStore::Allocate(int width, int height, unsigned bits, TRowOrder order,
                           unsigned alignment) {
    if (width < 0 || height < 0) return false;
    const auto size =
        PaddedRowsSize(static_cast<size_t>(width), static_cast<size_t>(height), bits, alignment);
    // The second test keeps the spare byte added below from wrapping the size to 0.
    if (!size || !CheckedAdd(size->Bytes, 1)) return false;
    // calloc: large blocks come from the system already zero, so a large
    // store costs address space but no memory until its rows are written.
    // One byte more than needed, so that an empty store still owns a block.
    auto* data = static_cast<uint8_t*>(std::calloc(size->Bytes + 1, 1));
    if (!data) throw std::bad_alloc();
    *this = TPixelStore(data, *size, width, height, bits, order);
    return true;
}

void TPixelStore::Release() {
    *this = TPixelStore();
}

uint8_t* TPixelStore::ReleaseBlock() {
    // The pointer is taken out before Release, which would otherwise free the block being handed
    // over.
    uint8_t* block = std::exchange(data_, nullptr);
    Release();
    return block;
}

// On false the caller still owns the block. It must not be the block this store already holds,
// since the assignment frees that one.
bool TPixelStore::AdoptBlock(uint8_t* block, size_t stride, int width, int height, unsigned bits,
                             TRowOrder order, unsigned alignment) {
    if (block == nullptr || width < 0 || height < 0) return false;
    const auto size =
        PaddedRowsSize(static_cast<size_t>(width), static_cast<size_t>(height), bits, alignment);
    // With 4-byte alignment, 5 pixels of 24 bits take 15 bytes and need a stride of 16.
    if (!size || size->Stride != stride) return false;
    *this = TPixelStore(block, *size, width, height, bits, order);
    return true;
}

void TPixelStore::Fill(uint8_t value) {
    // A store without storage has a null pointer, which memset must not be given.
    if (size_) std::memset(data_, value, size_);
}

bool operator==(const TPixelStore& a, const TPixelStore& b) {
    // Sizes are compared first, so memcmp stays within both blocks and never sees a null one. A 4
    // x 2 and an 8 x 1 store of 8-bit pixels are equal when their 8 bytes match.
    return a.size_ == b.size_ && (a.size_ == 0 || std::memcmp(a.data_, b.data_, a.size_) == 0);
}

}  // namespace clarovex
