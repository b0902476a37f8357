// Scans as sources: the scanner's image becomes the working image as if it
// had been loaded from a file, and goes through the same stages and writer.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "app/core/options.h"
#include "app/core/pipeline.h"
#include "platform/scanner.h"

namespace clarovex {

// The window's scanning process, a mode of the program (app/cli/scan_child.h):
// the option that starts it, and its status for an empty document feeder.
inline constexpr char ScanProcessOption[] = "--scan-raw";
inline constexpr int ScanProcessFeederEmpty = 3;

// Load stage of a scan: one image from the scanner into the working bitmap,
// with the scanner's resolution as its density (DPI wins, as for files).
// Returns false when the document feeder is empty. Raises EScanError.
bool ScanSource(TScanner& scanner, const TConversionOptions& options, TWorkingImage& image,
                const std::atomic<bool>* cancel = nullptr);

// The same stage over a picture scanned elsewhere (the window's scanning
// process) at the device's `resolution` (0 when it did not say).
void ScannedSource(TBitmap& scanned, double resolution, const TConversionOptions& options,
                   TWorkingImage& image);

// The stages and the writer over a scanned image, as ConvertFile runs them
// over a loaded one. `warnings`, when given, receives the image's warnings.
void ConvertScan(TWorkingImage& image, const TConversionOptions& options, const std::string& output,
                 std::vector<std::string>* warnings = nullptr);

}  // namespace clarovex
