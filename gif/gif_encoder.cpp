/*
 * Encodes a frame's pixels as GIF image data, with either a dictionary coder or a run-length coder
 * whose output an LZW decoder can read. EncodeFrame sets up the shared code numbers, code width
 * and pixel cursor, runs EncodeBody, then closes the data. Both bodies step with AdvancePixel and
 * throw on a pixel at or above the colour limit. The run-length coder searches no dictionary: it
 * tracks which runs the decoder has built and weighs plain codes, run codes and a fresh clear.
 */
#include "gif/gif_encoder.h"

#include <cstring>

#include "gif/gif_texts.h"

namespace clarovex {

std::unique_ptr<TGIFEncoder> CreateEncoder(TGIFEncoderKind kind) {
    if (kind == ekRLE) return std::make_unique<TRLEEncoder>();
    return std::make_unique<TLZWEncoder>();
}

void TGIFEncoder::ColorNotInTable() {
    throw EGIFException(giftext::ColorNotInTable);
}

void TGIFEncoder::EncodeFrame(TStream& stream, int bitsPerPixel, int colorLimit,
                              const uint8_t* pixels, bool interlaced, int height, int width) {
    stream_ = &stream;
    colorLimit_ = colorLimit;
    pixels_ = pixels;
    interlaced_ = interlaced;
    height_ = height;
    width_ = width;
    // The root is at least 2 bits, even for two colours: clear is then 4, end 5, the first free
    // code 6 and the starting width 3. With 8 bits these are 256, 257, 258 and 9.
    rootBits_ = bitsPerPixel < 2 ? 2 : bitsPerPixel;

    const uint8_t minimumCodeSize = static_cast<uint8_t>(rootBits_);
    stream.Write(&minimumCodeSize, 1);

    startWidth_ = rootBits_ + 1;
    codeWidth_ = startWidth_;
    widthLimit_ = (1 << codeWidth_) - 1;
    clearCode_ = 1 << rootBits_;
    endCode_ = clearCode_ + 1;
    baseCode_ = clearCode_ + 2;
    accumulator_ = 0;
    bitCount_ = 0;
    row_ = 0;
    pass_ = 0;
    pixel_ = pixels;
    remaining_ = interlaced ? width : static_cast<int64_t>(width) * height;

    writer_ = std::make_unique<TGIFWriter>(stream);
    writer_->OnProblem = OnProblem;
    if (pixels && height > 0 && width > 0) EncodeBody();
    // Sent even without pixels, so an empty frame is still closed. The last block must be flushed
    // before the zero terminator.
    EmitCode(endCode_);
    writer_->FlushBlock();
    writer_.reset();
    const uint8_t terminator = 0;
    stream.Write(&terminator, 1);
}

// Dictionary coder.

THashTable::THashTable() : slots_(std::make_unique<uint32_t[]>(Slots)) {
    Clear();
}

void THashTable::Clear() {
    std::memset(slots_.get(), 0xFF, sizeof(uint32_t) * Slots);
}

void TLZWEncoder::ClearLZW() {
    hashTable_->Clear();
    nextCode_ = clearCode_ + 2;
}

void TLZWEncoder::EmitClear() {
    clearFlag_ = true;
    EmitLZW(clearCode_);
    ClearLZW();
}

void TLZWEncoder::EncodeBody() {
    hashTable_ = std::make_unique<THashTable>();
    struct FreeTable {
        std::unique_ptr<THashTable>& table;
        ~FreeTable() { table.reset(); }
    } freeTable{hashTable_};

    EmitClear();
    const int limit = colorLimit_;
    int prefix = *pixel_++;
    if (prefix >= limit) ColorNotInTable();
    THashTable& table = *hashTable_;
    while (AdvancePixel()) {
        const int p = *pixel_++;
        if (p >= limit) ColorNotInTable();
        // A code fits 12 bits and a pixel 8, so keys are unique: prefix 258 with pixel 3 gives
        // 66051. Pixels 5, 5, 5 at 8 bits emit 5, store the pair as 258, then emit 258.
        const uint32_t key = (uint32_t(prefix) << 8) + uint32_t(p);
        const int code = table.Find(key);
        if (code >= 0) {
            prefix = code;
            continue;
        }
        EmitLZW(prefix);
        prefix = p;
        // Codes end at 4094; at 4095 the dictionary starts over.
        if (nextCode_ < 4095) {
            table.Store(key, nextCode_);
            ++nextCode_;
        } else {
            EmitClear();
        }
    }
    EmitLZW(prefix);
}

// Run-length coder: after a clear, code base + n - 2 makes a decoder repeat
// the last pixel n times, provided those codes come in the order n = 2, 3, ...

void TRLEEncoder::EmitClear() {
    outBump_ = outBumpInit_;
    outClear_ = outClearInit_;
    outCount_ = 0;
    runTableMax_ = 0;
    clearFlag_ = true;
    EmitBits(clearCode_);
    // Reset after the clear code, which the decoder still reads at the old width.
    codeWidth_ = startWidth_;
}

void TRLEEncoder::EmitPlain(int code) {
    clearFlag_ = false;
    EmitBits(code);
    ++outCount_;
    // At 8 bits the width becomes 10 after 255 codes, when the decoder's next free entry is 512,
    // and 11 after 255 + 512 = 767.
    if (outCount_ >= outBump_) {
        const int oldWidth = codeWidth_;
        ++codeWidth_;
        outBump_ += 1 << oldWidth;
    }
    if (outCount_ >= outClear_) EmitClear();
}

// Newton's method from a power of two above the root. The r + 1 test stops an endless swing: 8
// goes 4, 3, 2, then 3 again, and returns 2.
int TRLEEncoder::IntegerSqrt(int x) {
    if (x < 2) return x;
    int r = 1;
    for (int v = x; v; v >>= 2) r <<= 1;
    for (;;) {
        const int v = (x / r + r) / 2;
        if (v == r || v == r + 1) return r;
        r = v;
    }
}

// Counts the codes for a run written from a fresh table as 1 + 2 + 3 and so on, restarting after
// n: 10 pixels cost 4, 11 cost 5. Callers add 1 for the clear.
int TRLEEncoder::Triangle(int count, int n) {
    const int64_t per = static_cast<int64_t>(n) * (n + 1) / 2;
    int cost = 0;
    int64_t left = count;
    while (left >= per) {
        cost += n;
        left -= per;
    }
    if (left > 0) {
        int64_t k = IntegerSqrt(static_cast<int>(left));
        while (k * (k + 1) >= 2 * left) --k;
        while (k * (k + 1) < 2 * left) ++k;
        cost += static_cast<int>(k);
    }
    return cost;
}

// Sends runs one longer each time: 8 pixels go out as 1, 2, 3 and a final 2. runTableMax_ is set
// before EmitPlain, which may clear and reset it to 0.
void TRLEEncoder::FlushFromClear(int count) {
    outClear_ = maxCodes_;
    runTablePixel_ = currentPixel_;
    int n = 1;
    while (count > 0) {
        if (n == 1) {
            runTableMax_ = 1;
            EmitPlain(currentPixel_);
            --count;
        } else if (count >= n) {
            runTableMax_ = n;
            EmitPlain(baseCode_ + n - 2);
            count -= n;
        } else if (count == 1) {
            ++runTableMax_;
            EmitPlain(currentPixel_);
            count = 0;
        } else {
            // The code sent is shorter, yet the decoder still adds the next longer run, so the
            // maximum grows.
            ++runTableMax_;
            EmitPlain(baseCode_ + count - 2);
            count = 0;
        }
        n = outCount_ == 0 ? 1 : n + 1;
    }
    outClear_ = outClearInit_;
    if (outCount_ >= outClear_) EmitClear();
}

void TRLEEncoder::FlushClearOrRepeat(int count) {
    // Clearing pays from 5 pixels: 3 codes plus the clear beat 5 plain ones, while 4 pixels only
    // tie.
    if (Triangle(count, maxCodes_) + 1 < count) {
        EmitClear();
        FlushFromClear(count);
    } else {
        for (; count > 0; --count) EmitPlain(currentPixel_);
    }
}

void TRLEEncoder::FlushWithTable(int count) {
    int repeats = count / runTableMax_;
    int leftover = count % runTableMax_;
    int leftoverCodes = leftover > 0 ? 1 : 0;
    if (outCount_ + repeats + leftoverCodes > maxCodes_) {
        // The repeats fill the remaining code space, EmitPlain then clears, and the leftover is
        // priced as a clear plus a new ramp.
        repeats = maxCodes_ - outCount_;
        leftover = count - repeats * runTableMax_;
        leftoverCodes = 1 + Triangle(leftover, maxCodes_);
    }
    if (Triangle(count, maxCodes_) + 1 < repeats + leftoverCodes) {
        EmitClear();
        FlushFromClear(count);
        return;
    }
    outClear_ = maxCodes_;
    for (; repeats > 0; --repeats) EmitPlain(baseCode_ + runTableMax_ - 2);
    if (leftover > 0) {
        if (clearFlag_)
            FlushFromClear(leftover);
        else if (leftover == 1)
            EmitPlain(currentPixel_);
        else
            EmitPlain(baseCode_ + leftover - 2);
    }
    outClear_ = outClearInit_;
    if (outCount_ >= outClear_) EmitClear();
}

void TRLEEncoder::Flush(int count) {
    if (count == 1)
        EmitPlain(currentPixel_);
    else if (clearFlag_)
        FlushFromClear(count);
    else if (runTableMax_ > 1 && runTablePixel_ == currentPixel_)
        FlushWithTable(count);
    else
        FlushClearOrRepeat(count);
}

void TRLEEncoder::EncodeBody() {
    outBumpInit_ = clearCode_ - 1;
    // From 4 bits up this clears one code before the first widening, unless a run flush has raised
    // the limit.
    outClearInit_ = rootBits_ <= 3 ? 9 : clearCode_ - 2;
    maxCodes_ = 4095 - baseCode_;
    EmitClear();
    currentPixel_ = -1;
    int run = 0;
    const int limit = colorLimit_;
    bool more = true;
    while (more) {
        const int p = *pixel_++;
        if (p >= limit) ColorNotInTable();
        if (run > 0 && p != currentPixel_) {
            // Must come before currentPixel_ changes, because the flush writes that pixel.
            Flush(run);
            run = 0;
        }
        if (p == currentPixel_) {
            ++run;
        } else {
            currentPixel_ = p;
            run = 1;
        }
        more = AdvancePixel();
    }
    Flush(run);
}

}  // namespace clarovex
