// Fuzz target: the PNG reader on arbitrary bytes, then drawing and writing
// what it accepted. Only the platform's own exceptions count as a clean
// refusal; anything else (bad_alloc, out_of_range, a sanitizer report) is a
// finding.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/bitmap.h"
#include "platform/exceptions.h"
#include "platform/stream.h"
#include "png/png_object.h"

using namespace clarovex;

namespace {

// Large enough to show clipping and stretching, small enough to stay fast.
constexpr int CanvasSide = 64;

[[noreturn]] void Fail(const char* what, const char* detail) {
    std::fprintf(stderr, "fuzz_png: %s: %s\n", what, detail);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TPNGObject png;
    try {
        TBytesStream in(data, size);
        png.LoadFromStream(in);
    } catch (const Exception&) {
        return 0;
    }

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

    // The writer may refuse what the reader tolerated; what it does write
    // must read back.
    TMemoryStream out;
    try {
        png.SaveToStream(out);
    } catch (const Exception&) {
        return 0;
    }
    TPNGObject again;
    try {
        out.SetPosition(0);
        again.LoadFromStream(out);
    } catch (const Exception& e) {
        Fail("the written file does not load", e.what());
    }
    if (again.Width() != width || again.Height() != height) {
        Fail("the written file has another size", "");
    }
    return 0;
}
