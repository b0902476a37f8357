// Orientation: turning a JPEG's pixels upright by its EXIF Orientation.
#pragma once

#include "platform/bitmap.h"

namespace clarovex {

// Orientations 5 to 8 exchange width and height.
bool OrientationSwapsSides(int orientation);

// Rewrites a 24-bit bitmap as the orientation (1 to 8) says it is to be
// shown; other values leave it alone.
void ApplyOrientation(TBitmap& bitmap, int orientation);

}  // namespace clarovex
