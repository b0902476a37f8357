#include "gif/lzw_decoder.h"

#include <algorithm>
#include <cstring>

#include "gif/gif_stream.h"
#include "gif/gif_texts.h"
#include "gif/gif_types.h"

namespace clarovex {

TLZWDecoder::TLZWDecoder(TStream& stream, int rootBits, TProblemSink onProblem)
    : stream_(stream), onProblem_(std::move(onProblem)), rootBits_(std::min(rootBits, 8)) {
    clearCode_ = 1 << rootBits_;
    endCode_ = clearCode_ + 1;
    codeSize_ = rootBits_ + 1;
    sizeLimit_ = 2 * clearCode_;
    nextFree_ = clearCode_ + 2;
}

void TLZWDecoder::DecodeFrame(uint8_t* pixels, int width, int height, bool interlaced) {
    try {
        if (!interlaced) {
            for (int y = 0; y < height; ++y)
                if (!DecodeRow(pixels + static_cast<size_t>(y) * width, width)) break;
        } else {
            int pass = 0, row = 0;
            for (int stored = 0; stored < height; ++stored) {
                if (!DecodeRow(pixels + static_cast<size_t>(row) * width, width)) break;
                row += InterlacePasses[pass].Step;
                while (row >= height && pass < 3) row = InterlacePasses[++pass].Start;
            }
        }
    } catch (...) {
        // The extra request belongs to every way out; a second failure
        // must not hide the first.
        try {
            NextValue();
        } catch (const EGIFException&) {
        }
        throw;
    }
    NextValue();
}

bool TLZWDecoder::DecodeRow(uint8_t* row, int width) {
    for (int x = 0; x < width; ++x) {
        const int value = NextValue();
        if (value < 0) return false;
        // A code handed out right after a clear may exceed a byte; the
        // pixel keeps its low byte.
        row[x] = static_cast<uint8_t>(value);
    }
    return true;
}

int TLZWDecoder::NextValue() {
    if (stackTop_ > 0) return stack_[--stackTop_];

    int code = ReadCode();
    if (code == clearCode_) {
        ResetTable();
        do {
            code = ReadCode();
        } while (code == clearCode_);
        firstCode_ = oldCode_ = code;
        return code;
    }
    if (code == endCode_) {
        SkipToTerminator();
        return EndOfData;
    }
    if (code < 0) return code;

    const int incoming = code;
    if (code >= nextFree_) {
        // Only a clear can leave a negative old code, and nothing follows
        // a negative code: its bits are gone for good.
        if (oldCode_ < 0) return NoMoreBits;
        Push(firstCode_);
        code = oldCode_;
    }
    while (code >= clearCode_) {
        Push(suffix_[code]);
        if (prefix_[code] == code) throw EGIFException(giftext::CircularTableEntry);
        code = prefix_[code];
    }
    firstCode_ = suffix_[code];
    Push(firstCode_);
    if (nextFree_ < TableSize) {
        prefix_[nextFree_] = static_cast<uint16_t>(oldCode_);
        suffix_[nextFree_] = static_cast<uint16_t>(firstCode_);
        ++nextFree_;
        if (nextFree_ >= sizeLimit_ && sizeLimit_ < TableSize) {
            sizeLimit_ *= 2;
            ++codeSize_;
        }
    }
    oldCode_ = incoming;
    return stack_[--stackTop_];
}

void TLZWDecoder::Push(int value) {
    // A chain of valid codes never comes near the stack's size; one that
    // does loops through the table.
    if (stackTop_ >= StackSize) throw EGIFException(giftext::CircularTableEntry);
    stack_[stackTop_++] = static_cast<uint16_t>(value);
}

void TLZWDecoder::ResetTable() {
    for (int i = 0; i < clearCode_; ++i) {
        suffix_[i] = static_cast<uint16_t>(i);
        prefix_[i] = 0;
    }
    std::fill(suffix_.begin() + clearCode_, suffix_.end(), 0);
    std::fill(prefix_.begin() + clearCode_, prefix_.end(), 0);
    codeSize_ = rootBits_ + 1;
    sizeLimit_ = 2 * clearCode_;
    nextFree_ = clearCode_ + 2;
    stackTop_ = 0;
}

void TLZWDecoder::SkipToTerminator() {
    if (terminatorSeen_) return;
    uint8_t count;
    uint8_t skipped[255];
    while (ReadOne(stream_, count) && count > 0)
        if (stream_.Read(skipped, count) < count) break;
    // The image data is over either way: the bit reader must not go on
    // into the blocks that follow.
    terminatorSeen_ = true;
}

int TLZWDecoder::ReadCode() {
    if (startPending_) {
        startPending_ = false;
        return clearCode_;
    }
    const int n = codeSize_;
    if (bitPos_ + n >= bitEnd_ && !Refill()) return NoMoreBits;
    const int at = bitPos_ >> 3;
    const uint32_t bits = buffer_[at] | (buffer_[at + 1] << 8) | (buffer_[at + 2] << 16);
    const int code = static_cast<int>((bits >> (bitPos_ & 7)) & ((1u << n) - 1));
    bitPos_ += n;
    return code;
}

bool TLZWDecoder::Refill() {
    if (terminatorSeen_) {
        if (bitPos_ >= bitEnd_) Report(giftext::DecoderUnderrun);
        return false;
    }
    buffer_[0] = buffer_[bufferedBytes_ - 2];
    buffer_[1] = buffer_[bufferedBytes_ - 1];
    uint8_t count;
    if (!ReadOne(stream_, count)) return false;
    size_t taken = count;
    if (count > 0) {
        // Lenient: a cut-off last sub-block still gives what it holds.
        const int64_t left = stream_.Remaining();
        if (static_cast<int64_t>(count) > left) {
            Report(giftext::PrematureEnd);
            taken = static_cast<size_t>(std::max<int64_t>(left, 0));
        }
        ReadCheck(stream_, buffer_.data() + 2, taken);
    } else {
        terminatorSeen_ = true;
    }
    bitPos_ = bitPos_ - bitEnd_ + 16;
    bitEnd_ = static_cast<int>(2 + taken) * 8;
    bufferedBytes_ = static_cast<int>(2 + taken);
    return true;
}

}  // namespace clarovex
