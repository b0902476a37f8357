// Image data coders. Both emit variable-width codes, least significant bit
// first, through a TGIFWriter: TLZWEncoder is a dictionary coder with an
// open-addressing hash table; TRLEEncoder sends only run codes that any LZW
// decoder rebuilds without the coder keeping a dictionary.
#pragma once

#include <cstdint>
#include <memory>

#include "gif/gif_stream.h"
#include "gif/gif_types.h"

namespace clarovex {

class TGIFEncoder {
public:
    virtual ~TGIFEncoder() = default;

    // Writes the minimum code size byte, the codes in sub-blocks and the terminator.
    void EncodeFrame(TStream& stream, int bitsPerPixel, int colorLimit, const uint8_t* pixels,
                     bool interlaced, int height, int width);

    TGIFProblemEvent OnProblem;

protected:
    virtual void EmitCode(int code) { EmitBits(code); }
    virtual void EmitClear() {
        clearFlag_ = true;
        EmitCode(clearCode_);
    }
    virtual void EncodeBody() = 0;

    // The base packing of one code at the current width.
    void EmitBits(int code) {
        if (bitCount_ > 0)
            accumulator_ = (accumulator_ & ((1u << bitCount_) - 1)) | (uint32_t(code) << bitCount_);
        else
            accumulator_ = uint32_t(code);
        bitCount_ += codeWidth_;
        while (bitCount_ >= 8) {
            writer_->WriteByte(static_cast<uint8_t>(accumulator_));
            accumulator_ >>= 8;
            bitCount_ -= 8;
        }
        if (code == endCode_) {
            while (bitCount_ > 0) {
                writer_->WriteByte(static_cast<uint8_t>(accumulator_));
                accumulator_ >>= 8;
                bitCount_ -= 8;
            }
        }
    }

    // Steps to the next pixel in coding order (interlace passes when set);
    // false after the last one. The caller advances pixel_ itself.
    bool AdvancePixel() {
        if (--remaining_ > 0) return true;
        if (!interlaced_) return false;
        remaining_ = width_;
        row_ += InterlacePasses[pass_].Step;
        while (row_ >= height_ && pass_ < 3) {
            ++pass_;
            row_ = InterlacePasses[pass_].Start;
        }
        if (row_ >= height_) return false;
        pixel_ = pixels_ + static_cast<size_t>(row_) * width_;
        return true;
    }
    [[noreturn]] static void ColorNotInTable();

    int colorLimit_ = 0;
    int rootBits_ = 0;
    TStream* stream_ = nullptr;
    std::unique_ptr<TGIFWriter> writer_;
    int width_ = 0, height_ = 0;
    bool interlaced_ = false;
    const uint8_t* pixels_ = nullptr;
    uint32_t accumulator_ = 0;
    int bitCount_ = 0;
    bool clearFlag_ = false;
    int codeWidth_ = 0, startWidth_ = 0;
    int widthLimit_ = 0;
    int clearCode_ = 0, endCode_ = 0, baseCode_ = 0;
    const uint8_t* pixel_ = nullptr;
    int64_t remaining_ = 0;
    int row_ = 0, pass_ = 0;
};

// 8009 slots of key x 4096 + code, key = prefix x 256 + pixel (20 bits).
// A slot whose upper 20 bits are all ones is empty. The table never holds
// more than 4089 entries, so probe sequences stay short.
class THashTable {
public:
    static constexpr int Slots = 8009;

    THashTable();
    void Clear();
    void Store(uint32_t key, int code) {
        uint32_t h = Hash(key);
        while ((slots_[h] >> 12) != EmptyKey) h = Next(h);
        slots_[h] = (key << 12) | (uint32_t(code) & 0xFFF);
    }
    // The code stored for the key, or -1.
    int Find(uint32_t key) const {
        uint32_t h = Hash(key);
        for (;;) {
            uint32_t slot = slots_[h];
            uint32_t k = slot >> 12;
            if (k == EmptyKey) return -1;
            if (k == key) return static_cast<int>(slot & 0xFFF);
            h = Next(h);
        }
    }

private:
    static constexpr uint32_t EmptyKey = 0xFFFFF;
    static uint32_t Hash(uint32_t key) { return (key ^ (key >> 4)) % Slots; }
    static uint32_t Next(uint32_t h) {
        if (h == 0) return Slots - 1;
        return h * 2 >= uint32_t(Slots) ? h * 2 - Slots : h * 2;
    }

    std::unique_ptr<uint32_t[]> slots_;
};

class TLZWEncoder final : public TGIFEncoder {
protected:
    void EmitCode(int code) override { EmitLZW(code); }
    void EmitClear() override;
    void EncodeBody() override;

private:
    // The width rule after each code; non-virtual so the coding loop inlines it.
    void EmitLZW(int code) {
        EmitBits(code);
        if (nextCode_ > widthLimit_ || clearFlag_) {
            if (clearFlag_) {
                codeWidth_ = startWidth_;
                widthLimit_ = (1 << codeWidth_) - 1;
                clearFlag_ = false;
            } else {
                ++codeWidth_;
                widthLimit_ = codeWidth_ == 12 ? 4096 : (1 << codeWidth_) - 1;
            }
        }
    }
    void ClearLZW();

    std::unique_ptr<THashTable> hashTable_;
    int nextCode_ = 0;
};

class TRLEEncoder final : public TGIFEncoder {
protected:
    void EmitClear() override;
    void EncodeBody() override;

private:
    void EmitPlain(int code);
    void Flush(int count);
    void FlushFromClear(int count);
    void FlushClearOrRepeat(int count);
    void FlushWithTable(int count);
    static int Triangle(int count, int n);
    static int IntegerSqrt(int x);

    int currentPixel_ = -1;
    int outCount_ = 0;
    int outBump_ = 0, outBumpInit_ = 0;
    int outClear_ = 0, outClearInit_ = 0;
    int maxCodes_ = 0;
    int runTableMax_ = 0;
    int runTablePixel_ = -1;
};

// An encoder of the kind; every value but ekRLE gives the LZW coder.
std::unique_ptr<TGIFEncoder> CreateEncoder(TGIFEncoderKind kind);

}  // namespace clarovex
