// Writer: the result as a one-page PDF whose page is the mark at its
// physical size.
#pragma once

#include "app/core/options.h"

namespace clarovex {

class TStream;
struct TWorkingImage;

// The page measures the image at its density (300 dpi when unknown). The
// image is deflated (PNG rows with their filter bytes, decoded by the PNG
// predictor), white is a colour-key /Mask while edges are hard, and the
// coverage an /SMask once there is an alpha plane.
void WritePdf(const TWorkingImage& image, TStream& stream);

}  // namespace clarovex
