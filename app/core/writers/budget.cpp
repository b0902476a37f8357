#include "app/core/writers/budget.h"

#include <algorithm>
#include <cmath>

#include "app/core/core_texts.h"
#include "app/core/pipeline.h"
#include "app/core/stages/crop.h"
#include "app/core/stages/resample.h"
#include "app/core/writers/pdf.h"
#include "app/core/writers/png8.h"
#include "app/core/writers/vector_writers.h"
#include "gif/gif_image.h"
#include "platform/stream.h"
#include "png/png_object.h"

namespace clarovex {

namespace {

constexpr int FewerColors[] = {128, 64, 32, 16};
constexpr double ShrinkStep = 0.8;
// Below this many pixels on the longer side a mark is no longer worth shrinking.
constexpr int SmallestSide = 16;

}  // namespace

int EncodeResult(TWorkingImage& image, const TConversionOptions& options, const TEncoding& encoding,
                 TStream& stream, bool consume) {
    switch (encoding.Format) {
        case TOutputFormat::ofPng:
            MakeResultPng(image, options, consume)->SaveToStream(stream);
            return 0;
        case TOutputFormat::ofPng8: {
            std::unique_ptr<TPNGObject> indexed = MakeResultPng8(image, options, encoding.Colors);
            indexed->SaveToStream(stream);
            return indexed->ChunkList.Find<TChunkPLTE>()->EntryCount;
        }
        case TOutputFormat::ofGif:
            MakeResultGif(image, options, consume)->SaveToStream(stream);
            return 0;
        case TOutputFormat::ofPdf:
            if (options.Vector.Pdf) {
                WriteTraced(image, options, stream);
            } else {
                WritePdf(image, stream);
            }
            return 0;
        case TOutputFormat::ofSvg:
            WriteTraced(image, options, stream);
            return 0;
    }
    return 0;
}

std::vector<uint8_t> EncodeResult(TWorkingImage& image, const TConversionOptions& options,
                                  const TEncoding& encoding) {
    TMemoryStream stream;
    EncodeResult(image, options, encoding, stream);
    return stream.TakeBytes();
}

std::vector<uint8_t> EncodeWithinBudget(TWorkingImage& image, const TConversionOptions& options) {
    const uint64_t budget = options.MaxBytes;
    uint64_t smallest = UINT64_MAX;
    auto fits = [&](std::vector<uint8_t>& bytes) {
        smallest = std::min<uint64_t>(smallest, bytes.size());
        return bytes.size() <= budget;
    };
    auto fail = [&]() {
        // The value as given: 0.5 is no "MaxBytes=1".
        const std::string given =
            options.MaxBytesGiven.empty() ? std::to_string(budget) : options.MaxBytesGiven;
        return EConversionError(Format(texts::BudgetNotReached, given.c_str(),
                                       static_cast<unsigned long long>(smallest)));
    };

    const TOutputFormat format = options.OutputFormat();
    const bool png = format == TOutputFormat::ofPng || format == TOutputFormat::ofPng8;
    std::vector<TEncoding> ladder{{format, 256}};
    if (format == TOutputFormat::ofPng) ladder.push_back({TOutputFormat::ofPng8, 256});
    if (png) {
        for (int colors : FewerColors) ladder.push_back({TOutputFormat::ofPng8, colors});
    }

    // The smaller images, each resampled from the full one: the sizes of the
    // scales 0.8, 0.64, ... down to the smallest worth shrinking to.
    const int width = image.Bitmap.Width(), height = image.Bitmap.Height();
    std::vector<std::pair<int, int>> steps;
    for (double scale = ShrinkStep; std::max(width, height) * scale >= SmallestSide;
         scale *= ShrinkStep) {
        const int w = std::max(1, static_cast<int>(std::lround(width * scale)));
        const int h = std::max(1, static_cast<int>(std::lround(height * scale)));
        const std::pair<int, int> last =
            steps.empty() ? std::make_pair(width, height) : steps.back();
        if (std::make_pair(w, h) != last) steps.emplace_back(w, h);
    }
    auto shrunk = [&](size_t step, const TEncoding& e) {
        const auto [w, h] = steps[step];
        TWorkingImage smaller;
        smaller.CopyFrom(image);
        ResampleImage(smaller, w, h);
        // Outlines always carry a physical size: 300 dpi stands for none. The
        // physical size is kept, unless the density to write is given.
        const bool traced = options.Traced();
        const double dpiX = image.DpiX > 0 || !traced ? image.DpiX : AssumedDpi;
        const double dpiY = image.DpiY > 0 || !traced ? image.DpiY : AssumedDpi;
        smaller.DpiX = options.Dpi > 0 ? options.Dpi : dpiX * w / width;
        smaller.DpiY = options.Dpi > 0 ? options.Dpi : dpiY * h / height;
        return EncodeResult(smaller, options, e);
    };

    // Palette sizes at or above the colours in use give the same file again.
    int colorsInUse = 257;
    TEncoding last = ladder.front();
    uint64_t lastBytes = 0;
    for (const TEncoding& e : ladder) {
        if (e.Format == TOutputFormat::ofPng8 && e.Colors >= colorsInUse) continue;
        last = e;
        TMemoryStream stream;
        const int entries = EncodeResult(image, options, e, stream);
        if (e.Format == TOutputFormat::ofPng8) colorsInUse = std::min(colorsInUse, entries);
        std::vector<uint8_t> bytes = stream.TakeBytes();
        lastBytes = bytes.size();
        if (fits(bytes)) return bytes;
        // A budget that even the smallest image in the smallest encoding
        // misses is never met: it fails at once, without the steps between.
        if (&e == &ladder.front()) {
            if (steps.empty()) continue;
            bool reachable = true;
            try {
                std::vector<uint8_t> floor = shrunk(steps.size() - 1, ladder.back());
                reachable = fits(floor);
            } catch (const EConvertError&) {
                // A writer that refuses so small an image (a PDF page under
                // its least size) tells nothing of the steps before.
            }
            if (!reachable) throw fail();
        }
    }
    if (steps.empty()) throw fail();

    // The bytes per pixel of the last encoding tell which step comes near
    // the budget; the search starts a step before it and moves to the first
    // step that fits, as going through every step would.
    const double area = static_cast<double>(width) * height;
    size_t at = 0;
    while (at + 1 < steps.size() &&
           static_cast<double>(lastBytes) * steps[at].first * steps[at].second / area >
               static_cast<double>(budget))
        ++at;
    at = at > 0 ? at - 1 : 0;
    std::vector<uint8_t> bytes = shrunk(at, last);
    if (fits(bytes)) {
        while (at > 0) {
            std::vector<uint8_t> larger = shrunk(at - 1, last);
            if (!fits(larger)) break;
            bytes = std::move(larger);
            --at;
        }
        return bytes;
    }
    for (++at; at < steps.size(); ++at) {
        bytes = shrunk(at, last);
        if (fits(bytes)) return bytes;
    }
    throw fail();
}

}  // namespace clarovex
