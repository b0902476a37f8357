// The stages in order, and the writer chosen by the output format.
#include "app/core/pipeline.h"

#include <exception>
#include <new>

#include "app/core/core_texts.h"
#include "app/core/density.h"
#include "app/core/stages/crop.h"
#include "app/core/stages/resample.h"
#include "app/core/writers/budget.h"
#include "app/core/writers/vector_writers.h"
#include "gif/gif_image.h"
#include "platform/stream.h"
#include "png/png_object.h"

namespace clarovex {

namespace {

// Writes the result; `consume` lets a GIF of soft edges be keyed in the
// working bitmap itself instead of a copy, when the image is not used after.
void Write(TWorkingImage& image, const TConversionOptions& options, const std::string& fileName,
           bool consume) {
    const TOutputFormat format = options.OutputFormat();
    if (format == TOutputFormat::ofGif && options.WritesDensity())
        NoteWarning(image, texts::GifHasNoDensity);
    if (options.MaxBytes > 0) {
        const std::vector<uint8_t> bytes = EncodeWithinBudget(image, options);
        SaveFileSafely(fileName,
                       [&](TStream& stream) { stream.WriteBuffer(bytes.data(), bytes.size()); });
        return;
    }
    SaveFileSafely(fileName,
                   [&](TStream& stream) { EncodeResult(image, options, format, stream, consume); });
}

// The pixel rules alone: white paper, RGBLevel as given, hard edges.
bool DescribedKeying(const TCleanOptions& clean) {
    return clean.Edges == TEdges::edHard && !clean.AutoLevel && clean.Paper &&
           (*clean.Paper & 0xFFFFFF) == clWhite;
}

}  // namespace

// The order: flatten evens the light, the level stage finds paper and ink on
// the evened pixels, the pixel rules (or soft alpha) decide paper and ink,
// speck removal cleans what they left, the kept rectangle and the crop
// to the mark (after speck removal, so that
// specks do not stretch the box) and resample shape the result for the
// writers.
void RunStages(TWorkingImage& image, const TConversionOptions& options) {
    const TCleanOptions& clean = options.Clean;
    if (DescribedKeying(clean) && !clean.Flatten) {
        ApplyPixelRules(image.Bitmap, options.Rules);
    } else {
        image.Bitmap.SetPixelFormat(pf24bit);
        if (clean.Flatten) FlattenBackground(image.Bitmap);
        const TKeyLevels levels = ResolveLevels(image.Bitmap, options);
        if (clean.Edges == TEdges::edSoft) {
            ApplySoftAlpha(image, options.Rules, levels);
        } else {
            ApplyPixelRules(image.Bitmap, options.Rules, ChannelLevels(levels));
        }
    }
    const int64_t specks = clean.Specks.Pixels(image.DpiX, image.DpiY);
    const int64_t holes = clean.Holes.Pixels(image.DpiX, image.DpiY);
    if (specks > 0 || holes > 0) {
        image.Bitmap.SetPixelFormat(pf24bit);
        CleanInkGroups(image, specks, holes);
    }
    if (options.CropRect) CutToRect(image, *options.CropRect);
    if (options.Crop) CropToMark(image, options);
    if (AsksForSize(options)) ResampleToTarget(image, options);
}

std::unique_ptr<TPNGObject> MakeResultPng(TWorkingImage& image, const TConversionOptions& options) {
    std::unique_ptr<TPNGObject> png =
        image.HasAlpha() ? MakeRgbaPng(image) : MakeTransparentPng(image.Bitmap);
    AddDensityChunk(*png, image, options);
    return png;
}

std::unique_ptr<TGIFImage> MakeResultGif(TWorkingImage& image, const TConversionOptions& options,
                                         bool consume) {
    if (!image.HasAlpha()) return MakeTransparentGif(image.Bitmap);
    TBitmap copy;
    TBitmap& keyed = consume ? image.Bitmap : copy;
    SoftEdgesForGif(image, options.Clean.Matte, keyed);
    return MakeTransparentGif(keyed);
}

void WriteResult(TWorkingImage& image, const TConversionOptions& options,
                 const std::string& fileName) {
    Write(image, options, fileName, false);
}

std::optional<std::string> ConversionFailure(const std::function<void()>& conversion) {
    std::string message;
    try {
        conversion();
        return std::nullopt;
    } catch (const Exception& e) {
        message = e.Message;
    } catch (const std::bad_alloc&) {
        message = texts::OutOfMemory;
    } catch (const std::exception& e) {
        message = e.what();
    }
    if (message.empty()) message = texts::ConversionFailed;
    return message;
}

void ConvertFile(const std::string& source, const TSourceFormat& format,
                 const TConversionOptions& options, const std::string& output,
                 std::vector<std::string>* warnings) {
    TWorkingImage image;
    LoadSource(source, format, options, image);
    RunStages(image, options);
    Write(image, options, output, true);
    if (warnings) *warnings = std::move(image.Warnings);
}

}  // namespace clarovex
