// Writer: the transparent PNG of the working bitmap.
#pragma once

#include <memory>

#include "platform/bitmap.h"

namespace clarovex {

class TPNGObject;

// A new 8-bit RGB PNG of the working bitmap with white as its tRNS colour key.
std::unique_ptr<TPNGObject> MakeTransparentPng(const TBitmap& bitmap);

}  // namespace clarovex
