// The PNG codec: importing the converted 24-bit bitmap, writing it as an RGB
// PNG with the white key (Sub filter, level 7), and reading files of the four
// common layouts made by the reference library.
#include <benchmark/benchmark.h>

#include "bench/bench_common.h"
#include "bench/bench_inputs.h"
#include "bench/floor_common.h"
#include "platform/colors.h"
#include "platform/stream.h"
#include "png/png_object.h"

namespace clarovex::bench {
namespace {

void BM_PngImportBitmap(benchmark::State& state) {
    const std::unique_ptr<TBitmap> bitmap =
        ConvertedBitmap(int(state.range(0)), int(state.range(1)));
    for (auto _ : state) {
        TPNGObject png;
        png.Assign(bitmap.get());
        benchmark::DoNotOptimize(png.PixelRow(0));
    }
    SetMegapixels(state, Scan(int(state.range(0)), int(state.range(1))));
}
BENCHMARK(BM_PngImportBitmap)->Apply(ScanSizes)->Unit(benchmark::kMillisecond);

void BM_PngWrite(benchmark::State& state) {
    const std::unique_ptr<TBitmap> bitmap =
        ConvertedBitmap(int(state.range(0)), int(state.range(1)));
    TPNGObject png;
    png.Assign(bitmap.get());
    png.SetKeyColor(clWhite);
    size_t bytes = 0;
    for (auto _ : state) {
        TMemoryStream stream;
        png.SaveToStream(stream);
        bytes = size_t(stream.Size());
    }
    state.counters["bytes"] = double(bytes);
    SetMegapixels(state, Scan(int(state.range(0)), int(state.range(1))));
}
BENCHMARK(BM_PngWrite)->Apply(ScanSizes)->Unit(benchmark::kMillisecond);

void BM_PngRead(benchmark::State& state) {
    const TRgbImage& scan = Scan(int(state.range(0)), int(state.range(1)));
    const std::vector<uint8_t> bytes = EncodePng(scan, TPngKind(state.range(2)));
    for (auto _ : state) {
        TBytesStream stream(bytes.data(), bytes.size());
        TPNGObject png;
        png.LoadFromStream(stream);
        benchmark::DoNotOptimize(png.PixelRow(0));
    }
    state.counters["bytes"] = double(bytes.size());
    SetMegapixels(state, scan);
}
void ReadCases(benchmark::internal::Benchmark* b) {
    b->ArgNames({"w", "h", "kind"});  // kind: 0 RGB, 1 RGBA, 2 palette, 3 Adam7 RGB
    for (auto size : {std::pair{A4Width, A4Height}, std::pair{CropWidth, CropHeight}})
        for (TPngKind kind : {TPngKind::RGB, TPngKind::RGBA, TPngKind::Palette, TPngKind::Adam7})
            b->Args({size.first, size.second, int(kind)});
}
BENCHMARK(BM_PngRead)->Apply(ReadCases)->Unit(benchmark::kMillisecond);

// A PNG source becomes the working bitmap: drawn onto a white 24-bit bitmap.
void BM_PngToBitmap(benchmark::State& state) {
    const TRgbImage& scan = Scan(int(state.range(0)), int(state.range(1)));
    const std::vector<uint8_t> bytes = EncodePng(scan, TPngKind::RGB);
    TBytesStream stream(bytes.data(), bytes.size());
    TPNGObject png;
    png.LoadFromStream(stream);
    for (auto _ : state) {
        TBitmap bitmap;
        bitmap.Assign(&png);
        benchmark::DoNotOptimize(bitmap.ScanLine(0));
    }
    SetMegapixels(state, scan);
}
BENCHMARK(BM_PngToBitmap)->Apply(ScanSizes)->Unit(benchmark::kMillisecond);

// References in the same run: libpng reading the same files, and zlib
// deflating the converted rows after the Sub filter at level 7.
void BM_RefLibpngRead(benchmark::State& state) {
    const TRgbImage& scan = Scan(int(state.range(0)), int(state.range(1)));
    const std::vector<uint8_t> bytes = EncodePng(scan, TPngKind(state.range(2)));
    for (auto _ : state) {
        floorbench::RgbImage image = floorbench::DecodePng(bytes);
        benchmark::DoNotOptimize(image.Pixels.data());
    }
    SetMegapixels(state, scan);
}
BENCHMARK(BM_RefLibpngRead)->Apply(ReadCases)->Unit(benchmark::kMillisecond);

void BM_RefSubDeflate(benchmark::State& state) {
    const int width = int(state.range(0)), height = int(state.range(1));
    floorbench::RgbImage image;
    image.Width = width;
    image.Height = height;
    image.Pixels = Scan(width, height).Pixels;
    floorbench::ApplyRules(image, floorbench::Rules{});
    size_t bytes = 0;
    for (auto _ : state) bytes = floorbench::SubDeflate(image, 7);
    state.counters["bytes"] = double(bytes);
    SetMegapixels(state, double(width) * height / 1e6);
}
BENCHMARK(BM_RefSubDeflate)->Apply(ScanSizes)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace clarovex::bench

BENCHMARK_MAIN();
