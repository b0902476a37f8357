// HEIF images (HEIC, AVIF) over libheif: the primary image as the file
// means it to be shown, its transformations (crop, rotation, mirror)
// applied, high bit depths brought to 8 bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/bitmap.h"
#include "platform/source_probe.h"

namespace clarovex {

// What the primary image carries beside its pixels.
struct THeifInfo {
    // Its first Exif block as a JPEG's APP1 holds it ("Exif\0\0" and the
    // TIFF structure); empty when there is none.
    std::vector<uint8_t> Exif;
    // True when the transformations turned the image a quarter, so that a
    // density stated for the stored axes belongs to the other ones.
    bool SidesSwapped = false;
};

// More top-level images than this are refused before any is decoded.
inline constexpr int MaxHeifImages = 1000;

// Decodes the primary image into `bitmap` as pf24bit, alpha drawn onto white
// as a PNG's is. libheif is told the pixel limit's side (16384) as its own
// size limit, and the primary image's size is held against the pixel limit
// before decoding. Raises EInvalidGraphic "HEIF image is not valid: <reason>"
// with libheif's text for a damaged, cut or unsupported file. On failure the
// bitmap keeps what it held.
void ReadHeif(const uint8_t* data, size_t size, TBitmap& bitmap, THeifInfo* info = nullptr);

// The files ProbeHeifFile reads at most; a larger one is refused.
inline constexpr int64_t MaxHeifProbeBytes = int64_t{256} << 20;

// The size the primary image of the open file `fd` is shown at (its
// transformations applied), as ReadHeif gives it, without decoding it; the
// same limits as ReadHeif. One page.
TSourceProbe ProbeHeifFile(int fd);

// True when the bytes start with an ISO box "ftyp" of a HEIF brand (heic,
// heix, mif1, avif...).
bool LooksLikeHeif(const uint8_t* head, size_t size);

}  // namespace clarovex
