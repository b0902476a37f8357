// The conversion pipeline: one source loaded into a working image, the
// stages run over it in order, the result written in the chosen format.
// Batch mode, the command line and the window all convert through it, and
// include this header alone: it brings the options value, the source table,
// the working image and the stages and writers a caller may run one by one
// (each declared in its own header under stages/ and writers/).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/file_names.h"
#include "app/core/options.h"
#include "app/core/source_formats.h"
#include "app/core/stages/crop.h"
#include "app/core/stages/empty_result.h"
#include "app/core/stages/flatten.h"
#include "app/core/stages/hsv.h"
#include "app/core/stages/ink_groups.h"
#include "app/core/stages/level.h"
#include "app/core/stages/local_paper.h"
#include "app/core/stages/orient.h"
#include "app/core/stages/pixel_rules.h"
#include "app/core/stages/resample.h"
#include "app/core/stages/soft_alpha.h"
#include "app/core/working_image.h"
#include "app/core/writers/budget.h"
#include "app/core/writers/gif.h"
#include "app/core/writers/pdf.h"
#include "app/core/writers/png.h"
#include "app/core/writers/png8.h"
#include "app/core/writers/soft.h"
#include "app/core/writers/vector_writers.h"
#include "platform/bitmap.h"
#include "platform/exceptions.h"
#include "platform/picture.h"

namespace clarovex {

class TPNGObject;
class TGIFImage;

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
// The same, also giving the page as a viewer shows it (as LoadSource does).
void LoadSourcePage(const std::string& path, const TSourceFormat& format,
                    const TConversionOptions& options, int page, TWorkingImage& image,
                    TPicture& shown);
// The number of pages of the source: a TIFF's directories, a PDF's pages, 1
// for the others.
int SourcePageCount(const std::string& path, const TSourceFormat& format);
// The output of page `page` (from 1) of a source of several pages: the
// source's name in the output's file name gains "-<page>" (scan_TR.PNG ->
// scan-2_TR.PNG).
std::string PageOutputName(const std::string& source, const std::string& output, int page);

// The threads the passes over one image's rows may use: 0 (the default) one
// per processor, at most 8; 1 runs them in the calling thread. For a caller
// that converts several images at once.
void SetStageThreads(int threads);

// The stages after loading, in order, in place.
void RunStages(TWorkingImage& image, const TConversionOptions& options);

// The result as a PNG object, as written and as the window shows it.
// `consume` lets the PNG take the working bitmap's pixels instead of a copy,
// for a caller that does not use the bitmap afterwards.
std::unique_ptr<TPNGObject> MakeResultPng(TWorkingImage& image, const TConversionOptions& options,
                                          bool consume = false);
// The result as a GIF: hard edges as they are; coverage keyed at one half or
// composed over the matte. `consume` keys the working bitmap itself instead
// of a copy, for a caller that does not use the image afterwards.
std::unique_ptr<TGIFImage> MakeResultGif(TWorkingImage& image, const TConversionOptions& options,
                                         bool consume = false);

// Writes the result in the options' format. The file is replaced only once
// the new one is complete.
void WriteResult(TWorkingImage& image, const TConversionOptions& options,
                 const std::string& fileName);

// Runs `conversion` and turns what it raises into the text a file's result
// shows: nothing when it succeeds; else an Exception's Message, the
// out-of-memory text for std::bad_alloc, what() of any other
// std::exception, and the general failure text in place of an empty one.
std::optional<std::string> ConversionFailure(const std::function<void()>& conversion);

// Load, stages and write: the whole conversion of one file. `warnings`, when
// given, receives the image's warnings; `written`, the files written;
// `empty`, the message of an empty result (TWorkingImage::Empty), or nothing.
// A source of several pages writes each page the options' Pages select
// (every one by default) to its PageOutputName; a source of one page, and
// one page alone, to `output`.
void ConvertFile(const std::string& source, const TSourceFormat& format,
                 const TConversionOptions& options, const std::string& output,
                 std::vector<std::string>* warnings = nullptr,
                 std::vector<std::string>* written = nullptr, std::string* empty = nullptr);

}  // namespace clarovex
