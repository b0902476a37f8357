/*
 * Fills the tables and palette copies that Map reads, and answers single-pixel queries by running
 * Map and then giving the colour that belongs to the index. The cube, grey and black-and-white
 * lookups work by arithmetic and ignore the palette they are given, so their indices fit only a
 * palette laid out in the matching order. The other two search a real palette and read the colour
 * from entries copied at construction.
 */
#include "palette/color_lookup.h"

#include <algorithm>
#include <cstdlib>

namespace clarovex {

TNetscapeColorLookup::TNetscapeColorLookup(const HPALETTE&) {
    colorCount_ = 216;
    // 0-47 -> 0, 48-98 -> 1, ..., 252-255 -> 5.
    for (int c = 0; c < 256; ++c) {
        const int k = (c + 3) / 51;
        level_[c] = static_cast<uint8_t>(k);
        // Holding the multiples leaves Map two additions per pixel. The largest sum is 180 + 30 +
        // 5 = 215, which fits a byte.
        green6_[c] = static_cast<uint8_t>(6 * k);
        red36_[c] = static_cast<uint8_t>(36 * k);
    }
}

uint8_t TNetscapeColorLookup::NearestIndex(uint8_t red, uint8_t green, uint8_t blue,
                                           uint8_t& outRed, uint8_t& outGreen, uint8_t& outBlue) {
    // Red 200, green 100, blue 30 have levels 3, 2 and 0: the colour is 153, 102, 0 and the index
    // 108 + 12 + 0 = 120.
    outRed = static_cast<uint8_t>(51 * level_[red]);
    outGreen = static_cast<uint8_t>(51 * level_[green]);
    outBlue = static_cast<uint8_t>(51 * level_[blue]);
    return Map(red, green, blue);
}

TGrayScaleLookup::TGrayScaleLookup(const HPALETTE&) {
    colorCount_ = 256;
}

uint8_t TGrayScaleLookup::NearestIndex(uint8_t red, uint8_t green, uint8_t blue, uint8_t& outRed,
                                       uint8_t& outGreen, uint8_t& outBlue) {
    // The weights add up to 256, so a grey input keeps its value, and the index is itself the grey
    // level.
    const uint8_t g = Map(red, green, blue);
    outRed = outGreen = outBlue = g;
    return g;
}

TMonochromeLookup::TMonochromeLookup(const HPALETTE&) {
    colorCount_ = 2;
}

uint8_t TMonochromeLookup::NearestIndex(uint8_t red, uint8_t green, uint8_t blue, uint8_t& outRed,
                                        uint8_t& outGreen, uint8_t& outBlue) {
    // The threshold is 127 * 256: grey 127 still gives black, grey 128 gives white.
    const uint8_t index = Map(red, green, blue);
    outRed = outGreen = outBlue = index ? 255 : 0;
    return index;
}

TSlowColorLookup::TSlowColorLookup(const HPALETTE& palette) : palette_(palette) {
    if (palette) entries_ = palette->Entries;
    colorCount_ = static_cast<int>(entries_.size());
}

uint8_t TSlowColorLookup::NearestIndex(uint8_t red, uint8_t green, uint8_t blue, uint8_t& outRed,
                                       uint8_t& outGreen, uint8_t& outBlue) {
    const uint8_t index = Map(red, green, blue);
    const TPaletteEntry& e = entries_[index];
    outRed = e.peRed;
    outGreen = e.peGreen;
    outBlue = e.peBlue;
    return index;
}

TFastColorLookup::TFastColorLookup(const HPALETTE& palette)
    : cellCache_(std::make_unique<int16_t[]>(CellCount)) {
    if (palette) {
        const size_t n = std::min<size_t>(palette->Entries.size(), 256);
        paletteCopy_.assign(palette->Entries.begin(), palette->Entries.begin() + n);
    }
    colorCount_ = static_cast<int>(paletteCopy_.size());
    // -1 marks a cell not searched yet; 0 would not do, being a valid index.
    std::fill_n(cellCache_.get(), CellCount, int16_t{-1});
    // Each entry claims its own cell; the lowest index wins a shared cell.
    for (int i = 0; i < colorCount_; ++i) {
        const TPaletteEntry& e = paletteCopy_[i];
        int16_t& cell = cellCache_[CellOf(e.peRed, e.peGreen, e.peBlue)];
        if (cell < 0) cell = static_cast<int16_t>(i);
    }
}

// Takes the smallest sum of channel differences. That is at most 765, so the first entry always
// beats the start value, and ties go to the lowest index.
int16_t TFastColorLookup::Search(int cell, uint8_t red, uint8_t green, uint8_t blue) {
    int best = 0x30000;
    int16_t winner = 0;
    for (int i = 0; i < colorCount_; ++i) {
        const TPaletteEntry& e = paletteCopy_[i];
        const int d =
            std::abs(red - e.peRed) + std::abs(green - e.peGreen) + std::abs(blue - e.peBlue);
        if (d < best) {
            best = d;
            winner = static_cast<int16_t>(i);
        }
    }
    cellCache_[cell] = winner;
    return winner;
}

uint8_t TFastColorLookup::NearestIndex(uint8_t red, uint8_t green, uint8_t blue, uint8_t& outRed,
                                       uint8_t& outGreen, uint8_t& outBlue) {
    const uint8_t index = Map(red, green, blue);
    // Fails only for an empty palette, where Search answers 0 and there is no entry to read.
    if (index < paletteCopy_.size()) {
        const TPaletteEntry& e = paletteCopy_[index];
        outRed = e.peRed;
        outGreen = e.peGreen;
        outBlue = e.peBlue;
    } else {
        outRed = outGreen = outBlue = 0;
    }
    return index;
}

}  // namespace clarovex
