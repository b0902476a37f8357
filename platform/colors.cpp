#include "platform/colors.h"

namespace clarovex {

namespace {

// Colours that negative values name (0x80000000 | index), as packed colours.
// Our fixed choice, after the common light desktop scheme; indices past the
// table give black.
constexpr TColor Rgb(int hex) {
    return static_cast<TColor>(((hex >> 16) & 0xFF) | (hex & 0xFF00) | ((hex & 0xFF) << 16));
}
constexpr TColor kSystemColors[] = {
    Rgb(0xC8C8C8),  // 0 scroll bar
    Rgb(0x000000),  // 1 desktop
    Rgb(0x99B4D1),  // 2 active caption
    Rgb(0xBFCDDB),  // 3 inactive caption
    Rgb(0xF0F0F0),  // 4 menu
    Rgb(0xFFFFFF),  // 5 window
    Rgb(0x646464),  // 6 window frame
    Rgb(0x000000),  // 7 menu text
    Rgb(0x000000),  // 8 window text
    Rgb(0x000000),  // 9 caption text
    Rgb(0xB4B4B4),  // 10 active border
    Rgb(0xF4F7FC),  // 11 inactive border
    Rgb(0xABABAB),  // 12 application workspace
    Rgb(0x0078D7),  // 13 highlight
    Rgb(0xFFFFFF),  // 14 highlight text
    Rgb(0xF0F0F0),  // 15 button face
    Rgb(0xA0A0A0),  // 16 button shadow
    Rgb(0x6D6D6D),  // 17 grey text
    Rgb(0x000000),  // 18 button text
    Rgb(0x000000),  // 19 inactive caption text
    Rgb(0xFFFFFF),  // 20 button highlight
    Rgb(0x696969),  // 21 3-D dark shadow
    Rgb(0xE3E3E3),  // 22 3-D light
    Rgb(0x000000),  // 23 tooltip text
    Rgb(0xFFFFE1),  // 24 tooltip background
    Rgb(0x000000),  // 25 unused
    Rgb(0x0066CC),  // 26 hot-tracked item
    Rgb(0xB9D1EA),  // 27 active caption gradient
    Rgb(0xD7E4F2),  // 28 inactive caption gradient
    Rgb(0x3399FF),  // 29 menu highlight
    Rgb(0xF0F0F0),  // 30 menu bar
};

}  // namespace

TColor ColorToRGB(TColor color) {
    if (color < 0) {
        unsigned index = static_cast<unsigned>(color) & 0xFF;
        return index < std::size(kSystemColors) ? kSystemColors[index] : 0;
    }
    return color & 0xFFFFFF;
}

HPALETTE MakePalette(std::vector<TPaletteEntry> entries) {
    auto palette = std::make_shared<TLogPalette>();
    palette->Entries = std::move(entries);
    return palette;
}

int PaletteEntryCount(const HPALETTE& palette) {
    return palette ? static_cast<int>(palette->Entries.size()) : 0;
}

int GetNearestPaletteIndex(const HPALETTE& palette, TColor color) {
    if (!palette) return -1;
    color = ColorToRGB(color);
    return NearestColorIndex(palette->Entries.data(), palette->Entries.size(), GetRValue(color),
                             GetGValue(color), GetBValue(color));
}

// The 20 reserved colours of a 256-entry system palette: ten at the start,
// ten at the end.
const std::array<TPaletteEntry, 20>& StaticSystemColors() {
    static const std::array<TPaletteEntry, 20> colors = {{
        {0, 0, 0, 0},       {128, 0, 0, 0},     {0, 128, 0, 0},     {128, 128, 0, 0},
        {0, 0, 128, 0},     {128, 0, 128, 0},   {0, 128, 128, 0},   {192, 192, 192, 0},
        {192, 220, 192, 0}, {166, 202, 240, 0}, {255, 251, 240, 0}, {160, 160, 164, 0},
        {128, 128, 128, 0}, {255, 0, 0, 0},     {0, 255, 0, 0},     {255, 255, 0, 0},
        {0, 0, 255, 0},     {255, 0, 255, 0},   {0, 255, 255, 0},   {255, 255, 255, 0},
    }};
    return colors;
}

// Halftone palette, our fixed table:
//   0..9     the first ten static colours
//   10..225  the 6x6x6 cube, levels 0, 51, 102, 153, 204, 255; index
//            10 + 36*r + 6*g + b (red slowest)
//   226..245 twenty greys 12, 24, ..., 240
//   246..255 the last ten static colours
HPALETTE HalftonePalette() {
    std::vector<TPaletteEntry> entries;
    entries.reserve(256);
    const auto& fixed = StaticSystemColors();
    for (int i = 0; i < 10; ++i) entries.push_back(fixed[i]);
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b)
                entries.push_back({static_cast<uint8_t>(r * 51), static_cast<uint8_t>(g * 51),
                                   static_cast<uint8_t>(b * 51), 0});
    for (int i = 1; i <= 20; ++i) {
        auto v = static_cast<uint8_t>(i * 12);
        entries.push_back({v, v, v, 0});
    }
    for (int i = 10; i < 20; ++i) entries.push_back(fixed[i]);
    return MakePalette(std::move(entries));
}

HPALETTE SystemPalette256() {
    std::vector<TPaletteEntry> entries(256);
    const auto& fixed = StaticSystemColors();
    for (int i = 0; i < 10; ++i) entries[i] = fixed[i];
    for (int i = 0; i < 10; ++i) entries[246 + i] = fixed[10 + i];
    return MakePalette(std::move(entries));
}

}  // namespace clarovex
