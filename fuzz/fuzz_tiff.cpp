// Fuzz target: the TIFF reader (libtiff under our bounds) on arbitrary
// bytes: the page count, then each of the first pages, then the 24-bit
// bitmap every source becomes; the header's probe (through a descriptor)
// agrees with what the reader found.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "platform/bitmap.h"
#include "platform/tiff.h"

using namespace clarovex;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int pages = 0;
    try {
        pages = CountTiffPages(data, size);
    } catch (const Exception&) {
        return 0;
    }
    if (pages < 0 || pages > MaxTiffPages) fuzz::Fail("fuzz_tiff", "a page count out of bounds");
    TSourceProbe probe;
    if (const int fd = fuzz::MemoryFile(data, size); fd >= 0) {
        try {
            probe = ProbeTiffFile(fd);
        } catch (const Exception&) {
        }
        close(fd);
    }
    if (probe.Pages != 0 && probe.Pages != pages)
        fuzz::Fail("fuzz_tiff", "the probe counts other pages");
    for (int page = 0; page < std::min(pages, 3); ++page) {
        TBitmap bitmap;
        TTiffPageInfo info;
        try {
            ReadTiffPage(data, size, page, bitmap, &info);
        } catch (const Exception&) {
            if (!bitmap.Empty()) fuzz::Fail("fuzz_tiff", "a refused page left pixels");
            continue;
        }
        if (bitmap.PixelFormat() != pf24bit) fuzz::Fail("fuzz_tiff", "the page is not 24-bit");
        if (info.Orientation < 0 || info.Orientation > 8)
            fuzz::Fail("fuzz_tiff", "an orientation out of range");
        if (info.DpiX < 0 || info.DpiY < 0 || (info.DpiX > 0) != (info.DpiY > 0))
            fuzz::Fail("fuzz_tiff", "a density on one axis only");
        (void)bitmap.PixelColor(bitmap.Width() - 1, bitmap.Height() - 1);
        // The first directory is the one the file opens with, in both.
        if (page == 0 && probe.Pages != 0 &&
            int64_t{bitmap.Width()} * bitmap.Height() > probe.Width * probe.Height)
            fuzz::Fail("fuzz_tiff", "a page larger than the probe's largest");
    }
    return 0;
}
