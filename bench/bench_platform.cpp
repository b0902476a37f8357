// Source loading: BMP through the platform bitmap, JPEG through the JPEG
// graphic (full size, accurate IDCT), both from bytes in memory.
#include <benchmark/benchmark.h>

#include "bench/bench_common.h"
#include "bench/bench_inputs.h"
#include "bench/floor_common.h"
#include "platform/bitmap.h"
#include "platform/jpeg.h"
#include "platform/stream.h"

namespace clarovex::bench {
namespace {

void BM_BmpLoad(benchmark::State& state) {
    const TRgbImage& scan = Scan(int(state.range(0)), int(state.range(1)));
    const std::vector<uint8_t> bytes = EncodeBmp(scan);
    for (auto _ : state) {
        TBytesStream stream(bytes.data(), bytes.size());
        TBitmap bitmap;
        bitmap.LoadFromStream(stream);
        benchmark::DoNotOptimize(bitmap.ScanLine(0));
    }
    SetMegapixels(state, scan);
}
BENCHMARK(BM_BmpLoad)->Apply(ScanSizes)->Unit(benchmark::kMillisecond);

void BM_JpegLoad(benchmark::State& state) {
    const TRgbImage& scan = Scan(int(state.range(0)), int(state.range(1)));
    const std::vector<uint8_t> bytes = EncodeJpeg(scan);
    for (auto _ : state) {
        TBytesStream stream(bytes.data(), bytes.size());
        TJPEGImage jpeg;
        jpeg.LoadFromStream(stream);
        benchmark::DoNotOptimize(jpeg.Bitmap().ScanLine(0));
    }
    SetMegapixels(state, scan);
}
BENCHMARK(BM_JpegLoad)->Apply(ScanSizes)->Unit(benchmark::kMillisecond);

// The working bitmap takes the decoded JPEG (the loader's whole JPEG step).
void BM_JpegToWorkingBitmap(benchmark::State& state) {
    const TRgbImage& scan = Scan(int(state.range(0)), int(state.range(1)));
    const std::vector<uint8_t> bytes = EncodeJpeg(scan);
    for (auto _ : state) {
        TBytesStream stream(bytes.data(), bytes.size());
        TJPEGImage jpeg;
        jpeg.LoadFromStream(stream);
        TBitmap work;
        work.SetPixelFormat(pf24bit);
        // As the conversion does: the working bitmap takes the decoded image over.
        work.TakeContents(jpeg.Bitmap());
        benchmark::DoNotOptimize(work.ScanLine(0));
    }
    SetMegapixels(state, scan);
}
BENCHMARK(BM_JpegToWorkingBitmap)->Apply(ScanSizes)->Unit(benchmark::kMillisecond);

// Reference in the same run: libjpeg-turbo alone into plain RGB rows.
void BM_RefLibjpegDecode(benchmark::State& state) {
    const TRgbImage& scan = Scan(int(state.range(0)), int(state.range(1)));
    const std::vector<uint8_t> bytes = EncodeJpeg(scan);
    for (auto _ : state) {
        floorbench::RgbImage image = floorbench::DecodeJpeg(bytes);
        benchmark::DoNotOptimize(image.Pixels.data());
    }
    SetMegapixels(state, scan);
}
BENCHMARK(BM_RefLibjpegDecode)->Apply(ScanSizes)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace clarovex::bench

BENCHMARK_MAIN();
