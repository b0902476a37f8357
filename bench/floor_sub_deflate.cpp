// Floor of the whole batch job to PNG: decode the source (libjpeg-turbo,
// 24-bit BMP or libpng), apply the batch pixel rules in plain C, then
// Sub-filter every row and deflate at level 7 with zlib's other defaults,
// writing nothing. Each stage is timed on its own; total_ms is their sum.
#include "bench/floor_common.h"

using namespace clarovex::floorbench;

int main(int argc, char** argv) {
    Options o = ParseOptions(argc, argv, "IN.{jpg,bmp,png} [--runs N] [--stamp] [--level L]");
    try {
        Rules rules;
        rules.Stamp = o.Stamp;
        std::vector<double> readMs, decodeMs, rulesMs, deflateMs;
        RgbImage image;
        size_t compressed = 0;
        for (int run = 0; run < o.Runs; ++run) {
            auto t0 = Clock::now();
            std::vector<uint8_t> data = ReadFile(o.Input);
            readMs.push_back(MsSince(t0));
            auto t1 = Clock::now();
            image = Decode(data, o.Input);
            decodeMs.push_back(MsSince(t1));
            auto t2 = Clock::now();
            ApplyRules(image, rules);
            rulesMs.push_back(MsSince(t2));
            auto t3 = Clock::now();
            compressed = SubDeflate(image, o.Level);
            deflateMs.push_back(MsSince(t3));
        }
        double total = Median(readMs) + Median(decodeMs) + Median(rulesMs) + Median(deflateMs);
        std::printf(
            "floor_sub_deflate width=%d height=%d runs=%d stamp=%d level=%d read_ms=%.2f "
            "decode_ms=%.2f "
            "rules_ms=%.2f deflate_ms=%.2f total_ms=%.2f idat_bytes=%zu\n",
            image.Width, image.Height, o.Runs, o.Stamp ? 1 : 0, o.Level, Median(readMs),
            Median(decodeMs), Median(rulesMs), Median(deflateMs), total, compressed);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "floor_sub_deflate: %s\n", e.what());
        return 1;
    }
    return 0;
}
