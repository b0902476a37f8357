#include "app/core/stages/orient.h"

#include <cstddef>
#include <cstring>

namespace clarovex {

namespace {

// Where the pixel (x, y) of the upright image comes from in the stored one
// (W x H). Transposed orientations take the source column from y and the
// source row from x; a reversed axis counts from the far side.
//
//   1  sx = x        sy = y          5  sx = y        sy = x
//   2  sx = W-1-x    sy = y          6  sx = y        sy = H-1-x
//   3  sx = W-1-x    sy = H-1-y      7  sx = W-1-y    sy = H-1-x
//   4  sx = x        sy = H-1-y      8  sx = W-1-y    sy = x
struct TOrientationMap {
    bool Transposed;
    bool ReverseX;  // source column counted from the right
    bool ReverseY;  // source row counted from the bottom
};

constexpr TOrientationMap OrientationMaps[9] = {
    {false, false, false},  // unused
    {false, false, false}, {false, true, false}, {false, true, true}, {false, false, true},
    {true, false, false},  {true, false, true},  {true, true, true},  {true, true, false},
};

}  // namespace

bool OrientationSwapsSides(int orientation) {
    return orientation >= 5 && orientation <= 8;
}

void ApplyOrientation(TBitmap& bitmap, int orientation) {
    if (orientation < 2 || orientation > 8 || bitmap.Empty()) return;
    const TOrientationMap& map = OrientationMaps[orientation];
    const int width = bitmap.Width(), height = bitmap.Height();
    const int outWidth = map.Transposed ? height : width;
    const int outHeight = map.Transposed ? width : height;

    // Steps in bytes through the source: one pixel right, one row down.
    const ptrdiff_t right = 3;
    const ptrdiff_t down = height > 1 ? bitmap.ScanLine(1) - bitmap.ScanLine(0) : 0;
    const ptrdiff_t stepX = map.ReverseX ? -right : right;
    const ptrdiff_t stepY = map.ReverseY ? -down : down;
    const uint8_t* origin = bitmap.ScanLine(map.ReverseY ? height - 1 : 0) +
                            (map.ReverseX ? ptrdiff_t{3} * (width - 1) : 0);
    // Along an output row the source moves by `along`; each output row
    // starts `across` further on.
    const ptrdiff_t along = map.Transposed ? stepY : stepX;
    const ptrdiff_t across = map.Transposed ? stepX : stepY;

    TBitmap result;
    result.Allocate(outWidth, outHeight, pf24bit);
    for (int y = 0; y < outHeight; ++y) {
        const uint8_t* source = origin + across * y;
        uint8_t* target = result.ScanLine(y);
        for (int x = 0; x < outWidth; ++x) std::memcpy(target + 3 * x, source + along * x, 3);
    }
    bitmap.TakeContents(result);
}

}  // namespace clarovex
