// Fuzz target: the BMP reader on arbitrary bytes, then the 24-bit conversion
// the conversion applies to every source, and a write and read back.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "platform/bitmap.h"

using namespace clarovex;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TBitmap bitmap;
    if (!fuzz::Loads(bitmap, data, size)) return 0;
    const int width = bitmap.Width();
    const int height = bitmap.Height();

    // Indexed pixels may point past a short colour table.
    if (!bitmap.Empty()) (void)bitmap.PixelColor(width - 1, 0);

    TBitmap again;
    if (fuzz::WritesAndReadsBack("fuzz_bmp", bitmap, again) &&
        (again.Width() != width || again.Height() != height))
        fuzz::Fail("fuzz_bmp", "the written file has another size");

    bitmap.SetPixelFormat(pf24bit);
    if (bitmap.Width() != width || bitmap.Height() != height)
        fuzz::Fail("fuzz_bmp", "the 24-bit conversion changed the size");
    return 0;
}
