// Stage: small groups of ink removed and small holes in it filled.
#pragma once

#include <cstdint>

#include "app/core/working_image.h"

namespace clarovex {

// Removes 8-connected groups of ink smaller than `specks` pixels and fills
// 4-connected holes (groups of paper enclosed by ink) smaller than `holes`
// pixels; 0 leaves either alone. Ink is a pixel that is not white, with soft
// edges one whose alpha is above 0.
void CleanInkGroups(TWorkingImage& image, int64_t specks, int64_t holes);

}  // namespace clarovex
