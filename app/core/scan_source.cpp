#include "app/core/scan_source.h"

#include <utility>

namespace clarovex {

bool ScanSource(TScanner& scanner, const TConversionOptions& options, TWorkingImage& image,
                const std::atomic<bool>* cancel) {
    TBitmap scanned;
    if (!scanner.Scan(scanned, cancel)) return false;
    const double resolution = options.Dpi > 0 ? options.Dpi : scanner.Resolution();
    image.Bitmap.TakeContents(scanned);
    image.Alpha.clear();
    image.DpiX = image.DpiY = resolution > 0 ? resolution : 0;
    return true;
}

void ConvertScan(TWorkingImage& image, const TConversionOptions& options, const std::string& output,
                 std::vector<std::string>* warnings) {
    RunStages(image, options);
    WriteResult(image, options, output);
    if (warnings) *warnings = std::move(image.Warnings);
}

}  // namespace clarovex
