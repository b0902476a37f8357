// Writers of the traced mark (trace.h): SVG, and a PDF page of outlines.
#pragma once

#include <cstdint>
#include <vector>

#include "app/core/options.h"
#include "app/core/writers/trace.h"

namespace clarovex {

class TStream;
struct TWorkingImage;

// An SVG document: width and height in millimetres from the density (300 dpi
// when none), a viewBox of the result's pixels, one filled path per layer
// (even-odd rule), coordinates to a quarter of a pixel. No raster inside.
std::vector<uint8_t> SvgBytes(const TTracedMark& mark);

// A one-page PDF at the mark's physical size whose content stream (deflated)
// fills the outlines of each layer in its colour, in place of the image.
std::vector<uint8_t> VectorPdfBytes(const TTracedMark& mark);

// The result traced with the options and written in their format (SVG, or
// PDF of outlines). Raises EConversionError when tracing meets its bounds.
void WriteTraced(const TWorkingImage& image, const TConversionOptions& options, TStream& stream);

// The outlines drawn at width x height pixels (the mark's outline scaled to
// them), each layer over the ones before it, with coverage as alpha: the
// bitmap the drawn colour where alpha is above 0, white elsewhere, as soft
// edges leave a working image. `image` keeps the mark's density, scaled.
void DrawTraced(const TTracedMark& mark, int width, int height, TWorkingImage& image);
// The result traced with the options and drawn in its place at width x
// height pixels: the traced mark as a window shows it.
void DrawTracedResult(TWorkingImage& image, const TConversionOptions& options, int width,
                      int height);

}  // namespace clarovex
