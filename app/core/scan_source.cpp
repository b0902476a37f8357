/*
 * Fills the working image from a scan, then runs the shared stages and writer over it; the image
 * must be filled before ConvertScan is called.
 */
#include "app/core/scan_source.h"

#include <utility>

namespace clarovex {

bool ScanSource(TScanner& scanner, const TConversionOptions& options, TWorkingImage& image,
                const std::atomic<bool>* cancel) {
    TBitmap scanned;
    if (!scanner.Scan(scanned, cancel)) return false;
    ScannedSource(scanned, scanner.Resolution(), options, image);
    return true;
}

void ScannedSource(TBitmap& scanned, double resolution, const TConversionOptions& options,
                   TWorkingImage& image) {
    if (options.Dpi > 0) resolution = options.Dpi;
    image.Bitmap.TakeContents(scanned);
    // Coverage left from an earlier picture would not match the new bitmap.
    image.Alpha.clear();
    image.DpiX = image.DpiY = resolution > 0 ? resolution : 0;
}

void ConvertScan(TWorkingImage& image, const TConversionOptions& options, const std::string& output,
                 std::vector<std::string>* warnings) {
    RunStages(image, options);
    WriteResult(image, options, output);
    // Taken after the write, which can add warnings too; the caller's list is replaced, not
    // appended to.
    if (warnings) *warnings = std::move(image.Warnings);
}

}  // namespace clarovex
