// Resample: the mark brought to a target size with an area filter.
#pragma once

#include "app/core/options.h"

namespace clarovex {

struct TWorkingImage;

// The size the options ask for and the density that goes with it.
struct TResamplePlan {
    int Width = 0, Height = 0;
    double DpiX = 0, DpiY = 0;
};

// Width / Height are targets (the aspect ratio kept; both given: the image
// fits inside them), MaxWidth / MaxHeight only shrink. A physical target
// sets the physical size: it is met by resampling at the image's density
// (300 dpi when unknown), or, when that would need more pixels than there
// are, by lowering the density instead. A target in pixels is met by
// resampling, up or down, and leaves the physical size as it was, as does
// a limit in pixels; the density changes with the pixel count. A physical
// target gives one density for both axes. A density given (DPI) is the one
// planned whatever the size, and a physical target then resamples up too.
TResamplePlan PlanTargetSize(int width, int height, double dpiX, double dpiY,
                             const TConversionOptions& options);

// Resamples to width x height (each at least 1) by area averaging: every
// target pixel is the mean of the source area it covers, weighted by
// coverage (premultiplied), so no fringe of the transparent parts' colour
// appears. While edges are hard, white is transparent and a target pixel
// is ink (in the mean colour of the ink it covers) when ink covers at
// least half of it.
void ResampleImage(TWorkingImage& image, int width, int height);

// Plans and resamples; the image's density follows the plan.
void ResampleToTarget(TWorkingImage& image, const TConversionOptions& options);

// True when the options ask for a size.
bool AsksForSize(const TConversionOptions& options);

}  // namespace clarovex
