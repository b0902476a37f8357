// Stream helpers of the GIF module: checked reads, the sub-block writer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gif/gif_types.h"
#include "platform/stream.h"

namespace clarovex {

// Reads exactly count bytes; raises EGIFException "Premature end of data" otherwise.
void ReadCheck(TStream& stream, void* buffer, size_t count);
// Reads one byte into b; false at the end of the stream.
inline bool ReadOne(TStream& stream, uint8_t& b) {
    return stream.Read(&b, 1) == 1;
}

// Wraps a target stream; its own read, write and seek are refused with
// "Invalid stream operation" (the platform's base exception).
class TGIFStream : public TStream {
public:
    explicit TGIFStream(TStream& target) : target_(target) {}
    size_t Read(void* buffer, size_t count) override;
    size_t Write(const void* buffer, size_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;

    TStream& Target() { return target_; }
    TGIFProblemEvent OnProblem;
    TProgressEvent OnProgress;

protected:
    TStream& target_;
};

// Cuts bytes into data sub-blocks: a count byte of 1 to 255, then the bytes.
// Every block but the last holds 255 bytes. Destroying it flushes the last one.
class TGIFWriter final : public TGIFStream {
public:
    explicit TGIFWriter(TStream& target) : TGIFStream(target) {}
    ~TGIFWriter() override;

    size_t Write(const void* buffer, size_t count) override;
    void WriteByte(uint8_t b) {
        dirty_ = true;
        buffer_[fill_++] = b;
        if (fill_ == sizeof(buffer_)) FlushBlock();
    }
    void FlushBlock();

private:
    uint8_t buffer_[256] = {};
    size_t fill_ = 1;
    bool dirty_ = false;
};

}  // namespace clarovex
