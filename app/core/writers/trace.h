// Tracing the result into filled outlines, one path per ink colour, for the
// SVG writer and the vector PDF.
#pragma once

#include <cstdint>
#include <vector>

#include "app/core/options.h"
#include "platform/graphics.h"

namespace clarovex {

struct TWorkingImage;

// A point of an outline in pixels of the result, y growing downwards.
struct TTracePoint {
    double X = 0, Y = 0;
};

// One piece of a closed outline from the end of the previous one: a cubic
// curve through two control points, or a corner (two straight lines, the
// first to Corner).
struct TTraceSegment {
    bool Curve = false;
    TTracePoint A, B;  // curve: the control points; corner: A is the corner, B unused
    TTracePoint End;
};

struct TTraceOutline {
    TTracePoint Start;
    std::vector<TTraceSegment> Segments;
};

// The outlines of one ink colour, filled by the even-odd rule: holes are
// outlines inside outlines.
struct TTraceLayer {
    TColor Color = 0;
    std::vector<TTraceOutline> Outlines;
};

struct TTracedMark {
    int Width = 0, Height = 0;
    double DpiX = 0, DpiY = 0;  // the result's density; 0: none
    std::vector<TTraceLayer> Layers;

    int64_t Points() const;
};

// The ink colours of the result, as many as the options ask for: the print
// colour first when recolouring, then the rest of the ink reduced to
// Vector.Colors colours (0: as many as it has, at most MaxTraceColors),
// darkest last. With one colour it is the ink's mean colour.
inline constexpr int MaxTraceColors = 8;
struct TTraceColors {
    std::vector<TColor> Colors;
    // Colors[0] is the print colour: the pixels painted in it are its layer.
    bool Print = false;
};
TTraceColors TraceColors(const TWorkingImage& image, const TConversionOptions& options);

// Which layer each pixel's ink belongs to (-1: paper), rows top-down. Ink
// is a pixel that is not white, with soft edges one covered at least one
// half; it goes to the print colour when it has that colour, else to the
// colour whose mixtures with white lie nearest to it.
std::vector<int8_t> TraceLayerMap(const TWorkingImage& image, const TTraceColors& colors);

// Traces every layer. Raises EConversionError when the outlines would need
// more than Vector.MaxPoints points or the tracing takes longer than
// Vector.TimeBudget.
TTracedMark TraceMark(const TWorkingImage& image, const TConversionOptions& options);

// The outline size the Speckle setting comes to for the image: the setting,
// else one below the speck size when Specks is given, else 2.
int TraceSpeckle(const TWorkingImage& image, const TConversionOptions& options);

}  // namespace clarovex
