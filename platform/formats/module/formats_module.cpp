// The formats module's entry points: the readers called with the file's
// bytes, their pictures and what they state copied into plain C results, and
// every exception turned into a status and its text.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/bitmap.h"
#include "platform/exceptions.h"
#include "platform/format_module.h"
#include "platform/heif.h"
#include "platform/pdf.h"
#include "platform/tiff.h"
#include "platform/webp.h"

namespace clarovex {

namespace {

// Carries the readers' results over a C interface. Each entry point runs its work inside Guarded,
// which sets the status and, on failure, the error text; ReadPage picks the reader by format and
// hands its picture and extras to the Store functions. The copies are made with malloc or calloc
// because ClarovexFreeFormatResult gives them back with free. The caller passes a zeroed result,
// since fields a format doesn't supply are left alone, and frees it after a failure too, as it may
// be partly filled.
char* CopyText(const std::string& text) {
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (copy != nullptr) std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

// Error stays null when there is no memory for the copy, so the status is what tells a failure.
int Fail(ClarovexFormatResult* result, int status, const char* message) {
    result->Status = status;
    result->Error = CopyText(message);
    return status;
}

// Runs a reader, its exceptions turned into the result's status.
template <typename Read>
int Guarded(ClarovexFormatResult* result, Read read) {
    // Handlers are tried in order: std::bad_alloc must stand before std::exception, its base, or
    // it would be reported as ClarovexOtherError.
    try {
        read();
        result->Status = ClarovexOk;
        return ClarovexOk;
    } catch (const EInvalidGraphic& e) {
        return Fail(result, ClarovexInvalidGraphic, e.what());
    } catch (const EOutOfMemory& e) {
        return Fail(result, ClarovexOutOfMemory, e.what());
    } catch (const EOutOfResources& e) {
        return Fail(result, ClarovexOutOfResources, e.what());
    } catch (const EInvalidGraphicOperation& e) {
        return Fail(result, ClarovexInvalidOperation, e.what());
    } catch (const std::bad_alloc&) {
        return Fail(result, ClarovexNoMemory, "");
    } catch (const std::exception& e) {
        return Fail(result, ClarovexOtherError, e.what());
    } catch (...) {
        return Fail(result, ClarovexOtherError, "unknown error");
    }
}

// The bitmap's own block is handed over: no copy of the picture is made.
void StorePicture(TBitmap& bitmap, ClarovexFormatResult* result) {
    // The sizes are read while the bitmap still holds its store. Rows later goes to free, so the
    // block released must be one that free accepts.
    result->Width = bitmap.Width();
    result->Height = bitmap.Height();
    TPixelStore store = bitmap.ReleaseStore();
    result->Stride = store.Stride();
    result->Rows = store.ReleaseBlock();
}

void StoreBytes(const std::vector<uint8_t>& bytes, ClarovexFormatResult* result) {
    // No bytes leave Exif null and ExifSize 0, with no allocation of size zero.
    if (bytes.empty()) return;
    result->Exif = static_cast<uint8_t*>(std::malloc(bytes.size()));
    if (result->Exif == nullptr) throw std::bad_alloc();
    std::memcpy(result->Exif, bytes.data(), bytes.size());
    result->ExifSize = bytes.size();
}

void StoreWarnings(const std::vector<std::string>& warnings, ClarovexFormatResult* result) {
    if (warnings.empty()) return;
    result->Warnings = static_cast<char**>(std::calloc(warnings.size(), sizeof(char*)));
    if (result->Warnings == nullptr) throw std::bad_alloc();
    for (const std::string& warning : warnings) {
        char* copy = CopyText(warning);
        if (copy == nullptr) throw std::bad_alloc();
        // The count grows only once a copy is in place. If the third of five copies fails,
        // WarningCount is 2 and the freeing visits just those two.
        result->Warnings[result->WarningCount++] = copy;
    }
}

// Only TIFF and PDF use the page, and only PDF the seconds. The picture is stored last, after the
// extras, whose copying can throw.
void ReadPage(int format, const uint8_t* data, size_t size, int page, double seconds,
              ClarovexFormatResult* result) {
    TBitmap bitmap;
    switch (format) {
        case ClarovexTiff: {
            TTiffPageInfo info;
            ReadTiffPage(data, size, page, bitmap, &info);
            result->DpiX = info.DpiX;
            result->DpiY = info.DpiY;
            result->Orientation = info.Orientation;
            break;
        }
        case ClarovexWebp:
            ReadWebp(data, size, bitmap);
            break;
        case ClarovexHeif: {
            THeifInfo info;
            ReadHeif(data, size, bitmap, &info);
            StoreBytes(info.Exif, result);
            result->SidesSwapped = info.SidesSwapped ? 1 : 0;
            break;
        }
        case ClarovexPdf: {
            TPdfPageInfo info;
            ReadPdfPage(data, size, page, bitmap, &info, seconds);
            result->WidthPoints = info.WidthPoints;
            result->HeightPoints = info.HeightPoints;
            result->DpiX = info.DpiX;
            result->DpiY = info.DpiY;
            StoreWarnings(info.Errors, result);
            break;
        }
        default:
            throw Exception("unknown source format");
    }
    StorePicture(bitmap, result);
}

}  // namespace

}  // namespace clarovex

// A format other than TIFF and PDF counts as one page without a look at the data.
extern "C" int ClarovexCountFormatPages(int format, const uint8_t* data, size_t size,
                                        ClarovexFormatResult* result) {
    return clarovex::Guarded(result, [&] {
        if (format == ClarovexTiff)
            result->Pages = clarovex::CountTiffPages(data, size);
        else if (format == ClarovexPdf)
            result->Pages = clarovex::CountPdfPages(data, size);
        else
            result->Pages = 1;
    });
}

extern "C" int ClarovexReadFormatPage(int format, const uint8_t* data, size_t size, int page,
                                      double seconds, ClarovexFormatResult* result) {
    return clarovex::Guarded(
        result, [&] { clarovex::ReadPage(format, data, size, page, seconds, result); });
}

// Takes TIFF, HEIF and PDF; another format, WebP included, ends as ClarovexOtherError. The HEIF
// and PDF probes leave the descriptor open for the caller to close, and only PDF uses the time.
extern "C" int ClarovexProbeFormat(int format, int fd, double seconds,
                                   ClarovexFormatResult* result) {
    return clarovex::Guarded(result, [&] {
        clarovex::TSourceProbe probe;
        if (format == ClarovexTiff)
            probe = clarovex::ProbeTiffFile(fd);
        else if (format == ClarovexHeif)
            probe = clarovex::ProbeHeifFile(fd);
        else if (format == ClarovexPdf)
            probe = clarovex::ProbePdfFile(fd, seconds);
        else
            throw clarovex::Exception("unknown source format");
        // Sides past an int are past any limit: they stay past it.
        constexpr int64_t Largest = 0x7FFFFFFF;
        // A width of 3000000000 is stored as 2147483647; a plain cast could turn it negative.
        result->Width = static_cast<int>(std::min(probe.Width, Largest));
        result->Height = static_cast<int>(std::min(probe.Height, Largest));
        result->Pages = probe.Pages;
    });
}

// Frees what the result points to, not the result itself. The fields not set are null, which free
// accepts, and the final reset lets a second call find nothing left to free.
extern "C" void ClarovexFreeFormatResult(ClarovexFormatResult* result) {
    if (result == nullptr) return;
    std::free(result->Error);
    std::free(result->Rows);
    std::free(result->Exif);
    // The texts go before the array that holds their pointers.
    for (int i = 0; i < result->WarningCount; ++i) std::free(result->Warnings[i]);
    std::free(result->Warnings);
    *result = ClarovexFormatResult{};
}
