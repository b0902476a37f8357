// Stage: the pixel rules that whiten the background and recolour a hue range.
#pragma once

#include <array>

#include "app/core/options.h"
#include "platform/bitmap.h"

namespace clarovex {

// The pixel pass over a 24-bit bitmap, in place.
void ApplyPixelRules(TBitmap& bitmap, const PixelRules& rules);
// The same with a level of its own for each channel (blue, green, red) in
// place of RGBLevel: the level measured against a paper that is not white.
void ApplyPixelRules(TBitmap& bitmap, const PixelRules& rules,
                     const std::array<int, 3>& channelLevels);

}  // namespace clarovex
