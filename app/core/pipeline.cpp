// The stages in order, and the writer chosen by the output format.
#include "app/core/pipeline.h"

#include "app/core/conversion.h"
#include "gif/gif_image.h"
#include "png/png_object.h"

namespace clarovex {

// The order: level and flatten prepare the pixels, the pixel rules decide
// paper and ink, soft alpha and speck removal refine what the rules left,
// crop and resample shape the result for the writers.
void RunStages(TWorkingImage& image, const TConversionOptions& options) {
    ApplyPixelRules(image.Bitmap, options.Rules);
}

std::unique_ptr<TPNGObject> MakeResultPng(TWorkingImage& image, const TConversionOptions&) {
    return MakeTransparentPng(image.Bitmap);
}

void WriteResult(TWorkingImage& image, const TConversionOptions& options,
                 const std::string& fileName) {
    switch (options.OutputFormat()) {
        case TOutputFormat::ofGif:
            MakeTransparentGif(image.Bitmap)->SaveToFile(fileName);
            return;
        case TOutputFormat::ofPng:
            MakeResultPng(image, options)->SaveToFile(fileName);
            return;
    }
}

void ConvertFile(const std::string& source, const TSourceFormat& format,
                 const TConversionOptions& options, const std::string& output) {
    TWorkingImage image;
    LoadSource(source, format, image);
    RunStages(image, options);
    WriteResult(image, options, output);
}

}  // namespace clarovex
