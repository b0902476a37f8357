// Fuzz target: the PNG reader on arbitrary bytes, then drawing and writing
// what it accepted.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "platform/bitmap.h"
#include "png/png_object.h"

using namespace clarovex;

namespace {

// Large enough to show clipping and stretching, small enough to stay fast.
constexpr int CanvasSide = 64;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TPNGObject png;
    if (!fuzz::Loads(png, data, size)) return 0;

    const int width = png.Width();
    const int height = png.Height();
    TBitmap target;
    target.Allocate(std::min(width, CanvasSide), std::min(height, CanvasSide), pf24bit);
    try {
        // At natural size (clipped to the canvas), then shrunk and mirrored.
        png.Draw(target.Canvas(), Rect(0, 0, width, height));
        png.Draw(target.Canvas(), Rect(CanvasSide / 2, CanvasSide / 2, 3, 5));
    } catch (const Exception&) {
    }

    TPNGObject again;
    if (!fuzz::WritesAndReadsBack("fuzz_png", png, again)) return 0;
    if (again.Width() != width || again.Height() != height)
        fuzz::Fail("fuzz_png", "the written file has another size");
    return 0;
}
