// Stage: an uneven background evened to white.
#pragma once

#include "platform/bitmap.h"

namespace clarovex {

// Estimates the slowly varying background (cells of 32 x 32 pixels, the
// light part of each, cells mostly covered by ink filled from their
// neighbours) and divides it out, so the paper becomes white everywhere.
void FlattenBackground(TBitmap& bitmap);

}  // namespace clarovex
