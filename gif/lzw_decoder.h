// LZW decoding of GIF image data: variable-width codes, least significant
// bit first, read from data sub-blocks into one small buffer. One decoder
// serves one frame; its tables, output stack and byte buffer are its own
// working area, so decoding allocates nothing per code or per pixel.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/stream.h"

namespace clarovex {

class TLZWDecoder {
public:
    // Answers of NextValue besides pixel values.
    static constexpr int NoMoreBits = -1;
    static constexpr int EndOfData = -2;

    static constexpr int MaxCodeBits = 12;
    static constexpr int TableSize = 1 << MaxCodeBits;
    static constexpr int StackSize = 2 * TableSize;

    using TProblemSink = std::function<void(const std::string& message)>;

    // rootBits is the minimum code size byte of the file; above 8 counts as 8.
    TLZWDecoder(TStream& stream, int rootBits, TProblemSink onProblem);

    // Fills width x height pixels in file order (interlaced: rows in the
    // order of the four passes). An early end leaves the rest as they are.
    // Afterwards one more value is requested, which normally reads the end
    // code and so skips the image data up to and including its terminator.
    void DecodeFrame(uint8_t* pixels, int width, int height, bool interlaced);

    // The next pixel value, or NoMoreBits, or EndOfData.
    int NextValue();

    // True once the zero-length sub-block that ends the image data was read.
    bool TerminatorSeen() const { return terminatorSeen_; }

private:
    int ReadCode();
    bool Refill();
    void ResetTable();
    void SkipToTerminator();
    void Push(int value);
    void Report(const char* message) {
        if (onProblem_) onProblem_(message);
    }
    bool DecodeRow(uint8_t* row, int width);

    TStream& stream_;
    TProblemSink onProblem_;

    int rootBits_;
    int clearCode_, endCode_;
    int codeSize_ = 0;
    int nextFree_ = 0, sizeLimit_ = 0;
    int firstCode_ = 0, oldCode_ = 0;
    bool startPending_ = true;

    // Bit reader: the last two bytes of the previous sub-block, then the
    // current one. The spare bytes at the end let a code be gathered from
    // three bytes without a bounds test.
    int bitPos_ = 0, bitEnd_ = 0, bufferedBytes_ = 2;
    bool terminatorSeen_ = false;
    std::array<uint8_t, 2 + 255 + 3> buffer_{};

    int stackTop_ = 0;
    std::array<uint16_t, TableSize> prefix_{};
    std::array<uint16_t, TableSize> suffix_{};
    std::array<uint16_t, StackSize> stack_{};
};

}  // namespace clarovex
