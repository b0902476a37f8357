// Nearest-neighbour stretching of a source image onto a rectangle of a
// bitmap, clipped to the bitmap: which source pixel each visible destination
// pixel shows, and the walk over the destination rows. The canvas's stretch
// copies and the drawing of PNG images with alpha both paint through it.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/graphics.h"

namespace clarovex {

class TBitmap;

// How destination offset d of a rectangle D pixels long picks one of S
// source pixels.
enum class TStretchRule : uint8_t {
    // d x S div D; a rectangle with right < left (bottom < top) mirrors, as
    // the platform's stretch copy does.
    srMirroredRatio,
    // trunc(d / (D / S)) in double precision, held below S; a reversed
    // rectangle draws as its normalised one (the blending of alpha images).
    srDividedScale,
};

class TStretchPlan {
public:
    TStretchPlan(const TRect& dest, int srcWidth, int srcHeight, int targetWidth, int targetHeight,
                 TStretchRule rule);

    // Nothing shows: an empty source or rectangle, or all of it off the bitmap.
    bool Empty() const { return x0_ >= x1_ || y0_ >= y1_; }
    // The visible destination columns X0..X1-1 and rows Y0..Y1-1.
    int X0() const { return x0_; }
    int X1() const { return x1_; }
    int Y0() const { return y0_; }
    int Y1() const { return y1_; }
    int Count() const { return x1_ - x0_; }
    // Source column of each visible destination column, X0 first.
    const std::vector<int>& Columns() const { return columns_; }
    // The columns are one run, Columns()[0] + i: a row copies as one block.
    bool Contiguous() const { return contiguous_; }
    // Source row shown on destination row y (Y0 <= y < Y1).
    int SourceRow(int y) const;

private:
    TStretchRule rule_;
    int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
    int srcHeight_ = 0;
    bool mirrorY_ = false;
    double vScale_ = 1;
    int x0_ = 0, x1_ = 0, y0_ = 0, y1_ = 0;
    std::vector<int> columns_;
    bool contiguous_ = false;
};

// Calls paint(source row, pixels) for each visible destination row, top to
// bottom, with the plan's Count() pixels of that row as blue-green-red bytes:
// 24-bit bitmaps hand out their own row; other formats get a row converted
// from the bitmap (when readBack is set; otherwise of undefined content) and
// converted back after the call.
void PaintStretched(TBitmap& target, const TStretchPlan& plan, bool readBack,
                    const std::function<void(int sourceRow, uint8_t* pixels)>& paint);

}  // namespace clarovex
