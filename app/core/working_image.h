// What the stages work on: the working bitmap, its coverage and density.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/bitmap.h"
#include "platform/exceptions.h"

namespace clarovex {

// What the stages work on.
struct TWorkingImage {
    // 24-bit, blue-green-red rows: the working bitmap of the pixel rules.
    TBitmap Bitmap;
    // Ink coverage of each pixel, 0 (paper, transparent) to 255 (solid ink),
    // top-down rows of Width() bytes, once a stage has estimated it; the
    // bitmap then holds the ink's own colour where it is above 0, white
    // where it is 0. Empty while edges are hard: white pixels are the
    // transparent ones.
    std::vector<uint8_t> Alpha;
    // Resolution of the source in dots per inch; 0 when it has none.
    double DpiX = 0;
    double DpiY = 0;
    // Problems the conversion went past (damaged EXIF, a density a format
    // cannot carry), for verbose output.
    std::vector<std::string> Warnings;
    // Set by the stages when the result holds no ink (or next to none of
    // what the source had darker than its paper), with the likely cause.
    bool Empty = false;
    std::string EmptyCause;
    // The rectangle of the source, in its pixels, that the bitmap shows once
    // a stage has cut or resampled it; empty while it shows the whole source
    // at its size. The window maps a selection drawn on a result through it.
    TRect SourceArea;

    bool HasAlpha() const { return !Alpha.empty(); }
    // SourceArea, or the whole bitmap while it is empty.
    TRect ShownArea() const {
        return SourceArea.Width() > 0 ? SourceArea : Rect(0, 0, Bitmap.Width(), Bitmap.Height());
    }

    // Becomes a copy of `other`: bitmap, coverage, density and warnings.
    void CopyFrom(const TWorkingImage& other) {
        Bitmap.Assign(&other.Bitmap);
        Alpha = other.Alpha;
        DpiX = other.DpiX;
        DpiY = other.DpiY;
        Warnings = other.Warnings;
        Empty = other.Empty;
        EmptyCause = other.EmptyCause;
        SourceArea = other.SourceArea;
    }
};

// A conversion that cannot give a result (a page with no mark left, a
// budget that cannot be met).
CLAROVEX_EXCEPTION(EConversionError, Exception);

}  // namespace clarovex
