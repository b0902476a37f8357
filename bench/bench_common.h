// Helpers shared by the benchmark programs.
#pragma once

#include <benchmark/benchmark.h>

#include "bench/bench_inputs.h"

namespace clarovex::bench {

// Throughput in megapixels per second of the image processed per iteration.
inline void SetMegapixels(benchmark::State& state, double megapixels) {
    state.counters["MP/s"] =
        benchmark::Counter(megapixels * double(state.iterations()), benchmark::Counter::kIsRate);
}
inline void SetMegapixels(benchmark::State& state, const TRgbImage& image) {
    SetMegapixels(state, image.Megapixels());
}

// The sizes every pixel benchmark runs at: the A4 300-dpi scan, a 2 MP page
// and the 1200 x 900 crop. Use as ->Apply(ScanSizes).
inline void ScanSizes(benchmark::internal::Benchmark* b) {
    b->ArgNames({"w", "h"});
    b->Args({A4Width, A4Height});
    b->Args({TwoMpWidth, TwoMpHeight});
    b->Args({CropWidth, CropHeight});
}

}  // namespace clarovex::bench
