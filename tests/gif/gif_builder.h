// The writer of hand-made GIF streams for tests: blocks are appended in
// order, image data is cut into sub-blocks, and LZW codes are packed from
// explicit (code, width) pairs, so each edge case reads as its recipe.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "platform/stream.h"

namespace clarovex::test {

struct TCode {
    int Value;
    int Bits;
};

// Packs codes least significant bit first; the last byte is padded with zeros.
inline std::vector<uint8_t> PackCodes(const std::vector<TCode>& codes) {
    std::vector<uint8_t> out;
    uint32_t acc = 0;
    int count = 0;
    for (const TCode& c : codes) {
        acc |= static_cast<uint32_t>(c.Value) << count;
        count += c.Bits;
        while (count >= 8) {
            out.push_back(static_cast<uint8_t>(acc));
            acc >>= 8;
            count -= 8;
        }
    }
    if (count > 0) out.push_back(static_cast<uint8_t>(acc));
    return out;
}

class TGifBuilder {
public:
    TGifBuilder& Raw(std::initializer_list<uint8_t> bytes) {
        bytes_.insert(bytes_.end(), bytes);
        return *this;
    }
    TGifBuilder& Raw(const std::vector<uint8_t>& bytes) {
        bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
        return *this;
    }
    TGifBuilder& Word(int v) {
        return Raw({static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)});
    }
    TGifBuilder& Text(const std::string& s) {
        bytes_.insert(bytes_.end(), s.begin(), s.end());
        return *this;
    }

    // Signature and logical screen; a global table of 2^(sizeField + 1)
    // greys (entry i = i, i, i) when withTable.
    TGifBuilder& Header(int width, int height, bool withTable = true, int sizeField = 1,
                        const char* version = "GIF89a", uint8_t extraPacked = 0) {
        Text(version).Word(width).Word(height);
        Raw({static_cast<uint8_t>((withTable ? 0x80 | sizeField : 0) | extraPacked), 0, 0});
        if (withTable) Table(sizeField);
        return *this;
    }
    TGifBuilder& Table(int sizeField) {
        for (int i = 0; i < (2 << sizeField); ++i)
            Raw({static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i)});
        return *this;
    }
    TGifBuilder& Control(uint8_t packed, int delay, uint8_t keyIndex) {
        Raw({0x21, 0xF9, 0x04, packed}).Word(delay);
        return Raw({keyIndex, 0x00});
    }
    TGifBuilder& Comment(const std::string& text) {
        Raw({0x21, 0xFE});
        return SubBlocks(std::vector<uint8_t>(text.begin(), text.end()));
    }
    TGifBuilder& Descriptor(int left, int top, int width, int height, uint8_t packed = 0) {
        Raw({0x2C}).Word(left).Word(top).Word(width).Word(height);
        return Raw({packed});
    }
    // Minimum code size, the data cut into sub-blocks of at most 255, terminator.
    TGifBuilder& ImageData(int minCodeSize, const std::vector<uint8_t>& data) {
        Raw({static_cast<uint8_t>(minCodeSize)});
        return SubBlocks(data);
    }
    TGifBuilder& SubBlocks(const std::vector<uint8_t>& data) {
        for (size_t at = 0; at < data.size(); at += 255) {
            const size_t n = std::min<size_t>(255, data.size() - at);
            bytes_.push_back(static_cast<uint8_t>(n));
            bytes_.insert(bytes_.end(), data.begin() + at, data.begin() + at + n);
        }
        bytes_.push_back(0x00);
        return *this;
    }
    // A 1 x 1 frame of pixel 0 at 2 bits: clear, 0, end.
    TGifBuilder& DotFrame() { return Descriptor(0, 0, 1, 1).Raw({0x02, 0x02, 0x44, 0x01, 0x00}); }
    TGifBuilder& Trailer() { return Raw({0x3B}); }

    const std::vector<uint8_t>& Bytes() const { return bytes_; }
    TMemoryStream Stream() const { return TMemoryStream(bytes_); }

private:
    std::vector<uint8_t> bytes_;
};

}  // namespace clarovex::test
