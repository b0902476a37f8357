// Stage: the pixel rules that whiten the background and recolour a hue range.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "app/core/options.h"
#include "platform/bitmap.h"

namespace clarovex {

// The pixel pass over a 24-bit bitmap, in place.
void ApplyPixelRules(TBitmap& bitmap, const PixelRules& rules);
// The same with a level of its own for each channel (blue, green, red) in
// place of RGBLevel: the level measured against a paper that is not white.
void ApplyPixelRules(TBitmap& bitmap, const PixelRules& rules,
                     const std::array<int, 3>& channelLevels);

// The same pass a row at a time, for a caller that does more in its sweep of
// the rows: one object for each thread.
class TPixelRulesPass {
public:
    TPixelRulesPass(const PixelRules& rules, const std::array<int, 3>& channelLevels);
    ~TPixelRulesPass();
    TPixelRulesPass(const TPixelRulesPass&) = delete;
    TPixelRulesPass& operator=(const TPixelRulesPass&) = delete;

    // `width` pixels of blue-green-red bytes, in place.
    void Row(uint8_t* bgr, int width);

private:
    struct TPass;
    std::unique_ptr<TPass> pass_;
};

}  // namespace clarovex
