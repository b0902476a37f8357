// The program's side of the formats module: the readers' C++ functions, each
// loading the module at its first call and raising what the reader raised.
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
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

#ifndef CLAROVEX_INSTALLED_MODULE_DIR
// Must be a relative path, because Load() appends it to the program's own folder.
#define CLAROVEX_INSTALLED_MODULE_DIR "../lib/clarovex"
#endif

namespace clarovex {

namespace {

// The entry points found in the module, or the reason there are none. A null CountPages is the
// mark of failure that Module() tests, and Error then holds the text it raises.
struct TFormatModule {
    decltype(&ClarovexCountFormatPages) CountPages = nullptr;
    decltype(&ClarovexReadFormatPage) ReadPage = nullptr;
    decltype(&ClarovexProbeFormat) Probe = nullptr;
    decltype(&ClarovexFreeFormatResult) Free = nullptr;
    std::string Error;
};

std::string ExecutableFolder() {
    std::vector<char> path(4096);
    // readlink adds no terminating zero, so the string below is built from the returned length.
    const ssize_t length = readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (length <= 0) return {};
    const std::string executable(path.data(), static_cast<size_t>(length));
    const size_t slash = executable.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : executable.substr(0, slash);
}

bool IsFile(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Settles on the first candidate that exists: a module that is there but does not load, or lacks
// an entry point, ends the search with an error instead of passing on to the next folder. These
// failures are returned in Error, and Module() raises them.
TFormatModule Load() {
    TFormatModule module;
    const std::string folder = ExecutableFolder();
    if (folder.empty()) {
        module.Error =
            "the source format module cannot be found: the program's own path is unknown";
        return module;
    }
    // For a program in /opt/x/bin the second candidate is /opt/x/bin/../lib/clarovex/, and the
    // third is the same unless the build defines its own folder.
    const std::vector<std::string> candidates = {
        folder + "/lib/clarovex/" + FormatModuleName,
        folder + "/../lib/clarovex/" + FormatModuleName,
        folder + "/" + CLAROVEX_INSTALLED_MODULE_DIR + "/" + FormatModuleName,
    };
    for (const std::string& path : candidates) {
        if (!IsFile(path)) continue;
        // Kept loaded until the process ends.
        void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            // dlerror may return null, which must not reach the std::string constructor, so the
            // path stands in for the reason.
            const char* reason = dlerror();
            module.Error = "the source format module cannot be loaded: " +
                           std::string(reason != nullptr ? reason : path);
            return module;
        }
        module.CountPages = reinterpret_cast<decltype(module.CountPages)>(
            dlsym(handle, "ClarovexCountFormatPages"));
        module.ReadPage =
            reinterpret_cast<decltype(module.ReadPage)>(dlsym(handle, "ClarovexReadFormatPage"));
        module.Probe =
            reinterpret_cast<decltype(module.Probe)>(dlsym(handle, "ClarovexProbeFormat"));
        module.Free =
            reinterpret_cast<decltype(module.Free)>(dlsym(handle, "ClarovexFreeFormatResult"));
        if (module.CountPages == nullptr || module.ReadPage == nullptr || module.Probe == nullptr ||
            module.Free == nullptr) {
            // Some of the other pointers may be set, but Module() looks at CountPages alone, so
            // clearing it marks the whole module as unusable.
            module.CountPages = nullptr;
            module.Error =
                "the source format module cannot be loaded: " + path + " lacks its entry points";
        }
        return module;
    }
    module.Error = "the source format module is not installed (no " + candidates[0] + " or " +
                   candidates[2] + ")";
    return module;
}

// The static is initialised once even when several threads arrive together; the others wait for
// that Load(). A failure it returns is kept as well: later calls raise the same EFOpenError, even
// if the module is installed while the process runs.
const TFormatModule& Module() {
    static const TFormatModule module = Load();
    if (module.CountPages == nullptr) throw EFOpenError(module.Error);
    return module;
}

// A result that the module frees when it goes.
class TResult {
public:
    explicit TResult(const TFormatModule& module) : module_(module) {}
    // Also runs when Check() or TakePicture() raises, so the callers below need no cleanup of
    // their own.
    ~TResult() { module_.Free(&result_); }
    TResult(const TResult&) = delete;
    TResult& operator=(const TResult&) = delete;

    ClarovexFormatResult* operator->() { return &result_; }
    ClarovexFormatResult* Get() { return &result_; }

    // Raises what the reader raised.
    void Check() const {
        // Copied before anything is thrown, since unwinding hands the result, with its Error text,
        // back to the module.
        const std::string message = result_.Error != nullptr ? result_.Error : "";
        switch (result_.Status) {
            case ClarovexOk:
                return;
            case ClarovexInvalidGraphic:
                throw EInvalidGraphic(message);
            case ClarovexOutOfMemory:
                throw EOutOfMemory(message);
            case ClarovexOutOfResources:
                throw EOutOfResources(message);
            case ClarovexInvalidOperation:
                throw EInvalidGraphicOperation(message);
            // std::bad_alloc carries no text, so the message is dropped here.
            case ClarovexNoMemory:
                throw std::bad_alloc();
            default:
                throw Exception(message);
        }
    }

    // The picture into `bitmap` as pf24bit: the module's block itself, laid
    // out as the bitmap's own.
    void TakePicture(TBitmap& bitmap) {
        // The block passes through two temporaries, first the store and then `loaded`; the
        // caller's bitmap is touched only in the last step, so a refused layout leaves it as it
        // was.
        TPixelStore store;
        TBitmap loaded;
        const char* const otherLayout =
            "the source format module gave a picture in another layout (a module of another "
            "version?)";
        if (!store.AdoptBlock(result_.Rows, result_.Stride, result_.Width, result_.Height, 24,
                              TRowOrder::roBottomUp))
            throw Exception(otherLayout);
        // The block belongs to the store from here on. The pointer is cleared before the next
        // check can throw, so that the Free in the destructor no longer sees it.
        result_.Rows = nullptr;
        if (!loaded.AdoptStore(store, pf24bit)) throw Exception(otherLayout);
        bitmap.TakeContents(loaded);
    }

private:
    const TFormatModule& module_;
    // Zeroed at the start, so that Free and Check() meet null pointers and zeros in whatever
    // fields the module leaves unwritten.
    ClarovexFormatResult result_{};
};

// The order that the functions below share: Module() first, as it may raise, then a TResult, the
// call into the module, and Check() before any other field is read.
int CountPages(ClarovexFormat format, const uint8_t* data, size_t size) {
    const TFormatModule& module = Module();
    TResult result(module);
    module.CountPages(format, data, size, result.Get());
    result.Check();
    return result->Pages;
}

// The descriptor is only passed on; nothing here closes it.
TSourceProbe Probe(ClarovexFormat format, int fd, double seconds) {
    const TFormatModule& module = Module();
    TResult result(module);
    module.Probe(format, fd, seconds, result.Get());
    result.Check();
    return {result->Width, result->Height, result->Pages};
}

}  // namespace

int CountTiffPages(const uint8_t* data, size_t size) {
    return CountPages(ClarovexTiff, data, size);
}

void ReadTiffPage(const uint8_t* data, size_t size, int page, TBitmap& bitmap,
                  TTiffPageInfo* info) {
    const TFormatModule& module = Module();
    TResult result(module);
    module.ReadPage(ClarovexTiff, data, size, page, 0, result.Get());
    result.Check();
    result.TakePicture(bitmap);
    // Filled after the picture has been taken over, which cleared only Rows, so the other fields
    // can still be read. On an error neither `info` nor `bitmap` has changed.
    if (info != nullptr) {
        info->DpiX = result->DpiX;
        info->DpiY = result->DpiY;
        info->Orientation = result->Orientation;
    }
}

TSourceProbe ProbeTiffFile(int fd) {
    return Probe(ClarovexTiff, fd, 0);
}

void ReadWebp(const uint8_t* data, size_t size, TBitmap& bitmap) {
    const TFormatModule& module = Module();
    TResult result(module);
    module.ReadPage(ClarovexWebp, data, size, 0, 0, result.Get());
    result.Check();
    result.TakePicture(bitmap);
}

void ReadHeif(const uint8_t* data, size_t size, TBitmap& bitmap, THeifInfo* info) {
    const TFormatModule& module = Module();
    TResult result(module);
    module.ReadPage(ClarovexHeif, data, size, 0, 0, result.Get());
    result.Check();
    if (info != nullptr) {
        // The bytes are copied because the module's own go back to it when `result` ends. This
        // happens before TakePicture(), so `info` is already filled if the picture's layout is
        // then refused.
        info->Exif.assign(result->Exif, result->Exif + result->ExifSize);
        info->SidesSwapped = result->SidesSwapped != 0;
    }
    result.TakePicture(bitmap);
}

TSourceProbe ProbeHeifFile(int fd) {
    return Probe(ClarovexHeif, fd, 0);
}

int CountPdfPages(const uint8_t* data, size_t size) {
    return CountPages(ClarovexPdf, data, size);
}

void ReadPdfPage(const uint8_t* data, size_t size, int page, TBitmap& bitmap, TPdfPageInfo* info,
                 double seconds) {
    const TFormatModule& module = Module();
    TResult result(module);
    module.ReadPage(ClarovexPdf, data, size, page, seconds, result.Get());
    result.Check();
    if (info != nullptr) {
        info->WidthPoints = result->WidthPoints;
        info->HeightPoints = result->HeightPoints;
        info->DpiX = result->DpiX;
        info->DpiY = result->DpiY;
        // Check() has passed by now, so these messages accompany a page that was read; they do not
        // raise anything.
        info->Errors.assign(result->Warnings, result->Warnings + result->WarningCount);
    }
    result.TakePicture(bitmap);
}

// Hands on the caller's `seconds`, where the TIFF and HEIF probes give 0.
TSourceProbe ProbePdfFile(int fd, double seconds) {
    return Probe(ClarovexPdf, fd, seconds);
}

}  // namespace clarovex
