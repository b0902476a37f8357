// Fuzz target: the PDF reader (Poppler's core under our bounds) on arbitrary
// bytes: the page count, then each of the first pages with a short time
// budget, then the 24-bit bitmap every source becomes; the header's probe
// (through a descriptor) counts the same pages.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "platform/bitmap.h"
#include "platform/pdf.h"

using namespace clarovex;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int pages = 0;
    try {
        pages = CountPdfPages(data, size);
    } catch (const Exception&) {
        return 0;
    }
    if (pages < 1 || pages > MaxPdfPages) fuzz::Fail("fuzz_pdf", "a page count out of bounds");
    if (const int fd = fuzz::MemoryFile(data, size); fd >= 0) {
        TSourceProbe probe;
        try {
            probe = ProbePdfFile(fd, 1);
        } catch (const Exception&) {
        }
        close(fd);
        if (probe.Pages != 0 && probe.Pages != pages)
            fuzz::Fail("fuzz_pdf", "the probe counts other pages");
        if (probe.Width < 0 || probe.Height < 0) fuzz::Fail("fuzz_pdf", "a negative probed size");
    }
    for (int page = 0; page < std::min(pages, 2); ++page) {
        TBitmap bitmap;
        TPdfPageInfo info;
        try {
            // A second keeps a slow page from passing for a hang.
            ReadPdfPage(data, size, page, bitmap, &info, 1);
        } catch (const Exception&) {
            if (!bitmap.Empty()) fuzz::Fail("fuzz_pdf", "a refused page left pixels");
            continue;
        }
        if (bitmap.PixelFormat() != pf24bit) fuzz::Fail("fuzz_pdf", "the page is not 24-bit");
        if (!(info.DpiX > 0) || !(info.DpiY > 0) || !std::isfinite(info.DpiX) ||
            !std::isfinite(info.DpiY))
            fuzz::Fail("fuzz_pdf", "a page without a density");
        (void)bitmap.PixelColor(bitmap.Width() - 1, bitmap.Height() - 1);
    }
    return 0;
}
