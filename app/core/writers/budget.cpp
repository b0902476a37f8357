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
            MakeResultPng(image, options)->SaveToStream(stream);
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

    const TOutputFormat format = options.OutputFormat();
    const bool png = format == TOutputFormat::ofPng || format == TOutputFormat::ofPng8;
    std::vector<TEncoding> ladder{{format, 256}};
    if (format == TOutputFormat::ofPng) ladder.push_back({TOutputFormat::ofPng8, 256});
    if (png) {
        for (int colors : FewerColors) ladder.push_back({TOutputFormat::ofPng8, colors});
    }
    // Palette sizes at or above the colours in use give the same file again.
    int colorsInUse = 257;
    TEncoding last = ladder.front();
    for (const TEncoding& e : ladder) {
        if (e.Format == TOutputFormat::ofPng8 && e.Colors >= colorsInUse) continue;
        last = e;
        TMemoryStream stream;
        const int entries = EncodeResult(image, options, e, stream);
        if (e.Format == TOutputFormat::ofPng8) colorsInUse = std::min(colorsInUse, entries);
        std::vector<uint8_t> bytes = stream.TakeBytes();
        if (fits(bytes)) return bytes;
    }

    // Smaller images, each resampled from the full one.
    const int width = image.Bitmap.Width(), height = image.Bitmap.Height();
    int previousWidth = width, previousHeight = height;
    for (double scale = ShrinkStep; std::max(width, height) * scale >= SmallestSide;
         scale *= ShrinkStep) {
        const int w = std::max(1, static_cast<int>(std::lround(width * scale)));
        const int h = std::max(1, static_cast<int>(std::lround(height * scale)));
        if (w == previousWidth && h == previousHeight) continue;
        previousWidth = w, previousHeight = h;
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
        std::vector<uint8_t> bytes = EncodeResult(smaller, options, last);
        if (fits(bytes)) return bytes;
    }
    throw EConversionError(Format(texts::BudgetNotReached, static_cast<unsigned long long>(budget),
                                  static_cast<unsigned long long>(smallest)));
}

}  // namespace clarovex
