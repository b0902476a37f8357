// The stages in order, and the writer chosen by the output format.
#include "app/core/pipeline.h"

#include <exception>
#include <filesystem>
#include <new>
#include <optional>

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

namespace fs = std::filesystem;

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

// A size in square millimetres on a source without a resolution is counted
// at 300 dpi, which on a screen-sized image may take letters for specks.
void NoteAssumedSpeckDensity(TWorkingImage& image, const TCleanOptions& clean) {
    if (image.DpiX > 0 && image.DpiY > 0) return;
    const std::pair<const char*, const TSpeckSize*> sizes[] = {{"Specks", &clean.Specks},
                                                               {"Holes", &clean.Holes}};
    for (const auto& [key, size] : sizes) {
        if (size->Off() || !size->SquareMillimetres) continue;
        NoteWarning(image, Format(texts::SpeckSizeAssumesDpi, key, size->Value,
                                  static_cast<long long>(size->Pixels(0, 0))));
    }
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
    PixelRules rules = options.Rules;
    if (clean.KeepGreys) rules.GreyToWhite = false;
    const int64_t specks = clean.Specks.Pixels(image.DpiX, image.DpiY);
    const int64_t holes = clean.Holes.Pixels(image.DpiX, image.DpiY);
    TSourceInk sourceInk;
    std::optional<uint64_t> resultInk;
    const bool plainPass = DescribedKeying(clean) && !clean.Flatten && !clean.LocalPaper;
    if (plainPass && specks <= 0 && holes <= 0) {
        // The result is the pass's pixels: the inks are counted in its sweep.
        const TInkCounts counts = ApplyPixelRulesCountingInk(image.Bitmap, rules);
        sourceInk = counts.Source;
        resultInk = counts.Result;
    } else if (plainPass) {
        sourceInk = CountSourceInk(image.Bitmap);
        ApplyPixelRules(image.Bitmap, rules);
    } else {
        sourceInk = CountSourceInk(image.Bitmap);
        image.Bitmap.SetPixelFormat(pf24bit);
        if (clean.LocalPaper) {
            DivideLocalPaper(image.Bitmap);
        } else if (clean.Flatten) {
            FlattenBackground(image.Bitmap);
        }
        const TKeyLevels levels = ResolveLevels(image.Bitmap, options, &image.Warnings);
        if (clean.Edges == TEdges::edSoft) {
            ApplySoftAlpha(image, rules, levels);
        } else {
            ApplyPixelRules(image.Bitmap, rules, ChannelLevels(levels));
        }
    }
    NoteAssumedSpeckDensity(image, clean);
    if (specks > 0 || holes > 0) {
        image.Bitmap.SetPixelFormat(pf24bit);
        CleanInkGroups(image, specks, holes);
    }
    NoteEmptyResult(image, sourceInk, options, resultInk);
    if (image.Empty && clean.EmptyFails)
        throw EConversionError(Format(texts::EmptyFails, image.EmptyCause.c_str()));
    if (options.CropRect) CutToRect(image, *options.CropRect);
    if (options.Crop) CropToMark(image, options);
    if (AsksForSize(options)) ResampleToTarget(image, options);
}

std::unique_ptr<TPNGObject> MakeResultPng(TWorkingImage& image, const TConversionOptions& options,
                                          bool consume) {
    std::unique_ptr<TPNGObject> png = image.HasAlpha() ? MakeRgbaPng(image)
                                      : consume        ? MakeTransparentPng(std::move(image.Bitmap))
                                                       : MakeTransparentPng(image.Bitmap);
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

std::string PageOutputName(const std::string& source, const std::string& output, int page) {
    const std::string stem = fs::path(source).stem().string();
    const fs::path out(output);
    std::string name = out.filename().string();
    // Outputs are named from the source's stem; a name that is not keeps the
    // page before its extension.
    const size_t at = name.rfind(stem, 0) == 0 ? stem.size() : name.rfind('.');
    name.insert(at == std::string::npos ? name.size() : at, "-" + std::to_string(page));
    return (out.parent_path() / name).string();
}

void ConvertFile(const std::string& source, const TSourceFormat& format,
                 const TConversionOptions& options, const std::string& output,
                 std::vector<std::string>* warnings, std::vector<std::string>* written,
                 std::string* empty) {
    const int pages = SourcePageCount(source, format);
    std::vector<int> chosen;
    for (int page = 1; page <= pages; ++page) {
        bool selected = options.Pages.empty();
        for (const auto& [first, last] : options.Pages) selected |= page >= first && page <= last;
        if (selected) chosen.push_back(page);
    }
    if (chosen.empty()) throw EConversionError(Format(texts::NoPageSelected, pages));
    if (warnings) warnings->clear();
    if (written) written->clear();
    if (empty) empty->clear();
    for (const int page : chosen) {
        TWorkingImage image;
        LoadSourcePage(source, format, options, page - 1, image);
        RunStages(image, options);
        const std::string name = pages == 1 ? output : PageOutputName(source, output, page);
        Write(image, options, name, true);
        if (written) written->push_back(name);
        if (warnings) {
            for (std::string& w : image.Warnings) {
                if (pages > 1) w = Format(texts::PageWarning, page, w.c_str());
                warnings->push_back(std::move(w));
            }
        }
        if (empty && image.Empty) {
            const std::string message = EmptyResultMessage(image);
            *empty = pages > 1 ? Format(texts::PageWarning, page, message.c_str()) : message;
        }
    }
}

}  // namespace clarovex
