// Nearest-neighbour stretching of a source image onto a rectangle of a
// bitmap, clipped to the bitmap: which source pixel each visible destination
// pixel shows, and the walk over the destination rows. The canvas's stretch
// copies and the drawing of PNG images with alpha both paint through it.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/bitmap.h"
#include "platform/graphics.h"

namespace clarovex {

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
// converted back after the call. A template, so that the painter's row loop
// is compiled into the walk.
template <class Paint>
void PaintStretched(TBitmap& target, const TStretchPlan& plan, bool readBack, Paint&& paint) {
    if (plan.Empty()) return;
    const int x0 = plan.X0(), count = plan.Count();
    const bool direct = target.PixelFormat() == pf24bit || target.PixelFormat() == pfDevice;
    std::vector<uint8_t> row(direct ? 0 : 3 * static_cast<size_t>(count));
    for (int y = plan.Y0(); y < plan.Y1(); ++y) {
        if (direct) {
            paint(plan.SourceRow(y), target.ScanLine(y) + 3 * static_cast<size_t>(x0));
            continue;
        }
        if (readBack) target.ReadRowBGR(y, x0, count, row.data());
        paint(plan.SourceRow(y), row.data());
        target.WriteRowBGR(y, x0, count, row.data());
    }
}

}  // namespace clarovex
