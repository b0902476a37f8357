// Fuzz target: the Netpbm reader on arbitrary bytes, then the 24-bit
// conversion every source goes through; the header's probe gives the
// decoded size.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "platform/bitmap.h"
#include "platform/pnm.h"

using namespace clarovex;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TBitmap bitmap;
    try {
        ReadPnm(data, size, bitmap);
    } catch (const Exception&) {
        if (!bitmap.Empty()) fuzz::Fail("fuzz_pnm", "a refused file left pixels");
        return 0;
    }
    const int width = bitmap.Width();
    const int height = bitmap.Height();
    const TSourceProbe probe = ProbePnm(data, size);
    if (probe.Width != width || probe.Height != height)
        fuzz::Fail("fuzz_pnm", "the probe's size is not the decoded one");
    if (bitmap.PixelFormat() != pf24bit && bitmap.PixelFormat() != pf8bit)
        fuzz::Fail("fuzz_pnm", "the bitmap is neither 24-bit nor 8-bit grey");
    if (!bitmap.Empty()) (void)bitmap.PixelColor(width - 1, height - 1);
    bitmap.SetPixelFormat(pf24bit);
    if (bitmap.Width() != width || bitmap.Height() != height)
        fuzz::Fail("fuzz_pnm", "the 24-bit conversion changed the size");
    return 0;
}
