// Packed colours (red in bits 0-7, green 8-15, blue 16-23), the system colours
// that negative values name, and logical palettes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace clarovex {

using TColor = int32_t;

inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clMaroon = 0x000080;
inline constexpr TColor clGreen = 0x008000;
inline constexpr TColor clOlive = 0x008080;
inline constexpr TColor clNavy = 0x800000;
inline constexpr TColor clPurple = 0x800080;
inline constexpr TColor clTeal = 0x808000;
inline constexpr TColor clGray = 0x808080;
inline constexpr TColor clSilver = 0xC0C0C0;
inline constexpr TColor clRed = 0x0000FF;
inline constexpr TColor clLime = 0x00FF00;
inline constexpr TColor clYellow = 0x00FFFF;
inline constexpr TColor clBlue = 0xFF0000;
inline constexpr TColor clFuchsia = 0xFF00FF;
inline constexpr TColor clAqua = 0xFFFF00;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clNone = 0x1FFFFFFF;
inline constexpr TColor clDefault = 0x20000000;

// System colours: 0x80000000 | index. The indices follow the usual numbering
// (0 scroll bar ... 30 menu bar); see colors.cpp for the fixed table of ours.
inline constexpr TColor clSystemColor = static_cast<TColor>(0x80000000u);
inline constexpr TColor clBtnFace = clSystemColor | 15;
inline constexpr TColor clWindow = clSystemColor | 5;
inline constexpr TColor clWindowText = clSystemColor | 8;

// A negative value names a system colour by its low byte and becomes that
// colour; any other value keeps its low three bytes.
TColor ColorToRGB(TColor color);

inline constexpr uint8_t GetRValue(TColor c) {
    return static_cast<uint8_t>(c);
}
inline constexpr uint8_t GetGValue(TColor c) {
    return static_cast<uint8_t>(c >> 8);
}
inline constexpr uint8_t GetBValue(TColor c) {
    return static_cast<uint8_t>(c >> 16);
}
inline constexpr TColor RGB(uint8_t r, uint8_t g, uint8_t b) {
    return static_cast<TColor>(r | (g << 8) | (b << 16));
}

// A colour-table entry as bitmaps hold it: blue, green, red, reserved.
struct TRGBQuad {
    uint8_t rgbBlue = 0, rgbGreen = 0, rgbRed = 0, rgbReserved = 0;
    friend bool operator==(const TRGBQuad&, const TRGBQuad&) = default;
};

struct TPaletteEntry {
    uint8_t peRed = 0, peGreen = 0, peBlue = 0, peFlags = 0;
    friend bool operator==(const TPaletteEntry&, const TPaletteEntry&) = default;
};

// A logical palette: a list of entries (at most 256 for the codecs here).
struct TLogPalette {
    std::vector<TPaletteEntry> Entries;
};

// A palette "handle": shared, possibly absent (nullptr means no palette).
using HPALETTE = std::shared_ptr<TLogPalette>;

// Index of the entry nearest to (red, green, blue): the least squared
// distance over the three channels, the first of equals; -1 when there are
// no entries. The one colour search of palettes and colour tables.
inline int RedOf(const TPaletteEntry& e) {
    return e.peRed;
}
inline int GreenOf(const TPaletteEntry& e) {
    return e.peGreen;
}
inline int BlueOf(const TPaletteEntry& e) {
    return e.peBlue;
}
inline int RedOf(const TRGBQuad& q) {
    return q.rgbRed;
}
inline int GreenOf(const TRGBQuad& q) {
    return q.rgbGreen;
}
inline int BlueOf(const TRGBQuad& q) {
    return q.rgbBlue;
}
template <class Entry>
int NearestColorIndex(const Entry* entries, size_t count, int red, int green, int blue) {
    int best = -1, bestDistance = 0;
    for (size_t i = 0; i < count; ++i) {
        const int dr = RedOf(entries[i]) - red, dg = GreenOf(entries[i]) - green,
                  db = BlueOf(entries[i]) - blue;
        const int d = dr * dr + dg * dg + db * db;
        if (best < 0 || d < bestDistance) {
            best = static_cast<int>(i);
            bestDistance = d;
            if (d == 0) break;
        }
    }
    return best;
}

HPALETTE MakePalette(std::vector<TPaletteEntry> entries);
// Number of entries, 0 for no palette.
int PaletteEntryCount(const HPALETTE& palette);
// Index of the entry nearest to the colour (squared RGB distance, first wins).
int GetNearestPaletteIndex(const HPALETTE& palette, TColor color);

// The 20 static system colours (first ten and last ten of a 256-entry system palette).
const std::array<TPaletteEntry, 20>& StaticSystemColors();
// A 256-entry halftone palette: the 20 static colours around a 6x6x6 cube and
// greys. Fixed table of ours, documented in colors.cpp.
HPALETTE HalftonePalette();
// The 256-entry system palette: static colours at 0-9 and 246-255, black between.
HPALETTE SystemPalette256();

}  // namespace clarovex
