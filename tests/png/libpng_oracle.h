// libpng as the independent oracle: decodes what our writer produces, and
// predicts what our reader must store.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace clarovex::test {

struct LibpngImage {
    bool Ok = false;
    std::string Error;
    uint32_t Width = 0, Height = 0;
    int BitDepth = 0, ColorType = 0, Interlace = 0;
    // Raw mode: samples per pixel channel, de-interlaced, 1, 2 and 4-bit
    // samples unpacked to one byte each, 16-bit samples as two big-endian
    // bytes. RGBA mode: 4 bytes per pixel.
    std::vector<std::vector<uint8_t>> Rows;
    // Raw palette (red, green, blue) and tRNS, as in the file.
    std::vector<uint8_t> Palette;
    std::vector<uint8_t> Trns;
    bool HasGamma = false;
    uint32_t GammaFixed = 0;  // gamma x 100000
    // tEXt and zTXt chunks (iTXt left out), in file order.
    struct TextChunk {
        std::string Keyword, Text;
        bool Compressed = false;
    };
    std::vector<TextChunk> Texts;
    bool HasTime = false;
    int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;
    bool HasPhys = false;
    uint32_t PhysX = 0, PhysY = 0;
    int PhysUnit = 0;
};

// The samples as stored in the file, without any transformation.
LibpngImage LibpngDecodeRaw(const std::vector<uint8_t>& png);
// 8-bit RGBA: palettes expanded, 16-bit stripped to the high byte, tRNS to
// alpha, grey to RGB; no gamma correction.
LibpngImage LibpngDecodeRGBA(const std::vector<uint8_t>& png);

}  // namespace clarovex::test
