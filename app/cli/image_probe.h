// What a source will cost before it is decoded: its pixel size from the
// header alone, and from that an estimate of the memory its conversion
// needs at its peak, so that parallel jobs stay within the available memory.
#pragma once

#include <cstdint>
#include <string>

namespace clarovex {

enum class TImageKind { ikUnknown, ikPng, ikBmp, ikJpeg, ikPnm, ikTiff, ikWebp, ikHeif, ikPdf };

struct TImageSize {
    // The largest page's, for a source of several.
    int64_t Width = 0;
    int64_t Height = 0;
    TImageKind Kind = TImageKind::ikUnknown;
    int Pages = 1;
};

// The size the header claims (by content, not by name): PNG, BMP, JPEG, PNM
// and WebP read here; TIFF (every directory), HEIF (the primary image as
// shown) and PDF (every page at the resolution it is rendered at) through the
// formats module, which only they load. False when the start of the file is
// none of those, is cut short or its reader cannot make sense of it.
bool ProbeImageSize(const std::string& path, TImageSize& size);

struct TSourceEstimate {
    // Peak bytes of converting the file: a few bytes per pixel of its
    // largest page (measured on the whole conversion) plus the file itself;
    // files whose header does not say count their size only.
    uint64_t PeakBytes = 0;
    // Relative time of the conversion, for starting the longest first.
    uint64_t Work = 0;
};
TSourceEstimate EstimateSource(const std::string& path);

// MemAvailable of /proc/meminfo in bytes; 0 when unknown.
uint64_t AvailableMemory();

}  // namespace clarovex
