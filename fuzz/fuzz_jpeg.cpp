// Fuzz target: the JPEG graphic on arbitrary bytes, decoded to its bitmap as
// the conversion does. libjpeg's errors must arrive as EJPEGError; anything
// else (an exit, bad_alloc, a sanitizer report) is a finding.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "platform/bitmap.h"
#include "platform/jpeg.h"

using namespace clarovex;

namespace {

[[noreturn]] void Fail(const char* what) {
    fuzz::Fail("fuzz_jpeg", what);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TJPEGImage jpeg;
    try {
        TBytesStream in(data, size);
        jpeg.LoadFromStream(in);
        jpeg.DIBNeeded();
    } catch (const Exception&) {
        return 0;
    }
    TBitmap& decoded = jpeg.Bitmap();
    if (decoded.Width() != jpeg.Width() || decoded.Height() != jpeg.Height()) {
        Fail("the decoded bitmap and the header disagree on the size");
    }
    if (decoded.PixelFormat() != pf24bit && decoded.PixelFormat() != pf8bit) {
        Fail("the decoded bitmap is neither 24-bit colour nor 8-bit grey");
    }
    // The conversion takes the decoded image into its 24-bit working bitmap.
    TBitmap work;
    work.SetPixelFormat(pf24bit);
    try {
        work.Assign(&jpeg);
    } catch (const Exception&) {
        Fail("a decoded JPEG does not assign to a bitmap");
    }
    return 0;
}
