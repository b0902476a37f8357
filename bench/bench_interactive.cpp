// The window's work on a 600-dpi A4 scan (4960 x 7016) and the smaller
// pages: opening a source (decoding it once and making the previews' small
// copy), one slider step (the screen conversion of that copy and drawing the
// result preview, fitted and at natural size), the same step through the
// worker thread, the step with an
// option that needs the whole source, and Save (the whole source converted
// and written). For comparison, the step as the window made it before: the
// source decoded again and converted whole. The source is a JPEG file
// written at start-up, as a user's scan would be.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QMimeData>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "app/core/pipeline.h"
#include "app/ui/busy_work.h"
#include "app/ui/clipboard.h"
#include "app/ui/controls.h"
#include "app/ui/screen_conversion.h"
#include "app/ui/screen_worker.h"
#include "bench/bench_common.h"
#include "bench/bench_inputs.h"
#include "platform/colors.h"
#include "platform/picture.h"
#include "png/png_object.h"

namespace clarovex::bench {
namespace {

constexpr int A4At600Width = 4960, A4At600Height = 7016;
// The previews' client area.
const QSize Panel(252, 252);

const std::string& JpegFile(int width, int height) {
    static std::map<std::pair<int, int>, std::string> files;
    auto& file = files[{width, height}];
    if (file.empty())
        file = TempFile("scan_" + std::to_string(width) + "x" + std::to_string(height) + ".jpg",
                        EncodeJpeg(Scan(width, height)));
    return file;
}

const TSourceFormat& Jpeg() {
    return *FindSourceFormat(".JPG", TLoadMode::lmInteractive);
}

// The window's options at its start, with or without a print colour.
TConversionOptions WindowOptions(bool recolour) {
    TConversionOptions options;
    options.Rules.GreyToWhite = false;
    options.Rules.Stamp = recolour;
    options.OutFileExt = "PNG";
    return options;
}

// The decoded source, once per size.
const TWorkingImage& Source(int width, int height) {
    static std::map<std::pair<int, int>, std::unique_ptr<TWorkingImage>> sources;
    auto& source = sources[{width, height}];
    if (!source) {
        source = std::make_unique<TWorkingImage>();
        LoadSource(JpegFile(width, height), Jpeg(), TConversionOptions{}, *source);
    }
    return *source;
}

// The result preview: the picture drawn over its panel's colour, cut to the panel.
void DrawPreview(const TPicture& picture) {
    const QImage shown = RenderPicture(picture, clBtnFace, Panel.width(), Panel.height());
    benchmark::DoNotOptimize(shown.constBits());
}

void SizeArgs(benchmark::internal::Benchmark* b) {
    b->ArgNames({"w", "h", "recolour"});
    for (const auto& [w, h] :
         {std::pair{A4At600Width, A4At600Height}, {A4Width, A4Height}, {TwoMpWidth, TwoMpHeight}}) {
        b->Args({w, h, 0});
        b->Args({w, h, 1});
    }
}

// Open: the one decoding and the fitted previews' copy.
void BM_Open_600dpi(benchmark::State& state) {
    const int width = int(state.range(0)), height = int(state.range(1));
    const std::string& file = JpegFile(width, height);
    for (auto _ : state) {
        TWorkingImage image;
        TPicture shown;
        LoadSource(file, Jpeg(), TConversionOptions{}, image, shown);
        const auto copy = ScaledCopy(image, FittedDeviceSize(QSize(width, height), Panel, 1.0));
        benchmark::DoNotOptimize(copy.get());
    }
    SetMegapixels(state, double(width) * height / 1e6);
}
BENCHMARK(BM_Open_600dpi)
    ->ArgNames({"w", "h"})
    ->Args({A4At600Width, A4At600Height})
    ->Args({A4Width, A4Height})
    ->Unit(benchmark::kMillisecond);

// One slider step: the previews' copy converted (fitted: the whole source
// downscaled; natural size: its top-left corner), the preview drawn.
void BM_SliderStep_600dpi(benchmark::State& state) {
    const int width = int(state.range(0)), height = int(state.range(1));
    const TWorkingImage& source = Source(width, height);
    const auto copy = state.range(3) != 0
                          ? ScaledCopy(source, FittedDeviceSize(QSize(width, height), Panel, 1.0))
                          : CornerCopy(source, Panel);
    const TConversionOptions options = WindowOptions(state.range(2) != 0);
    for (auto _ : state) {
        TPicture preview;
        preview.TakeGraphic(ConvertForScreen(*copy, options, {}).Png);
        DrawPreview(preview);
    }
}
BENCHMARK(BM_SliderStep_600dpi)
    ->ArgNames({"w", "h", "recolour", "fitted"})
    ->ArgsProduct({{A4At600Width}, {A4At600Height}, {0, 1}, {1, 0}})
    ->Args({A4Width, A4Height, 1, 1})
    ->Args({TwoMpWidth, TwoMpHeight, 1, 1})
    ->Unit(benchmark::kMillisecond);

// The fitted step as the window runs it: handed to the worker thread and
// waited for, the preview drawn.
void BM_SliderStepThroughWorker_600dpi(benchmark::State& state) {
    const int width = int(state.range(0)), height = int(state.range(1));
    const std::shared_ptr<const TWorkingImage> copy =
        ScaledCopy(Source(width, height), FittedDeviceSize(QSize(width, height), Panel, 1.0));
    const TConversionOptions options = WindowOptions(state.range(2) != 0);
    TScreenWorker worker([] {});
    for (auto _ : state) {
        worker.Submit([copy, options] { return ConvertForScreen(*copy, options, {}); });
        std::optional<TScreenResult> result = worker.Wait(-1);
        TPicture preview;
        preview.TakeGraphic(std::move(result->Picture.Png));
        DrawPreview(preview);
    }
}
BENCHMARK(BM_SliderStepThroughWorker_600dpi)
    ->Apply(SizeArgs)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A step with crop on: the whole source converted (on the worker thread, so
// this is how long its result takes to come), then brought to the preview.
void BM_SliderStepWholeSource_600dpi(benchmark::State& state) {
    const int width = int(state.range(0)), height = int(state.range(1));
    const TWorkingImage& source = Source(width, height);
    TConversionOptions options = WindowOptions(state.range(2) != 0);
    options.Crop = true;
    const TScreenFinish finish{TScreenFinish::TKind::fkFit, Panel};
    for (auto _ : state) {
        TPicture preview;
        preview.TakeGraphic(ConvertForScreen(source, options, finish).Png);
        DrawPreview(preview);
    }
    SetMegapixels(state, double(width) * height / 1e6);
}
BENCHMARK(BM_SliderStepWholeSource_600dpi)->Apply(SizeArgs)->Unit(benchmark::kMillisecond);

// The same step during a drag: the previews' reduced copy converted with
// the sizes given in pixels scaled to it (here Crop and Specks=500), and
// brought to the fitted size of the whole result it stands for.
void BM_SliderStepWholeReduced_600dpi(benchmark::State& state) {
    const int width = int(state.range(0)), height = int(state.range(1));
    const TWorkingImage& source = Source(width, height);
    const auto fitted = ScaledCopy(source, FittedDeviceSize(QSize(width, height), Panel, 1.0));
    const double scale = double(fitted->Bitmap.Width()) / width;
    const auto copy = WithReducedDensity(*fitted, source, scale);
    TConversionOptions options = WindowOptions(state.range(2) != 0);
    options.Crop = true;
    options.Clean.Specks = {500, false};
    const TConversionOptions reduced = ReducedCopyOptions(options, scale);
    const TScreenFinish finish{TScreenFinish::TKind::fkFit, Panel, scale};
    for (auto _ : state) {
        TPicture preview;
        preview.TakeGraphic(ConvertForScreen(*copy, reduced, finish).Png);
        DrawPreview(preview);
    }
}
BENCHMARK(BM_SliderStepWholeReduced_600dpi)->Apply(SizeArgs)->Unit(benchmark::kMillisecond);

// The exact step with the same settings, for the ratio: the whole source.
void BM_SliderStepWholeSpecks_600dpi(benchmark::State& state) {
    const int width = int(state.range(0)), height = int(state.range(1));
    const TWorkingImage& source = Source(width, height);
    TConversionOptions options = WindowOptions(state.range(2) != 0);
    options.Crop = true;
    options.Clean.Specks = {500, false};
    const TScreenFinish finish{TScreenFinish::TKind::fkFit, Panel};
    for (auto _ : state) {
        TPicture preview;
        preview.TakeGraphic(ConvertForScreen(source, options, finish).Png);
        DrawPreview(preview);
    }
}
BENCHMARK(BM_SliderStepWholeSpecks_600dpi)
    ->Args({A4At600Width, A4At600Height, 1})
    ->ArgNames({"w", "h", "recolour"})
    ->Unit(benchmark::kMillisecond);

// Save: the whole source converted with the window's rules and written.
void BM_Save_600dpi(benchmark::State& state) {
    const int width = int(state.range(0)), height = int(state.range(1));
    const TWorkingImage& source = Source(width, height);
    TConversionOptions options = WindowOptions(state.range(2) != 0);
    const std::string file = TempFile("saved.png", {});
    for (auto _ : state) {
        TWorkingImage result;
        result.CopyFrom(source);
        RunStages(result, options);
        WriteResult(result, options, file);
    }
    SetMegapixels(state, double(width) * height / 1e6);
}
BENCHMARK(BM_Save_600dpi)->Apply(SizeArgs)->Unit(benchmark::kMillisecond);

// The step as the window made it before the previews had their own copy:
// the source decoded again, converted whole, made a PNG and drawn.
void BM_RedecodingSliderStep_600dpi(benchmark::State& state) {
    const int width = int(state.range(0)), height = int(state.range(1));
    const std::string& file = JpegFile(width, height);
    const PixelRules rules = WindowOptions(state.range(2) != 0).Rules;
    for (auto _ : state) {
        TWorkingImage work;
        LoadSource(file, Jpeg(), work);
        ApplyPixelRules(work.Bitmap, rules);
        TPicture preview;
        preview.TakeGraphic(MakeTransparentPng(work.Bitmap));
        DrawPreview(preview);
    }
    SetMegapixels(state, double(width) * height / 1e6);
}
BENCHMARK(BM_RedecodingSliderStep_600dpi)->Apply(SizeArgs)->Unit(benchmark::kMillisecond);

// The result window's zoom steps below 100% on the 600-dpi result (its
// picture over the window colour): from 100% down to 1/16 and back, each
// step's picture scaled from the smallest reduced copy at least its size
// (reduced=1, the copies made as the steps ask, within the run), or from
// the whole picture every time as before (reduced=0). Time per step.
void BM_ZoomStep_600dpi(benchmark::State& state) {
    const TWorkingImage& source = Source(A4At600Width, A4At600Height);
    static const QImage picture =
        WorkingImageToQImage(source, false).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const std::vector<double> steps = {2.0 / 3, 0.5,      1.0 / 3, 0.25,    1.0 / 6,
                                       0.125,   1.0 / 16, 0.125,   1.0 / 6, 0.25,
                                       1.0 / 3, 0.5,      2.0 / 3};
    const bool reduced = state.range(0) != 0;
    QElapsedTimer timer;
    timer.start();
    for (auto _ : state) {
        std::vector<QImage> halves;
        for (double zoom : steps) {
            const QSize size(int(std::lround(picture.width() * zoom)),
                             int(std::lround(picture.height() * zoom)));
            const QImage shown =
                reduced ? ReducedImage(picture, size, halves)
                        : picture.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            benchmark::DoNotOptimize(shown.constBits());
        }
    }
    state.counters["ms_per_step"] =
        double(timer.nsecsElapsed()) / 1e6 / double(state.iterations() * steps.size());
}
BENCHMARK(BM_ZoomStep_600dpi)->ArgName("reduced")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Copy and Save on the 600-dpi scan as the window runs them: the whole
// source converted (and for Copy the clipboard's PNG, BMP and image made, for
// Save the file written) off the GUI thread while a 1-ms timer ticks on it;
// `longest_block_ms` is the GUI thread's longest time between two ticks,
// against the command's whole time, which the GUI thread spent blocked before.
void BM_CopySaveOffGuiThread_600dpi(benchmark::State& state) {
    static int argc = 1;
    static char name[] = "bench_interactive";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    benchmark::DoNotOptimize(app);
    const TWorkingImage& source = Source(A4At600Width, A4At600Height);
    const TConversionOptions options = WindowOptions(true);
    const bool copy = state.range(0) != 0;
    const std::string file = TempFile("saved_busy.png", {});
    double longest = 0;
    for (auto _ : state) {
        QElapsedTimer since;
        since.start();
        qint64 last = 0, block = 0;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const qint64 now = since.elapsed();
            block = std::max(block, now - last);
            last = now;
        });
        tick.start(1);
        RunBusy([&] {
            TWorkingImage result;
            result.CopyFrom(source);
            RunStages(result, options);
            if (copy) {
                std::unique_ptr<QMimeData> mime = ResultMimeData(result, options);
                benchmark::DoNotOptimize(mime.get());
            } else {
                WriteResult(result, options, file);
            }
        });
        tick.stop();
        block = std::max(block, since.elapsed() - last);
        longest = std::max(longest, double(block));
    }
    state.counters["longest_block_ms"] = longest;
}
BENCHMARK(BM_CopySaveOffGuiThread_600dpi)
    ->ArgName("copy")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The conversion's last step alone, on the converted bitmap.
void BM_MakeTransparentPng(benchmark::State& state) {
    const std::unique_ptr<TBitmap> bitmap =
        ConvertedBitmap(int(state.range(0)), int(state.range(1)));
    for (auto _ : state) {
        std::unique_ptr<TPNGObject> png = MakeTransparentPng(*bitmap);
        benchmark::DoNotOptimize(png.get());
    }
    SetMegapixels(state, double(bitmap->Width()) * bitmap->Height() / 1e6);
}
BENCHMARK(BM_MakeTransparentPng)->Apply(ScanSizes)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace clarovex::bench

BENCHMARK_MAIN();
