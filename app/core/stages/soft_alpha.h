// Stage: soft edges, an alpha plane in place of the pixel rules.
#pragma once

#include "app/core/options.h"
#include "app/core/stages/level.h"
#include "app/core/working_image.h"

namespace clarovex {

// Soft edges in place of the pixel rules' pass: Alpha from the paper-relative
// darkest channel (0 above Level, 255 at Solid and below, a ramp between,
// never less than the ink colour needs to stay within range), the bitmap the
// ink colour un-premultiplied against the paper (white where alpha is 0),
// the print colour where the ink's own colour passes the recolour test.
void ApplySoftAlpha(TWorkingImage& image, const PixelRules& rules, const TKeyLevels& levels);

}  // namespace clarovex
