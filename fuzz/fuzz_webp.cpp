// Fuzz target: the WebP reader (libwebp under our bounds) on arbitrary
// bytes, then the 24-bit bitmap every source becomes, whose size our own
// reading of the header must give for a RIFF file.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "platform/bitmap.h"
#include "platform/webp.h"

using namespace clarovex;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TBitmap bitmap;
    try {
        ReadWebp(data, size, bitmap);
    } catch (const Exception&) {
        if (!bitmap.Empty()) fuzz::Fail("fuzz_webp", "a refused file left pixels");
        return 0;
    }
    if (bitmap.PixelFormat() != pf24bit || bitmap.Empty())
        fuzz::Fail("fuzz_webp", "the image is not a 24-bit bitmap with pixels");
    (void)bitmap.PixelColor(bitmap.Width() - 1, bitmap.Height() - 1);
    // libwebp also takes a bare bitstream, which has no RIFF header to probe.
    if (LooksLikeWebp(data, size)) {
        TSourceProbe probe;
        if (!ProbeWebp(data, size, probe) || probe.Width != bitmap.Width() ||
            probe.Height != bitmap.Height())
            fuzz::Fail("fuzz_webp", "the probe's size is not the decoded one");
    }
    return 0;
}
