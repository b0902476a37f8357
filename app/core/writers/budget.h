// Writing within a size budget (MaxBytes).
#pragma once

#include <cstdint>
#include <vector>

#include "app/core/options.h"

namespace clarovex {

class TStream;
struct TWorkingImage;

// One way of encoding the result: a format and, for the indexed PNG, the
// most colours its palette may hold (2 to 256).
struct TEncoding {
    TEncoding(TOutputFormat format, int colors = 256) : Format(format), Colors(colors) {}
    TOutputFormat Format;
    int Colors;
};

// The result encoded into the stream: the one choice of writer by format,
// for files and for the budget alike. `consume`: as for MakeResultGif.
// Returns the entries of the palette written for the indexed PNG, else 0.
int EncodeResult(TWorkingImage& image, const TConversionOptions& options, const TEncoding& encoding,
                 TStream& stream, bool consume = false);
// The same in memory.
std::vector<uint8_t> EncodeResult(TWorkingImage& image, const TConversionOptions& options,
                                  const TEncoding& encoding);

// The first encoding that fits options.MaxBytes, trying smaller ones in
// turn: the options' format; for PNG output the indexed PNG, then with
// 128, 64, 32 and 16 colours; then the image shrunk in steps of 0.8 (its
// physical size kept, the density lowered) in the last of those encodings.
// Raises EConversionError with the smallest size reached when none fits.
std::vector<uint8_t> EncodeWithinBudget(TWorkingImage& image, const TConversionOptions& options);

}  // namespace clarovex
