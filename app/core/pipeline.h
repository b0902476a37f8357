// The conversion pipeline: one source loaded into a working image, the
// stages run over it in order, the result written in the chosen format.
// Batch mode, the command line and the window all convert through it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/core/options.h"
#include "app/core/source_formats.h"
#include "platform/bitmap.h"
#include "platform/exceptions.h"
#include "platform/picture.h"

namespace clarovex {

class TPNGObject;
class TGIFImage;

// What the stages work on.
struct TWorkingImage {
    // 24-bit, blue-green-red rows: the working bitmap of the pixel rules.
    TBitmap Bitmap;
    // Ink coverage of each pixel, 0 (paper, transparent) to 255 (solid ink),
    // top-down rows of Width() bytes, once a stage has estimated it; the
    // bitmap then holds the ink's own colour where it is above 0, white
    // where it is 0. Empty while edges are hard: white pixels are the
    // transparent ones.
    std::vector<uint8_t> Alpha;
    // Resolution of the source in dots per inch; 0 when it has none.
    double DpiX = 0;
    double DpiY = 0;
    // Problems the conversion went past (damaged EXIF, a density a format
    // cannot carry), for verbose output.
    std::vector<std::string> Warnings;

    bool HasAlpha() const { return !Alpha.empty(); }
};

// A conversion that cannot give a result (a page with no mark left, a
// budget that cannot be met).
CLAROVEX_EXCEPTION(EConversionError, Exception);

// Load stage: decodes the file through the format's loader into the working
// bitmap, which ends 24-bit, with the source's density. The image is left
// alone when decoding fails.
void LoadSource(const std::string& path, const TSourceFormat& format, TWorkingImage& image);
// The same, then the options' orientation (JPEG EXIF) and density.
void LoadSource(const std::string& path, const TSourceFormat& format,
                const TConversionOptions& options, TWorkingImage& image);
// The same, also giving the source as a viewer shows it, from the one
// decoding: a PNG source as decoded (with its transparency, which the
// working bitmap has drawn onto white), any other as a copy of the working
// bitmap (turned upright when the options ask for it).
void LoadSource(const std::string& path, const TSourceFormat& format,
                const TConversionOptions& options, TWorkingImage& image, TPicture& shown);

// The same for page `page` (from 0) of a source of several pages (TIFF, PDF).
void LoadSourcePage(const std::string& path, const TSourceFormat& format,
                    const TConversionOptions& options, int page, TWorkingImage& image);
// The number of pages of the source: a TIFF's directories, a PDF's pages, 1
// for the others.
int SourcePageCount(const std::string& path, const TSourceFormat& format);
// The output of page `page` (from 1) of a source of several pages: the
// source's name in the output's file name gains "-<page>" (scan_TR.PNG ->
// scan-2_TR.PNG).
std::string PageOutputName(const std::string& source, const std::string& output, int page);

// The stages after loading, in order, in place.
void RunStages(TWorkingImage& image, const TConversionOptions& options);

// The result as a PNG object, as written and as the window shows it.
std::unique_ptr<TPNGObject> MakeResultPng(TWorkingImage& image, const TConversionOptions& options);
// The result as a GIF: hard edges as they are; coverage keyed at one half or
// composed over the matte. `consume` keys the working bitmap itself instead
// of a copy, for a caller that does not use the image afterwards.
std::unique_ptr<TGIFImage> MakeResultGif(TWorkingImage& image, const TConversionOptions& options,
                                         bool consume = false);

// Writes the result in the options' format. The file is replaced only once
// the new one is complete.
void WriteResult(TWorkingImage& image, const TConversionOptions& options,
                 const std::string& fileName);

// Load, stages and write: the whole conversion of one file. `warnings`, when
// given, receives the image's warnings; `written`, the files written. A
// source of several pages writes each page the options' Pages select
// (every one by default) to its PageOutputName; a source of one page, and
// one page alone, to `output`.
void ConvertFile(const std::string& source, const TSourceFormat& format,
                 const TConversionOptions& options, const std::string& output,
                 std::vector<std::string>* warnings = nullptr,
                 std::vector<std::string>* written = nullptr);

}  // namespace clarovex
