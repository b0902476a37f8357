/*
 * Encodes a result in memory and, for a byte limit, searches for an encoding that fits.
 * EncodeWithinBudget first tries the image at full size, for PNG with ever smaller palettes, then
 * shrinks it step by step using the last encoding tried. The first result that fits is returned,
 * so size is given up only after colours. When nothing fits, it throws with the smallest size
 * reached.
 */
#include "app/core/output_budget.h"

#include <algorithm>
#include <cmath>

#include "app/core/conversion.h"
#include "app/core/core_texts.h"
#include "app/core/output_pdf.h"
#include "app/core/output_png8.h"
#include "app/core/pipeline.h"
#include "app/core/stage_resample.h"
#include "gif/gif_image.h"
#include "platform/stream.h"
#include "png/png_object.h"

namespace clarovex {

namespace {

constexpr int FewerColors[] = {128, 64, 32, 16};
constexpr double ShrinkStep = 0.8;
// Below this many pixels on the longer side a mark is no longer worth shrinking.
constexpr int SmallestSide = 16;

// One way of encoding the result.
struct TEncoding {
    TOutputFormat Format;
    int Colors;
};

void CopyImage(const TWorkingImage& image, TWorkingImage& copy) {
    copy.Bitmap.Assign(&image.Bitmap);
    copy.Alpha = image.Alpha;
    copy.DpiX = image.DpiX;
    copy.DpiY = image.DpiY;
}

}  // namespace

std::vector<uint8_t> EncodeResult(TWorkingImage& image, const TConversionOptions& options,
                                  TOutputFormat format, int maxColors) {
    TMemoryStream stream;
    switch (format) {
        case TOutputFormat::ofPng:
            MakeResultPng(image, options)->SaveToStream(stream);
            break;
        case TOutputFormat::ofPng8:
            MakeResultPng8(image, options, maxColors)->SaveToStream(stream);
            break;
        case TOutputFormat::ofGif:
            MakeResultGif(image, options)->SaveToStream(stream);
            break;
        case TOutputFormat::ofPdf:
            WritePdf(image, stream);
            break;
    }
    return stream.TakeBytes();
}

std::vector<uint8_t> EncodeWithinBudget(TWorkingImage& image, const TConversionOptions& options) {
    // The limit is inclusive, and 0 is not treated as unlimited here, so a caller needs to pass a
    // positive MaxBytes.
    const uint64_t budget = options.MaxBytes;
    uint64_t smallest = UINT64_MAX;
    auto fits = [&](std::vector<uint8_t>& bytes) {
        smallest = std::min<uint64_t>(smallest, bytes.size());
        return bytes.size() <= budget;
    };

    const TOutputFormat format = options.OutputFormat();
    const bool png = format == TOutputFormat::ofPng || format == TOutputFormat::ofPng8;
    // For ofPng the order is RGB PNG, then indexed with 256, 128, 64, 32 and 16 colours; ofPng8
    // starts at the indexed 256. GIF and PDF have this one entry and go straight on to shrinking.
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
        std::vector<uint8_t> bytes;
        if (e.Format == TOutputFormat::ofPng8) {
            // Built here instead of through EncodeResult because the palette's entry count is
            // needed before the object is gone.
            std::unique_ptr<TPNGObject> indexed = MakeResultPng8(image, options, e.Colors);
            colorsInUse = std::min(colorsInUse, indexed->ChunkList.Find<TChunkPLTE>()->EntryCount);
            TMemoryStream stream;
            indexed->SaveToStream(stream);
            bytes = stream.TakeBytes();
        } else {
            bytes = EncodeResult(image, options, e.Format, e.Colors);
        }
        if (fits(bytes)) return bytes;
    }

    // Smaller images, each resampled from the full one.
    const int width = image.Bitmap.Width(), height = image.Bitmap.Height();
    int previousWidth = width, previousHeight = height;
    // The scale applies to the full size, so rounding does not build up: a longer side of 100
    // gives 80, 64, 51, 41, 33, 26, 21 and 17, then stops because 13.4 is below 16.
    for (double scale = ShrinkStep; std::max(width, height) * scale >= SmallestSide;
         scale *= ShrinkStep) {
        // A very thin mark keeps at least one pixel across.
        const int w = std::max(1, static_cast<int>(std::lround(width * scale)));
        const int h = std::max(1, static_cast<int>(std::lround(height * scale)));
        if (w == previousWidth && h == previousHeight) continue;
        previousWidth = w, previousHeight = h;
        TWorkingImage smaller;
        CopyImage(image, smaller);
        ResampleImage(smaller, w, h);
        // The physical size kept, unless the density to write is given.
        smaller.DpiX = options.Dpi > 0 ? options.Dpi : image.DpiX * w / width;
        smaller.DpiY = options.Dpi > 0 ? options.Dpi : image.DpiY * h / height;
        std::vector<uint8_t> bytes = EncodeResult(smaller, options, last.Format, last.Colors);
        if (fits(bytes)) return bytes;
    }
    throw EConversionError(Format(texts::BudgetNotReached, static_cast<unsigned long long>(budget),
                                  static_cast<unsigned long long>(smallest)));
}

}  // namespace clarovex
