// WebP images over libwebp: lossy and lossless, with or without alpha.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/bitmap.h"

namespace clarovex {

// Decodes a still WebP image into `bitmap` as pf24bit, alpha drawn onto
// white as a PNG's is. The size from the header is held against the pixel
// limit before anything is decoded. Raises EInvalidGraphic "WebP image is
// not valid: <reason>" for an animation, a damaged or cut file; on failure
// the bitmap keeps what it held.
void ReadWebp(const uint8_t* data, size_t size, TBitmap& bitmap);

// True when the bytes start like a WebP file ("RIFF", a size, "WEBP").
bool LooksLikeWebp(const uint8_t* head, size_t size);

}  // namespace clarovex
