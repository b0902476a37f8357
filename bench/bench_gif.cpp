// The GIF path of the conversion: reduction of the converted 24-bit bitmap to
// the web cube, import into a frame, PackByUse of its table, LZW encoding of
// the frame, the whole file written and read back, and LZW decoding alone.
#include <benchmark/benchmark.h>

#include <cstring>

#include "bench/bench_common.h"
#include "bench/bench_inputs.h"
#include "gif/gif_colormap.h"
#include "gif/gif_image.h"
#include "gif/lzw_decoder.h"
#include "palette/color_reduction.h"
#include "palette/frame_import.h"
#include "palette/pack_by_use.h"
#include "platform/stream.h"

namespace clarovex::bench {
namespace {

// The bitmaps carry no megapixel count of their own, so it comes from the first two benchmark
// arguments, width and height: 2480 x 3508 gives 8.69984.
double Megapixels(const benchmark::State& state) {
    return double(state.range(0)) * double(state.range(1)) / 1e6;
}

// The converted scan as one packed frame, the state just before writing.
std::unique_ptr<TGIFImage> PackedGif(const TBitmap& bitmap) {
    // AssignGraphic fills the new image, so it has to run before Frame(0) is asked for; PackByUse
    // then changes that frame's table in place.
    auto gif = std::make_unique<TGIFImage>();
    AssignGraphic(*gif, &bitmap);
    PackByUse(gif->Frames().Frame(0)->LocalColorTable());
    return gif;
}

// The bitmap is built before the loop and is not timed, while the allocation and release of the
// reduced bitmap happen in each iteration and are.
void BM_GifReduceToCube(benchmark::State& state) {
    const std::unique_ptr<TBitmap> bitmap =
        ConvertedBitmap(int(state.range(0)), int(state.range(1)));
    for (auto _ : state) {
        std::unique_ptr<TBitmap> reduced =
            ReduceBitmap(*bitmap, rdWebCube216, dtNearest, 8, HPALETTE{});
        benchmark::DoNotOptimize(reduced->ScanLine(0));
    }
    SetMegapixels(state, Megapixels(state));
}
BENCHMARK(BM_GifReduceToCube)->Apply(ScanSizes)->Unit(benchmark::kMillisecond);

// Assign of the 24-bit bitmap to a new image: reduction plus the frame import.
void BM_GifImportBitmap(benchmark::State& state) {
    const std::unique_ptr<TBitmap> bitmap =
        ConvertedBitmap(int(state.range(0)), int(state.range(1)));
    for (auto _ : state) {
        // A new image for each iteration means its construction and destruction count too, and no
        // frame of an earlier pass is left in it.
        TGIFImage gif;
        AssignGraphic(gif, bitmap.get());
        benchmark::DoNotOptimize(gif.Frames().Frame(0)->PixelData());
    }
    SetMegapixels(state, Megapixels(state));
}
BENCHMARK(BM_GifImportBitmap)->Apply(ScanSizes)->Unit(benchmark::kMillisecond);

void BM_PackByUse(benchmark::State& state) {
    const std::unique_ptr<TBitmap> bitmap =
        ConvertedBitmap(int(state.range(0)), int(state.range(1)));
    // PackByUse changes the table it is given, so a second pass over the same frame would meet a
    // table already packed. `pristine` stays unpacked, and `work` is restored from it before each
    // timed call.
    TGIFImage pristine, work;
    AssignGraphic(pristine, bitmap.get());
    AssignGraphic(work, bitmap.get());
    TGIFSubImage& from = *pristine.Frames().Frame(0);
    TGIFSubImage& frame = *work.Frames().Frame(0);
    for (auto _ : state) {
        state.PauseTiming();
        // Both frames were imported from the same bitmap, so the size of one fits the other.
        // Pixels are indices into the colour table, so the two have to be restored together.
        std::memcpy(frame.PixelData(), from.PixelData(), from.DataSize());
        frame.LocalColorTable().Assign(&from.LocalColorTable());
        state.ResumeTiming();
        PackByUse(frame.LocalColorTable());
    }
    // Read after the loop, this is the size of the table as the last PackByUse left it.
    state.counters["colours"] = frame.LocalColorTable().Count();
    SetMegapixels(state, Megapixels(state));
}
BENCHMARK(BM_PackByUse)->Apply(ScanSizes)->Unit(benchmark::kMillisecond);

void BM_LzwEncode(benchmark::State& state) {
    const std::unique_ptr<TBitmap> bitmap =
        ConvertedBitmap(int(state.range(0)), int(state.range(1)));
    const std::unique_ptr<TGIFImage> gif = PackedGif(*bitmap);
    TGIFSubImage& frame = *gif->Frames().Frame(0);
    size_t bytes = 0;
    for (auto _ : state) {
        // A fresh stream for each iteration makes Size() the length of one encoding; a stream kept
        // across the loop would add them up.
        TMemoryStream stream;
        frame.EncodePixels(stream);
        bytes = size_t(stream.Size());
    }
    state.counters["bytes"] = double(bytes);
    SetMegapixels(state, Megapixels(state));
}
BENCHMARK(BM_LzwEncode)->Apply(ScanSizes)->Unit(benchmark::kMillisecond);

void BM_LzwDecode(benchmark::State& state) {
    const int width = int(state.range(0)), height = int(state.range(1));
    const std::unique_ptr<TBitmap> bitmap = ConvertedBitmap(width, height);
    const std::unique_ptr<TGIFImage> gif = PackedGif(*bitmap);
    TMemoryStream encoded;
    gif->Frames().Frame(0)->EncodePixels(encoded);
    const std::vector<uint8_t> bytes = encoded.Bytes();
    // One byte per pixel, allocated once so that the timed loop holds no allocation of the output.
    std::vector<uint8_t> pixels(size_t(width) * height);
    for (auto _ : state) {
        // A new stream over the same bytes starts each pass at the first one. That byte is the
        // root code size and must be read off before the decoder takes the LZW data behind it.
        TBytesStream stream(bytes.data(), bytes.size());
        const int rootBits = stream.ReadByte();
        TLZWDecoder decoder(stream, rootBits, nullptr);
        decoder.DecodeFrame(pixels.data(), width, height, false);
        benchmark::DoNotOptimize(pixels.data());
    }
    SetMegapixels(state, Megapixels(state));
}
BENCHMARK(BM_LzwDecode)->Apply(ScanSizes)->Unit(benchmark::kMillisecond);

void BM_GifWrite(benchmark::State& state) {
    const std::unique_ptr<TBitmap> bitmap =
        ConvertedBitmap(int(state.range(0)), int(state.range(1)));
    const std::unique_ptr<TGIFImage> gif = PackedGif(*bitmap);
    size_t bytes = 0;
    for (auto _ : state) {
        TMemoryStream stream;
        // Unlike BM_LzwEncode, this writes the headers and the colour table too, so its byte count
        // covers the whole file.
        gif->SaveToStream(stream);
        bytes = size_t(stream.Size());
    }
    state.counters["bytes"] = double(bytes);
    SetMegapixels(state, Megapixels(state));
}
BENCHMARK(BM_GifWrite)->Apply(ScanSizes)->Unit(benchmark::kMillisecond);

void BM_GifRead(benchmark::State& state) {
    const std::unique_ptr<TBitmap> bitmap =
        ConvertedBitmap(int(state.range(0)), int(state.range(1)));
    TMemoryStream written;
    // The temporary image is gone after this statement; the written file stays in the stream and
    // serves every iteration.
    PackedGif(*bitmap)->SaveToStream(written);
    const std::vector<uint8_t> bytes = written.Bytes();
    for (auto _ : state) {
        TBytesStream stream(bytes.data(), bytes.size());
        TGIFImage gif;
        gif.LoadFromStream(stream);
        benchmark::DoNotOptimize(gif.Frames().Frame(0)->PixelData());
    }
    SetMegapixels(state, Megapixels(state));
}
BENCHMARK(BM_GifRead)->Apply(ScanSizes)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace clarovex::bench

BENCHMARK_MAIN();
