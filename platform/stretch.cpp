/*
 * Maps destination pixels of a stretch to source pixels. The constructor normalises the rectangle,
 * clips it to the target and tabulates one source column per visible destination column. Rows are
 * not tabulated: SourceRow works each one out on request from the stored top, height, scale and
 * mirror flag. Each early return leaves the clipped bounds at zero, which Empty() reports.
 */
#include "platform/stretch.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace clarovex {

namespace {

// Source offset of destination offset d (0 <= d < length) under the rule.
int RatioOffset(int64_t d, int length, int source, bool mirror) {
    if (mirror) d = length - 1 - d;
    // The 64-bit d keeps the product from overflowing int. With length 5 and source 2, offsets 0
    // to 4 give 0, 0, 0, 1, 1.
    return static_cast<int>(d * source / length);
}
int ScaledOffset(int d, double scale, int source) {
    const auto s = static_cast<uint32_t>(std::trunc(d / scale));
    // Holds the index inside the source even if the quotient rounds up to source itself.
    return static_cast<int>(std::min(s, static_cast<uint32_t>(source - 1)));
}

}  // namespace

TStretchPlan::TStretchPlan(const TRect& dest, int srcWidth, int srcHeight, int targetWidth,
                           int targetHeight, TStretchRule rule)
    : rule_(rule), srcHeight_(srcHeight) {
    if (srcWidth <= 0 || srcHeight <= 0) return;
    const bool mirrorX = rule == TStretchRule::srMirroredRatio && dest.Right < dest.Left;
    mirrorY_ = rule == TStretchRule::srMirroredRatio && dest.Bottom < dest.Top;
    left_ = std::min(dest.Left, dest.Right);
    top_ = std::min(dest.Top, dest.Bottom);
    width_ = std::abs(dest.Right - dest.Left);
    height_ = std::abs(dest.Bottom - dest.Top);
    if (width_ == 0 || height_ == 0) return;
    const int x0 = std::max(left_, 0), x1 = std::min(left_ + width_, targetWidth);
    const int y0 = std::max(top_, 0), y1 = std::min(top_ + height_, targetHeight);
    if (x0 >= x1 || y0 >= y1) return;
    x0_ = x0, x1_ = x1, y0_ = y0, y1_ = y1;

    const double hScale = static_cast<double>(width_) / srcWidth;
    vScale_ = static_cast<double>(height_) / srcHeight;
    columns_.resize(static_cast<size_t>(Count()));
    contiguous_ = true;
    for (int i = 0; i < Count(); ++i) {
        // Offsets count from the unclipped left edge, so clipping does not shift the picture: with
        // left_ = -3, visible column 0 has offset 3.
        const int dx = x0_ + i - left_;
        columns_[i] = rule == TStretchRule::srMirroredRatio
                          ? RatioOffset(dx, width_, srcWidth, mirrorX)
                          : ScaledOffset(dx, hScale, srcWidth);
        contiguous_ = contiguous_ && columns_[i] == columns_[0] + i;
    }
}

int TStretchPlan::SourceRow(int y) const {
    const int dy = y - top_;
    return rule_ == TStretchRule::srMirroredRatio ? RatioOffset(dy, height_, srcHeight_, mirrorY_)
                                                  : ScaledOffset(dy, vScale_, srcHeight_);
}

}  // namespace clarovex
