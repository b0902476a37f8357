// Densities: reading them from what the source files state, and writing
// them as the PNG pHYs chunk. Inside the pipeline a density is a number of
// dots per inch (TWorkingImage::DpiX/DpiY), 0 when unknown.
#pragma once

#include <cstdint>
#include <string>

#include "platform/jpeg.h"

namespace clarovex {

class TBitmap;
class TPNGObject;
struct TConversionOptions;
struct TWorkingImage;

struct TDensity {
    double X = 0, Y = 0;  // dots per inch
    bool Known() const { return X > 0 && Y > 0; }
};

inline constexpr double MetresPerInch = 0.0254;

// JFIF unit 1 (per inch) or 2 (per centimetre); unit 0 states no density.
TDensity DensityOfJfif(const TJfifDensity& jfif);
// BMP and PNG pHYs (unit metre).
TDensity DensityOfPixelsPerMetre(uint32_t x, uint32_t y);
// The density the information header of the BMP last read into the bitmap
// states; unknown for headers without resolution fields and for values of
// 0 or below.
TDensity DensityOfBmp(const TBitmap& bitmap);
// The density of a PNG's pHYs chunk with the metre as unit.
TDensity DensityOfPng(const TPNGObject& png);

// The largest number a PNG chunk may hold.
inline constexpr uint32_t MaxPixelsPerMetre = 0x7FFFFFFF;

// At least 1, at most MaxPixelsPerMetre.
uint32_t PixelsPerMetre(double dpi);

// Adds a warning unless the image has it already.
void NoteWarning(TWorkingImage& image, const std::string& warning);

// Adds the pHYs chunk (pixels per metre) when the options ask for a physical
// size and the image has a density; notes a warning when it has none.
void AddDensityChunk(TPNGObject& png, TWorkingImage& image, const TConversionOptions& options);

}  // namespace clarovex
