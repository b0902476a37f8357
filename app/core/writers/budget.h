// Writing within a size budget (MaxBytes).
#pragma once

#include <cstdint>
#include <vector>

#include "app/core/options.h"

namespace clarovex {

struct TWorkingImage;

// The result encoded in the format, in memory (maxColors for the indexed PNG).
std::vector<uint8_t> EncodeResult(TWorkingImage& image, const TConversionOptions& options,
                                  TOutputFormat format, int maxColors = 256);

// The first encoding that fits options.MaxBytes, trying smaller ones in
// turn: the options' format; for PNG output the indexed PNG, then with
// 128, 64, 32 and 16 colours; then the image shrunk in steps of 0.8 (its
// physical size kept, the density lowered) in the last of those encodings.
// Raises EConversionError with the smallest size reached when none fits.
std::vector<uint8_t> EncodeWithinBudget(TWorkingImage& image, const TConversionOptions& options);

}  // namespace clarovex
