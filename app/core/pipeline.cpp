// The stages in order, and the writer chosen by the output format.
#include "app/core/pipeline.h"

#include "app/core/conversion.h"
#include "app/core/core_texts.h"
#include "app/core/density.h"
#include "app/core/output_budget.h"
#include "app/core/output_pdf.h"
#include "app/core/output_png8.h"
#include "app/core/stage_crop.h"
#include "app/core/stage_resample.h"
#include "gif/gif_image.h"
#include "platform/stream.h"
#include "png/png_object.h"

namespace clarovex {

// The order: level and flatten prepare the pixels, the pixel rules decide
// paper and ink, soft alpha and speck removal refine what the rules left,
// crop and resample shape the result for the writers. Crop runs after
// speck removal, so that specks do not stretch the box.
void RunStages(TWorkingImage& image, const TConversionOptions& options) {
    ApplyPixelRules(image.Bitmap, options.Rules);
    if (options.Crop) CropToMark(image, options);
    if (AsksForSize(options)) ResampleToTarget(image, options);
}

std::unique_ptr<TPNGObject> MakeResultPng(TWorkingImage& image, const TConversionOptions& options) {
    std::unique_ptr<TPNGObject> png = MakeTransparentPng(image.Bitmap);
    AddDensityChunk(*png, image, options);
    return png;
}

void WriteResult(TWorkingImage& image, const TConversionOptions& options,
                 const std::string& fileName) {
    const TOutputFormat format = options.OutputFormat();
    if (format == TOutputFormat::ofGif && options.WritesDensity())
        NoteWarning(image, texts::GifHasNoDensity);
    if (options.MaxBytes > 0) {
        const std::vector<uint8_t> bytes = EncodeWithinBudget(image, options);
        SaveFileSafely(fileName,
                       [&](TStream& stream) { stream.WriteBuffer(bytes.data(), bytes.size()); });
        return;
    }
    switch (format) {
        case TOutputFormat::ofGif:
            MakeTransparentGif(image.Bitmap)->SaveToFile(fileName);
            return;
        case TOutputFormat::ofPng:
            MakeResultPng(image, options)->SaveToFile(fileName);
            return;
        case TOutputFormat::ofPng8:
            MakeResultPng8(image, options)->SaveToFile(fileName);
            return;
        case TOutputFormat::ofPdf:
            SaveFileSafely(fileName, [&](TStream& stream) { WritePdf(image, stream); });
            return;
    }
}

void ConvertFile(const std::string& source, const TSourceFormat& format,
                 const TConversionOptions& options, const std::string& output,
                 std::vector<std::string>* warnings) {
    TWorkingImage image;
    LoadSource(source, format, options, image);
    RunStages(image, options);
    WriteResult(image, options, output);
    if (warnings) *warnings = std::move(image.Warnings);
}

}  // namespace clarovex
