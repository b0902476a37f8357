// WebP images over libwebp: lossy and lossless, with or without alpha.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/bitmap.h"
#include "platform/source_probe.h"

namespace clarovex {

// Decodes a still WebP image into `bitmap` as pf24bit, alpha drawn onto
// white as a PNG's is. The size from the header is held against the pixel
// limit before anything is decoded. Raises EInvalidGraphic "WebP image is
// not valid: <reason>" for an animation, a damaged or cut file; on failure
// the bitmap keeps what it held.
void ReadWebp(const uint8_t* data, size_t size, TBitmap& bitmap);

// The first bytes ProbeWebp needs.
inline constexpr size_t WebpProbeBytes = 32;

// The size the first chunk of a WebP file states, read here without
// libwebp: the canvas of the extended format (VP8X), else the header of the
// lossless (VP8L) or lossy (VP8) bitstream's key frame. False when the
// bytes are none of those or too few.
bool ProbeWebp(const uint8_t* head, size_t size, TSourceProbe& probe);

// True when the bytes start like a WebP file ("RIFF", a size, "WEBP").
bool LooksLikeWebp(const uint8_t* head, size_t size);

}  // namespace clarovex
