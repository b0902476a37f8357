// The conversion's pixel work: ColorToHsv over every pixel of a scan, and the
// pixel pass with the batch rules, with recolouring, and with the interactive
// rules. Each pass runs on a fresh copy of the scan (the copy is not timed).
#include <benchmark/benchmark.h>

#include <cstring>

#include "app/core/pipeline.h"
#include "bench/bench_common.h"
#include "bench/bench_inputs.h"
#include "platform/colors.h"

namespace clarovex::bench {
namespace {

void BM_ColorToHsv(benchmark::State& state) {
    const TRgbImage& scan = Scan(int(state.range(0)), int(state.range(1)));
    std::vector<TColor> colors(size_t(scan.Width) * scan.Height);
    for (size_t i = 0; i < colors.size(); ++i) {
        const uint8_t* p = scan.Pixels.data() + i * 3;
        colors[i] = RGB(p[0], p[1], p[2]);
    }
    for (auto _ : state) {
        double sum = 0;
        for (TColor c : colors) sum += ColorToHsv(c).Hue;
        benchmark::DoNotOptimize(sum);
    }
    SetMegapixels(state, scan);
}
BENCHMARK(BM_ColorToHsv)->Apply(ScanSizes)->Unit(benchmark::kMillisecond);

enum TRulesCase { BatchRules, BatchRecolour, InteractiveRules, InteractiveRecolour };

PixelRules RulesFor(TRulesCase kind) {
    PixelRules rules;  // RGBLevel 200, hue 120..240, brightness 80
    rules.GreyToWhite = kind == BatchRules || kind == BatchRecolour;
    rules.Stamp = kind == BatchRecolour || kind == InteractiveRecolour;
    rules.StampColor = 12937777;
    return rules;
}

void BM_ApplyPixelRules(benchmark::State& state) {
    const TRgbImage& scan = Scan(int(state.range(0)), int(state.range(1)));
    const PixelRules rules = RulesFor(TRulesCase(state.range(2)));
    const std::unique_ptr<TBitmap> source = ToBitmap(scan);
    TBitmap work;
    work.Assign(source.get());
    const size_t bytes = size_t(work.RowStride()) * work.Height();
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(work.Bits(), source->Bits(), bytes);
        state.ResumeTiming();
        ApplyPixelRules(work, rules);
        benchmark::ClobberMemory();
    }
    SetMegapixels(state, scan);
}
void RulesCases(benchmark::internal::Benchmark* b) {
    b->ArgNames({"w", "h", "rules"});
    for (auto size : {std::pair{A4Width, A4Height}, std::pair{TwoMpWidth, TwoMpHeight}})
        for (int kind : {BatchRules, BatchRecolour, InteractiveRules, InteractiveRecolour})
            b->Args({size.first, size.second, kind});
}
BENCHMARK(BM_ApplyPixelRules)->Apply(RulesCases)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace clarovex::bench

BENCHMARK_MAIN();
