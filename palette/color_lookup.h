// Colour lookups: map a colour to a palette index and that entry's colour.
// NearestIndex serves one pixel; LookupRow maps a run of pixels with one
// virtual call, which is what the reduction's plain engine uses per row.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "gif/gif_types.h"
#include "platform/colors.h"

namespace clarovex {

class TColorLookup {
public:
    virtual ~TColorLookup() = default;

    // Number of palette colours it can return; 0 means unusable.
    int ColorCount() const { return colorCount_; }

    virtual uint8_t NearestIndex(uint8_t red, uint8_t green, uint8_t blue, uint8_t& outRed,
                                 uint8_t& outGreen, uint8_t& outBlue) = 0;
    // Maps count pixels of blue-green-red bytes starting at bgr, stepping
    // `heading` pixels (+1 or -1) each time, writing indices at out in the
    // same direction. Same results as NearestIndex pixel by pixel in that order.
    virtual void LookupRow(const uint8_t* bgr, uint8_t* out, int count, int heading) = 0;

protected:
    int colorCount_ = 0;
};

// Implements LookupRow from a non-virtual Map of the subclass.
template <class Derived>
class TColorLookupRows : public TColorLookup {
public:
    void LookupRow(const uint8_t* bgr, uint8_t* out, int count, int heading) final {
        auto& self = static_cast<Derived&>(*this);
        const int step = 3 * heading;
        for (int i = 0; i < count; ++i, bgr += step, out += heading)
            *out = self.Map(bgr[2], bgr[1], bgr[0]);
    }
};

// The 6 x 6 x 6 cube: level k = (c + 3) div 51 per channel, index 36 r + 6 g + b.
class TNetscapeColorLookup final : public TColorLookupRows<TNetscapeColorLookup> {
public:
    explicit TNetscapeColorLookup(const HPALETTE& palette = nullptr);
    uint8_t NearestIndex(uint8_t red, uint8_t green, uint8_t blue, uint8_t& outRed,
                         uint8_t& outGreen, uint8_t& outBlue) override;
    uint8_t Map(uint8_t red, uint8_t green, uint8_t blue) const {
        return static_cast<uint8_t>(red36_[red] + green6_[green] + level_[blue]);
    }

private:
    std::array<uint8_t, 256> level_{}, green6_{}, red36_{};
};

// g = (77 red + 150 green + 29 blue) shr 8.
class TGrayScaleLookup final : public TColorLookupRows<TGrayScaleLookup> {
public:
    explicit TGrayScaleLookup(const HPALETTE& palette = nullptr);
    uint8_t NearestIndex(uint8_t red, uint8_t green, uint8_t blue, uint8_t& outRed,
                         uint8_t& outGreen, uint8_t& outBlue) override;
    uint8_t Map(uint8_t red, uint8_t green, uint8_t blue) const {
        return static_cast<uint8_t>((77 * red + 150 * green + 29 * blue) >> 8);
    }
};

// White (1) when 77 red + 150 green + 29 blue > 32512, else black (0).
class TMonochromeLookup final : public TColorLookupRows<TMonochromeLookup> {
public:
    explicit TMonochromeLookup(const HPALETTE& palette = nullptr);
    uint8_t NearestIndex(uint8_t red, uint8_t green, uint8_t blue, uint8_t& outRed,
                         uint8_t& outGreen, uint8_t& outBlue) override;
    uint8_t Map(uint8_t red, uint8_t green, uint8_t blue) const {
        return (77 * red + 150 * green + 29 * blue) > 32512 ? 1 : 0;
    }
};

// The platform's nearest palette index, entry by entry.
class TSlowColorLookup final : public TColorLookupRows<TSlowColorLookup> {
public:
    explicit TSlowColorLookup(const HPALETTE& palette);
    uint8_t NearestIndex(uint8_t red, uint8_t green, uint8_t blue, uint8_t& outRed,
                         uint8_t& outGreen, uint8_t& outBlue) override;
    uint8_t Map(uint8_t red, uint8_t green, uint8_t blue) const {
        return static_cast<uint8_t>(GetNearestPaletteIndex(palette_, RGB(red, green, blue)));
    }

private:
    HPALETTE palette_;
    std::vector<TPaletteEntry> entries_;
};

// One search per occupied 5-5-5 cell: every later colour of the cell gets
// the index found for the first, even when another entry is nearer to it.
class TFastColorLookup final : public TColorLookupRows<TFastColorLookup> {
public:
    static constexpr int CellCount = 32768;

    explicit TFastColorLookup(const HPALETTE& palette);
    uint8_t NearestIndex(uint8_t red, uint8_t green, uint8_t blue, uint8_t& outRed,
                         uint8_t& outGreen, uint8_t& outBlue) override;
    uint8_t Map(uint8_t red, uint8_t green, uint8_t blue) {
        int cell = CellOf(red, green, blue);
        int16_t index = cellCache_[cell];
        if (index < 0) index = Search(cell, red, green, blue);
        return static_cast<uint8_t>(index);
    }
    static int CellOf(uint8_t red, uint8_t green, uint8_t blue) {
        return (blue >> 3) * 1024 + (green >> 3) * 32 + (red >> 3);
    }
    const std::vector<TPaletteEntry>& PaletteCopy() const { return paletteCopy_; }

private:
    int16_t Search(int cell, uint8_t red, uint8_t green, uint8_t blue);

    std::vector<TPaletteEntry> paletteCopy_;
    std::unique_ptr<int16_t[]> cellCache_;
};

}  // namespace clarovex
