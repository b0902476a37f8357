// Fuzz target: the HEIF reader (libheif under our bounds) on arbitrary
// bytes, then the 24-bit bitmap every source becomes, whose size the
// header's probe (through a descriptor) must have given.
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "platform/bitmap.h"
#include "platform/heif.h"

using namespace clarovex;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TBitmap bitmap;
    THeifInfo info;
    try {
        ReadHeif(data, size, bitmap, &info);
    } catch (const Exception&) {
        if (!bitmap.Empty()) fuzz::Fail("fuzz_heif", "a refused file left pixels");
        return 0;
    }
    if (bitmap.PixelFormat() != pf24bit || bitmap.Empty())
        fuzz::Fail("fuzz_heif", "the image is not a 24-bit bitmap with pixels");
    if (!info.Exif.empty() && info.Exif.size() < 6)
        fuzz::Fail("fuzz_heif", "an Exif block without its header");
    (void)bitmap.PixelColor(bitmap.Width() - 1, bitmap.Height() - 1);
    if (const int fd = fuzz::MemoryFile(data, size); fd >= 0) {
        TSourceProbe probe;
        try {
            probe = ProbeHeifFile(fd);
        } catch (const Exception&) {
            close(fd);
            fuzz::Fail("fuzz_heif", "the probe refused a file that decodes");
        }
        close(fd);
        if (probe.Width != bitmap.Width() || probe.Height != bitmap.Height())
            fuzz::Fail("fuzz_heif", "the probe's size is not the decoded one");
    }
    return 0;
}
