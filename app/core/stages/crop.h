// Crop: the result cut to the bounding box of the mark plus a margin.
#pragma once

#include "app/core/options.h"
#include "platform/graphics.h"

namespace clarovex {

struct TWorkingImage;

// Density assumed where a length in physical units meets an image that
// states none.
inline constexpr double AssumedDpi = 300;

// The smallest rectangle holding every pixel that is not transparent: not
// white while edges are hard, coverage above 0 once there is an alpha plane.
// Empty (all zero) when there is none.
TRect MarkBounds(const TWorkingImage& image);

// Cuts the image to MarkBounds grown by the options' margin, clipped to the
// image. Raises EConversionError when nothing is left to cut to.
void CropToMark(TWorkingImage& image, const TConversionOptions& options);

// Keeps only the options' CropRect of the image (its pixels, clipped to it).
// Raises EConversionError when the rectangle lies outside the image.
void CutToRect(TWorkingImage& image, const TRect& keep);

// Keeps only the rectangle (inside the image) of the bitmap and the alpha plane.
void CutImage(TWorkingImage& image, const TRect& keep);

}  // namespace clarovex
