// Floor: libjpeg-turbo decoding the whole JPEG at full size with the accurate
// IDCT, from memory, nothing else. Prints medians as key=value pairs.
#include "bench/floor_common.h"

using namespace clarovex::floorbench;

int main(int argc, char** argv) {
    Options o = ParseOptions(argc, argv, "IN.jpg [--runs N]");
    try {
        std::vector<double> readMs, decodeMs;
        RgbImage image;
        for (int run = 0; run < o.Runs; ++run) {
            auto t0 = Clock::now();
            std::vector<uint8_t> data = ReadFile(o.Input);
            readMs.push_back(MsSince(t0));
            auto t1 = Clock::now();
            image = DecodeJpeg(data);
            decodeMs.push_back(MsSince(t1));
        }
        std::printf("floor_jpeg_decode width=%d height=%d runs=%d read_ms=%.2f decode_ms=%.2f\n",
                    image.Width, image.Height, o.Runs, Median(readMs), Median(decodeMs));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "floor_jpeg_decode: %s\n", e.what());
        return 1;
    }
    return 0;
}
