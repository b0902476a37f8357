/*
 * Finds the rows and columns of an image that hold ink and cuts the image down to a rectangle.
 * CropToMark takes its rectangle from MarkBounds and grows it by the margin, while CutToRect takes
 * the caller's. Both clip it to the image before CutImage copies the pixels, because CutImage
 * itself checks no bounds.
 */
#include "app/core/stages/crop.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/core/core_texts.h"
#include "app/core/working_image.h"

namespace clarovex {

namespace {

// First and last column of a row that is part of the mark; false when none.
bool RowExtent(const uint8_t* bgr, const uint8_t* alpha, int width, int& first, int& last) {
    if (alpha) {
        int x = 0;
        while (x < width && alpha[x] == 0) ++x;
        if (x == width) return false;
        // Needs no lower bound: the scan from the left stopped at a covered pixel, so this one
        // stops there at the latest.
        int e = width - 1;
        while (alpha[e] == 0) --e;
        first = x, last = e;
        return true;
    }
    auto ink = [&](int x) {
        const uint8_t* p = bgr + 3 * static_cast<size_t>(x);
        // The AND is 255 only when all three channels are, so even 254, 255, 255 counts as ink.
        return (p[0] & p[1] & p[2]) != 255;
    };
    int x = 0;
    while (x < width && !ink(x)) ++x;
    if (x == width) return false;
    int e = width - 1;
    while (!ink(e)) --e;
    first = x, last = e;
    return true;
}

int MarginPixels(const TLength& margin, double dpi) {
    if (!margin.Given()) return 0;
    const double px = std::round(margin.Pixels(dpi > 0 ? dpi : AssumedDpi));
    // The cap keeps the cast within int and leaves room for adding the margin to a coordinate.
    return px > 1e6 ? 1000000 : static_cast<int>(px);
}

}  // namespace

TRect MarkBounds(const TWorkingImage& image) {
    const TBitmap& bitmap = image.Bitmap;
    const int width = bitmap.Width(), height = bitmap.Height();
    // Starts inside out, so the first row with ink sets every side; with no ink Right stays 0 and
    // the result is the empty rectangle.
    TRect box{width, height, 0, 0};
    for (int y = 0; y < height; ++y) {
        const uint8_t* alpha =
            image.HasAlpha() ? image.Alpha.data() + static_cast<size_t>(y) * width : nullptr;
        int first = 0, last = 0;
        if (!RowExtent(bitmap.ScanLine(y), alpha, width, first, last)) continue;
        box.Left = std::min(box.Left, first);
        // Right and Bottom are exclusive: ink in columns 3 to 7 gives Left 3, Right 8, width 5.
        box.Right = std::max(box.Right, last + 1);
        box.Top = std::min(box.Top, y);
        box.Bottom = y + 1;
    }
    return box.Right > box.Left ? box : TRect{};
}

void CutImage(TWorkingImage& image, const TRect& keep) {
    const TBitmap& bitmap = image.Bitmap;
    const int width = bitmap.Width();
    if (keep == Rect(0, 0, width, bitmap.Height())) return;
    // The part of the source that stays, through any resampling before.
    const TRect area = image.ShownArea();
    const auto across = [&](int x) {
        // Scales a bitmap column to the source, rounding down: column 250 of 1000 over an area
        // 2000 wide lands 500 from its left. The product is 64-bit so that it cannot overflow.
        return area.Left + static_cast<int>(int64_t(x) * area.Width() / std::max(1, width));
    };
    const auto down = [&](int y) {
        return area.Top +
               static_cast<int>(int64_t(y) * area.Height() / std::max(1, bitmap.Height()));
    };
    // Must come before TakeContents, since `down` reads the height of the bitmap still uncut.
    image.SourceArea =
        Rect(across(keep.Left), down(keep.Top), across(keep.Right), down(keep.Bottom));
    TBitmap cut;
    cut.Allocate(keep.Width(), keep.Height(), pf24bit);
    const size_t rowBytes = 3 * static_cast<size_t>(keep.Width());
    for (int y = 0; y < keep.Height(); ++y)
        std::memcpy(cut.ScanLine(y), bitmap.ScanLine(keep.Top + y) + 3 * size_t(keep.Left),
                    rowBytes);
    if (image.HasAlpha()) {
        std::vector<uint8_t> alpha(static_cast<size_t>(keep.Width()) * keep.Height());
        for (int y = 0; y < keep.Height(); ++y)
            std::memcpy(alpha.data() + static_cast<size_t>(y) * keep.Width(),
                        image.Alpha.data() + static_cast<size_t>(keep.Top + y) * width + keep.Left,
                        keep.Width());
        // Alpha rows are packed at the bitmap's width, so plane and bitmap have to change
        // together.
        image.Alpha = std::move(alpha);
    }
    image.Bitmap.TakeContents(cut);
}

void CutToRect(TWorkingImage& image, const TRect& keep) {
    const TRect clipped{std::max(0, keep.Left), std::max(0, keep.Top),
                        std::min(image.Bitmap.Width(), keep.Right),
                        std::min(image.Bitmap.Height(), keep.Bottom)};
    // A rectangle wholly outside clips to a negative size: columns 120 to 150 of an image 100 wide
    // give 100 - 120 = -20.
    if (clipped.Width() <= 0 || clipped.Height() <= 0) throw EConversionError(texts::OutsideImage);
    CutImage(image, clipped);
}

void CropToMark(TWorkingImage& image, const TConversionOptions& options) {
    const TRect mark = MarkBounds(image);
    if (mark.Width() <= 0) throw EConversionError(texts::NothingLeft);
    // Each axis uses its own density, so a physical margin keeps its length on both.
    const int mx = MarginPixels(options.CropMargin, image.DpiX);
    const int my = MarginPixels(options.CropMargin, image.DpiY);
    const TRect keep{std::max(0, mark.Left - mx), std::max(0, mark.Top - my),
                     std::min(image.Bitmap.Width(), mark.Right + mx),
                     std::min(image.Bitmap.Height(), mark.Bottom + my)};
    CutImage(image, keep);
}

}  // namespace clarovex
