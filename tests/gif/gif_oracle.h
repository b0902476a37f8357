// Test helpers: an independent decoder (giflib) for what our writer
// produces. Hand-made streams come from TGifBuilder (gif_builder.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gif/gif_image.h"
#include "platform/stream.h"

namespace clarovex::test {

struct DecodedColor {
    uint8_t Red, Green, Blue;
    friend bool operator==(const DecodedColor&, const DecodedColor&) = default;
};

struct DecodedExtension {
    int Function = 0;
    std::vector<uint8_t> Bytes;
};

struct DecodedFrame {
    int Left = 0, Top = 0, Width = 0, Height = 0;
    bool Interlaced = false;
    std::vector<DecodedColor> LocalTable;  // as many entries as the file holds
    std::vector<uint8_t> Indices;          // rows top to bottom
    std::vector<DecodedExtension> Extensions;
};

struct DecodedGif {
    bool Ok = false;
    std::string Error;
    int ScreenWidth = 0, ScreenHeight = 0;
    std::vector<DecodedColor> GlobalTable;
    std::vector<DecodedFrame> Frames;
};

// Decodes with giflib from memory.
DecodedGif DecodeWithGiflib(const std::vector<uint8_t>& bytes);

// The bytes that SaveToStream writes.
std::vector<uint8_t> SaveToBytes(TGIFImage& image);

// The colours a frame's table holds, in file order.
std::vector<DecodedColor> TableColors(const TGIFColorMap& table);

// Appends a frame of w x h pixels over a local table of the given colours
// (none: no local table) and returns it.
TGIFSubImage& AddRawFrame(TGIFImage& image, int width, int height,
                          const std::vector<TColor>& colors, const std::vector<uint8_t>& pixels);

// Hex text of bytes, for readable failure messages ("21 F9 04 ...").
std::string Hex(const std::vector<uint8_t>& bytes);

// A deterministic sequence for test pixels.
class Lcg {
public:
    explicit Lcg(uint32_t seed) : state_(seed) {}
    uint32_t Next() {
        state_ = state_ * 1664525u + 1013904223u;
        return state_ >> 8;
    }

private:
    uint32_t state_;
};

}  // namespace clarovex::test
