// Fuzz target: the BMP reader on arbitrary bytes, then the 24-bit conversion
// the conversion applies to every source, and a write and read back. Only the
// platform's own exceptions count as a clean refusal.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/bitmap.h"
#include "platform/exceptions.h"
#include "platform/stream.h"

using namespace clarovex;

namespace {

[[noreturn]] void Fail(const char* what, const char* detail) {
    std::fprintf(stderr, "fuzz_bmp: %s: %s\n", what, detail);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TBitmap bitmap;
    try {
        TBytesStream in(data, size);
        bitmap.LoadFromStream(in);
    } catch (const Exception&) {
        return 0;
    }
    const int width = bitmap.Width();
    const int height = bitmap.Height();

    // Indexed pixels may point past a short colour table.
    if (!bitmap.Empty()) (void)bitmap.PixelColor(width - 1, 0);

    // The writer may refuse what the reader tolerated; what it does write
    // must read back.
    TMemoryStream out;
    bool written = true;
    try {
        bitmap.SaveToStream(out);
    } catch (const Exception&) {
        written = false;
    }
    if (written) {
        TBitmap again;
        try {
            out.SetPosition(0);
            again.LoadFromStream(out);
        } catch (const Exception& e) {
            Fail("the written file does not load", e.what());
        }
        if (again.Width() != width || again.Height() != height) {
            Fail("the written file has another size", "");
        }
    }

    bitmap.SetPixelFormat(pf24bit);
    if (bitmap.Width() != width || bitmap.Height() != height) {
        Fail("the 24-bit conversion changed the size", "");
    }
    return 0;
}
