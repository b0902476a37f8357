// Floor: libtiff decoding the first page of a TIFF whole into packed RGBA
// (its RGBA reader, as the program uses it), from the file, nothing else.
// Prints medians as key=value pairs.
#include <tiffio.h>

#include "bench/floor_common.h"

using namespace clarovex::floorbench;

int main(int argc, char** argv) {
    Options o = ParseOptions(argc, argv, "IN.tif [--runs N]");
    std::vector<double> decodeMs;
    uint32_t width = 0, height = 0;
    for (int run = 0; run < o.Runs; ++run) {
        auto t0 = Clock::now();
        TIFF* tif = TIFFOpen(o.Input.c_str(), "r");
        if (tif == nullptr) {
            std::fprintf(stderr, "floor_tiff_decode: cannot open %s\n", o.Input.c_str());
            return 1;
        }
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
        std::vector<uint32_t> raster(size_t{width} * height);
        const int ok = TIFFReadRGBAImageOriented(tif, width, height, raster.data(),
                                                 ORIENTATION_TOPLEFT, 1);
        TIFFClose(tif);
        if (!ok) {
            std::fprintf(stderr, "floor_tiff_decode: cannot decode %s\n", o.Input.c_str());
            return 1;
        }
        decodeMs.push_back(MsSince(t0));
    }
    std::printf("floor_tiff_decode width=%u height=%u runs=%d decode_ms=%.2f\n", width, height,
                o.Runs, Median(decodeMs));
    return 0;
}
