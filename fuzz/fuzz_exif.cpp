// Fuzz target: the EXIF reading of the load stage (libexif under our
// wrapper) on arbitrary APP1 data. It must never raise; the orientation is
// 0 to 8 and a density positive and finite, or 0.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/core/exif.h"

using namespace clarovex;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const TExifInfo info = ReadExif(std::vector<uint8_t>(data, data + size));
    const bool densityOk = std::isfinite(info.DpiX) && std::isfinite(info.DpiY) && info.DpiX >= 0 &&
                           info.DpiY >= 0 && (info.DpiX > 0) == (info.DpiY > 0);
    if (info.Orientation < 0 || info.Orientation > 8 || !densityOk) {
        std::fprintf(stderr, "fuzz_exif: orientation %d, density %g x %g\n", info.Orientation,
                     info.DpiX, info.DpiY);
        std::abort();
    }
    return 0;
}
