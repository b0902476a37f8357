// Writer: the transparent PNG of the working bitmap.
#pragma once

#include <memory>

#include "platform/bitmap.h"

namespace clarovex {

class TPNGObject;

// A new 8-bit RGB PNG of the working bitmap with white as its tRNS colour key.
std::unique_ptr<TPNGObject> MakeTransparentPng(const TBitmap& bitmap);
// The same, taking the bitmap's pixels instead of copying them: the bitmap
// is left empty.
std::unique_ptr<TPNGObject> MakeTransparentPng(TBitmap&& bitmap);

}  // namespace clarovex
