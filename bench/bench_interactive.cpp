// One interactive slider step, whole: re-read and decode the source JPEG
// into the working bitmap, the pixel pass, the transparent PNG, the result
// preview's copy of it, and drawing the visible 252 x 252 of that copy. The
// source is a file written at start-up, as a user's scan would be.
#include <benchmark/benchmark.h>

#include <map>
#include <string>

#include "app/core/conversion.h"
#include "bench/bench_common.h"
#include "bench/bench_inputs.h"
#include "platform/colors.h"
#include "platform/picture.h"
#include "png/png_object.h"

namespace clarovex::bench {
namespace {

constexpr int PreviewSize = 252;

const std::string& JpegFile(int width, int height) {
    static std::map<std::pair<int, int>, std::string> files;
    auto& file = files[{width, height}];
    if (file.empty())
        file = TempFile("scan_" + std::to_string(width) + "x" + std::to_string(height) + ".jpg",
                        EncodeJpeg(Scan(width, height)));
    return file;
}

void SliderStep(const std::string& source, TImage& work, TImage& preview, TBitmap& screen,
                const PixelRules& rules) {
    LoadWorkingBitmap(source, ".JPG", work, TLoadMode::lmInteractive);
    ApplyPixelRules(*work.Picture().Bitmap(), rules);
    std::unique_ptr<TPNGObject> png = MakeTransparentPng(work);
    preview.Picture().SetGraphic(png.get());
    // The preview panel: its colour shows through the transparent parts.
    screen.Canvas().BrushColor = clBtnFace;
    screen.Canvas().FillRect(Rect(0, 0, PreviewSize, PreviewSize));
    screen.Canvas().Draw(0, 0, *preview.Picture().Graphic());
}

void BM_InteractiveConversion(benchmark::State& state) {
    const int width = int(state.range(0)), height = int(state.range(1));
    const std::string& source = JpegFile(width, height);
    PixelRules rules;  // the sliders' start values
    rules.GreyToWhite = false;
    rules.Stamp = state.range(2) != 0;
    TImage work, preview;
    TBitmap screen;
    screen.Allocate(PreviewSize, PreviewSize, pf24bit);
    for (auto _ : state) {
        SliderStep(source, work, preview, screen, rules);
        benchmark::DoNotOptimize(screen.ScanLine(0));
    }
    SetMegapixels(state, double(width) * height / 1e6);
}
BENCHMARK(BM_InteractiveConversion)
    ->ArgNames({"w", "h", "recolour"})
    ->Args({TwoMpWidth, TwoMpHeight, 0})
    ->Args({TwoMpWidth, TwoMpHeight, 1})
    ->Args({A4Width, A4Height, 0})
    ->Args({A4Width, A4Height, 1})
    ->Unit(benchmark::kMillisecond);

// The conversion's last steps alone, on the converted A4 bitmap.
void BM_MakeTransparentPng(benchmark::State& state) {
    const std::unique_ptr<TBitmap> bitmap =
        ConvertedBitmap(int(state.range(0)), int(state.range(1)));
    TImage work;
    work.Picture().SetBitmap(bitmap.get());
    for (auto _ : state) {
        std::unique_ptr<TPNGObject> png = MakeTransparentPng(work);
        benchmark::DoNotOptimize(png.get());
    }
    SetMegapixels(state, double(bitmap->Width()) * bitmap->Height() / 1e6);
}
BENCHMARK(BM_MakeTransparentPng)->Apply(ScanSizes)->Unit(benchmark::kMillisecond);

void BM_DrawPreview(benchmark::State& state) {
    const std::unique_ptr<TBitmap> bitmap =
        ConvertedBitmap(int(state.range(0)), int(state.range(1)));
    TPNGObject png;
    png.Assign(bitmap.get());
    png.SetKeyColor(clWhite);
    TBitmap screen;
    screen.Allocate(PreviewSize, PreviewSize, pf24bit);
    for (auto _ : state) {
        screen.Canvas().Draw(0, 0, png);
        benchmark::DoNotOptimize(screen.ScanLine(0));
    }
    SetMegapixels(state, double(PreviewSize) * PreviewSize / 1e6);
}
BENCHMARK(BM_DrawPreview)->Apply(ScanSizes)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace clarovex::bench

BENCHMARK_MAIN();
