// Writer: the transparent GIF of the working bitmap.
#pragma once

#include <memory>

#include "platform/bitmap.h"

namespace clarovex {

class TGIFImage;

// A new one-frame GIF of the working bitmap (web cube, packed by use) with
// white as its transparent index.
std::unique_ptr<TGIFImage> MakeTransparentGif(const TBitmap& bitmap);

}  // namespace clarovex
