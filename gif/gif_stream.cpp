#include "gif/gif_stream.h"

#include <cstring>

#include "gif/gif_texts.h"

namespace clarovex {

void ReadCheck(TStream& stream, void* buffer, size_t count) {
    if (stream.Read(buffer, count) != count) throw EGIFException(giftext::PrematureEnd);
}

size_t TGIFStream::Read(void*, size_t) {
    throw Exception(giftext::InvalidStreamOperation);
}
size_t TGIFStream::Write(const void*, size_t) {
    throw Exception(giftext::InvalidStreamOperation);
}
int64_t TGIFStream::Seek(int64_t, TSeekOrigin) {
    throw Exception(giftext::InvalidStreamOperation);
}

TGIFWriter::~TGIFWriter() {
    // Normally flushed by the encoder; here only on the way out of an error,
    // where a second failure must not escape a destructor.
    try {
        if (dirty_) FlushBlock();
    } catch (...) {
    }
}

size_t TGIFWriter::Write(const void* buffer, size_t count) {
    const uint8_t* in = static_cast<const uint8_t*>(buffer);
    size_t left = count;
    while (left > 0) {
        const size_t n = std::min(left, sizeof(buffer_) - fill_);
        std::memcpy(buffer_ + fill_, in, n);
        fill_ += n;
        dirty_ = true;
        in += n;
        left -= n;
        if (fill_ == sizeof(buffer_)) FlushBlock();
    }
    return count;
}

void TGIFWriter::FlushBlock() {
    // A block without payload would read as the terminator.
    if (fill_ > 1) {
        buffer_[0] = static_cast<uint8_t>(fill_ - 1);
        target_.WriteBuffer(buffer_, fill_);
    }
    fill_ = 1;
    dirty_ = false;
}

}  // namespace clarovex
