// What a source will cost before it is decoded: its pixel size from the
// header alone, and from that an estimate of the memory its conversion
// needs at its peak, so that parallel jobs stay within the available memory.
#pragma once

#include <cstdint>
#include <string>

namespace clarovex {

enum class TImageKind { ikUnknown, ikPng, ikBmp, ikJpeg };

struct TImageSize {
    int64_t Width = 0;
    int64_t Height = 0;
    TImageKind Kind = TImageKind::ikUnknown;
};

// The size the PNG, BMP or JPEG header claims (by content, not by name);
// false when the start of the file is none of those or is cut short.
bool ProbeImageSize(const std::string& path, TImageSize& size);

struct TSourceEstimate {
    // Peak bytes of converting the file: a few bytes per pixel (measured on
    // the whole conversion) plus the file itself; files whose header does not
    // say count their size only (they fail while decoding).
    uint64_t PeakBytes = 0;
    // Relative time of the conversion, for starting the longest first.
    uint64_t Work = 0;
};
TSourceEstimate EstimateSource(const std::string& path);

// MemAvailable of /proc/meminfo in bytes; 0 when unknown.
uint64_t AvailableMemory();

}  // namespace clarovex
