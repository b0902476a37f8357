// TIFF through libtiff, from a file held in memory. libtiff reports errors
// to a handler of the open file, which keeps the first one; a call that
// fails then raises it. Its RGBA reader converts every supported layout to
// packed ABGR; it is asked for bands of whole strips or tiles, so that a
// strip is decoded once and the temporary raster stays small for the usual
// many-strip files.
#include "platform/tiff.h"

#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/exceptions.h"
#include "platform/limits.h"
#include "platform/platform_texts.h"

namespace clarovex {

namespace {

[[noreturn]] void Refuse(const std::string& reason) {
    throw EInvalidGraphic(
        Format(platformtext::InvalidBitmapBecause, platformtext::InvalidTiff, reason.c_str()));
}

// The file in memory and the first error libtiff reported on it.
struct TMemoryFile {
    const uint8_t* Data;
    toff_t Size;
    toff_t At = 0;
    std::string Error;
    // Set while pixels are decoded: from then on a warning is an error.
    bool Decoding = false;
};

tmsize_t ReadProc(thandle_t handle, void* buffer, tmsize_t count) {
    auto* file = static_cast<TMemoryFile*>(handle);
    if (count <= 0 || file->At >= file->Size) return 0;
    const toff_t n = std::min<toff_t>(static_cast<toff_t>(count), file->Size - file->At);
    std::memcpy(buffer, file->Data + file->At, n);
    file->At += n;
    return static_cast<tmsize_t>(n);
}

tmsize_t WriteProc(thandle_t, void*, tmsize_t) {
    return 0;
}

// For either kind of file (its place At, its Size).
template <typename TFile>
toff_t SeekIn(thandle_t handle, toff_t offset, int whence) {
    auto* file = static_cast<TFile*>(handle);
    toff_t base = 0;
    if (whence == SEEK_CUR) base = file->At;
    if (whence == SEEK_END) base = file->Size;
    // libtiff passes negative offsets as their two's complement.
    file->At = base + offset;
    return file->At;
}

template <typename TFile>
toff_t SizeOf(thandle_t handle) {
    return static_cast<TFile*>(handle)->Size;
}

int CloseProc(thandle_t) {
    return 0;
}

// The file is in memory already: libtiff reads strips from it in place.
int MapProc(thandle_t handle, void** base, toff_t* size) {
    auto* file = static_cast<TMemoryFile*>(handle);
    *base = const_cast<uint8_t*>(file->Data);
    *size = file->Size;
    return 1;
}

void UnmapProc(thandle_t, void*, toff_t) {}

int KeepError(TIFF*, void* user, const char* module, const char* format, va_list args) {
    auto* file = static_cast<TMemoryFile*>(user);
    if (file->Error.empty()) {
        char text[512];
        std::vsnprintf(text, sizeof text, format, args);
        file->Error = module && *module ? std::string(module) + ": " + text : text;
    }
    return 1;
}

// Warnings in the directory (unknown tags, odd but readable fields) cost no
// pixels. While pixels are decoded a warning means damaged data (a fax line
// of the wrong length, a strip that ends early), which libtiff would leave
// as white or garbage: it is an error.
int KeepDecodingWarning(TIFF* tif, void* user, const char* module, const char* format,
                        va_list args) {
    if (static_cast<TMemoryFile*>(user)->Decoding)
        return KeepError(tif, user, module, format, args);
    return 1;
}

struct TTiffCloser {
    void operator()(TIFF* tif) const { TIFFClose(tif); }
};
struct TOptionsDeleter {
    void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

class TOpenTiff {
public:
    TOpenTiff(const uint8_t* data, size_t size) : file_{data, size, 0, {}} {
        std::unique_ptr<TIFFOpenOptions, TOptionsDeleter> options(TIFFOpenOptionsAlloc());
        if (!options) throw EOutOfMemory(platformtext::OutOfMemory);
        TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(),
                                            static_cast<tmsize_t>(MaxTiffAllocation));
        TIFFOpenOptionsSetErrorHandlerExtR(options.get(), KeepError, &file_);
        TIFFOpenOptionsSetWarningHandlerExtR(options.get(), KeepDecodingWarning, &file_);
        tif_.reset(TIFFClientOpenExt("source", "r", &file_, ReadProc, WriteProc,
                                     SeekIn<TMemoryFile>, CloseProc, SizeOf<TMemoryFile>, MapProc,
                                     UnmapProc, options.get()));
        if (!tif_) Fail(platformtext::TiffCannotOpen);
    }

    TIFF* Get() const { return tif_.get(); }
    void StartDecoding() { file_.Decoding = true; }
    bool Damaged() const { return !file_.Error.empty(); }

    [[noreturn]] void Fail(const char* otherwise) const {
        Refuse(file_.Error.empty() ? std::string(otherwise) : file_.Error);
    }

private:
    TMemoryFile file_;
    std::unique_ptr<TIFF, TTiffCloser> tif_;
};

int CountPages(TIFF* tif) {
    // libtiff follows the chain of directories and stops at a loop.
    const tdir_t pages = TIFFNumberOfDirectories(tif);
    if (pages > MaxTiffPages) Refuse(Format(platformtext::TiffTooManyPages, MaxTiffPages));
    return static_cast<int>(pages);
}

void ReadInfo(TIFF* tif, TTiffPageInfo& info) {
    uint16_t orientation = 0;
    if (TIFFGetField(tif, TIFFTAG_ORIENTATION, &orientation) && orientation >= 1 &&
        orientation <= 8)
        info.Orientation = orientation;
    float x = 0, y = 0;
    uint16_t unit = RESUNIT_INCH;
    const bool hasX = TIFFGetField(tif, TIFFTAG_XRESOLUTION, &x) != 0;
    const bool hasY = TIFFGetField(tif, TIFFTAG_YRESOLUTION, &y) != 0;
    TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    if (!hasX || !(x > 0) || !(x < 1e6)) return;
    if (!hasY || !(y > 0) || !(y < 1e6)) y = x;
    const double scale = unit == RESUNIT_INCH ? 1 : unit == RESUNIT_CENTIMETER ? 2.54 : 0;
    info.DpiX = x * scale;
    info.DpiY = y * scale;
}

// Rows read at once: whole strips or rows of tiles, at least this many rows.
constexpr uint32_t BandRows = 64;

// A bilevel page in strips, as faxes and thresholded scans come: one sample
// of one bit, black on white or white on black.
bool IsBilevelInStrips(TIFF* tif) {
    uint16_t bits = 0, samples = 0, photometric = 0, extra = 0;
    uint16_t* kinds = nullptr;
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extra, &kinds);
    return !TIFFIsTiled(tif) && bits == 1 && samples == 1 && extra == 0 &&
           TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric) &&
           (photometric == PHOTOMETRIC_MINISWHITE || photometric == PHOTOMETRIC_MINISBLACK);
}

// The strips of a bilevel page decoded as they are stored, each byte of
// eight pixels spread to their 24 bytes of black (0) and white (255): what
// the RGBA reader makes of such a page, without its raster of 32-bit pixels.
void ReadBilevelStrips(TOpenTiff& tiff, uint32_t width, uint32_t height, TBitmap& loaded) {
    TIFF* tif = tiff.Get();
    uint16_t photometric = 0;
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    uint32_t rowsPerStrip = 0;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    rowsPerStrip = std::clamp<uint32_t>(rowsPerStrip, 1, height);
    const size_t rowBytes = (size_t{width} + 7) / 8;
    // A set bit is black on a white-is-zero page, white on a black-is-zero one.
    const uint8_t set = photometric == PHOTOMETRIC_MINISWHITE ? 0 : 255;
    uint8_t spread[256][24];
    for (int byte = 0; byte < 256; ++byte)
        for (int bit = 0; bit < 8; ++bit)
            std::memset(spread[byte] + 3 * bit, byte & (0x80 >> bit) ? set : 255 - set, 3);

    std::vector<uint8_t> strip(rowBytes * rowsPerStrip);
    const size_t whole = width / 8, rest = width % 8;
    tiff.StartDecoding();
    for (uint32_t row = 0; row < height; row += rowsPerStrip) {
        const uint32_t rows = std::min(rowsPerStrip, height - row);
        const tmsize_t wanted = static_cast<tmsize_t>(rowBytes * rows);
        // libtiff reads on past some errors in the data; any is a failure,
        // and so is a strip that gives fewer rows than it holds.
        if (TIFFReadEncodedStrip(tif, TIFFComputeStrip(tif, row, 0), strip.data(), wanted) !=
                wanted ||
            tiff.Damaged())
            tiff.Fail(platformtext::TiffCannotDecode);
        for (uint32_t y = 0; y < rows; ++y) {
            const uint8_t* bits = strip.data() + rowBytes * y;
            uint8_t* out = loaded.ScanLine(static_cast<int>(row + y));
            for (size_t i = 0; i < whole; ++i, out += 24) std::memcpy(out, spread[bits[i]], 24);
            if (rest) std::memcpy(out, spread[bits[whole]], 3 * rest);
        }
    }
}

}  // namespace

int CountTiffPages(const uint8_t* data, size_t size) {
    TOpenTiff tiff(data, size);
    return CountPages(tiff.Get());
}

void ReadTiffPage(const uint8_t* data, size_t size, int page, TBitmap& bitmap,
                  TTiffPageInfo* info) {
    TOpenTiff tiff(data, size);
    TIFF* tif = tiff.Get();
    if (page < 0 || page >= CountPages(tif)) Refuse(Format(platformtext::TiffNoSuchPage, page + 1));
    if (!TIFFSetDirectory(tif, static_cast<tdir_t>(page))) tiff.Fail(platformtext::TiffCannotOpen);

    uint32_t width = 0, height = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    if (!PixelCountFits(width, height)) {
        throw EInvalidGraphic(Format(platformtext::TiffOverLimit, platformtext::InvalidTiff,
                                     static_cast<long long>(width), static_cast<long long>(height),
                                     static_cast<unsigned long long>(MaxPixelCount)));
    }
    if (width == 0 || height == 0) Refuse(platformtext::TiffNoPixels);
    const bool tiled = TIFFIsTiled(tif) != 0;
    const uint64_t chunk = tiled ? TIFFTileSize64(tif) : TIFFStripSize64(tif);
    if (chunk == 0) tiff.Fail(platformtext::TiffCannotOpen);
    if (chunk > MaxTiffAllocation) {
        Refuse(Format(tiled ? platformtext::TiffTileTooLarge : platformtext::TiffStripTooLarge,
                      static_cast<unsigned long long>(chunk),
                      static_cast<unsigned long long>(MaxTiffAllocation)));
    }

    if (IsBilevelInStrips(tif)) {
        TBitmap loaded;
        loaded.Allocate(static_cast<int>(width), static_cast<int>(height), pf24bit);
        ReadBilevelStrips(tiff, width, height, loaded);
        if (info) ReadInfo(tif, *info);
        bitmap.TakeContents(loaded);
        return;
    }

    char message[1024] = {};
    if (!TIFFRGBAImageOK(tif, message)) Refuse(message);
    TIFFRGBAImage image{};
    if (!TIFFRGBAImageBegin(&image, tif, 1, message)) Refuse(message);
    struct TImageEnd {
        TIFFRGBAImage* Image;
        ~TImageEnd() { TIFFRGBAImageEnd(Image); }
    } end{&image};
    // The rows as stored, top row first: orientation is the caller's.
    image.req_orientation = ORIENTATION_TOPLEFT;
    image.orientation = ORIENTATION_TOPLEFT;

    uint32_t unit = 0;
    if (tiled) {
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &unit);
    } else {
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &unit);
    }
    unit = std::clamp<uint32_t>(unit, 1, height);
    const uint32_t band = std::min<uint32_t>(height, (BandRows + unit - 1) / unit * unit);
    std::vector<uint32_t> raster(size_t{width} * band);

    TBitmap loaded;
    loaded.Allocate(static_cast<int>(width), static_cast<int>(height), pf24bit);
    const bool alpha = image.alpha != 0;
    tiff.StartDecoding();
    for (uint32_t row = 0; row < height; row += band) {
        const uint32_t rows = std::min(band, height - row);
        image.row_offset = static_cast<int>(row);
        image.col_offset = 0;
        // libtiff reads on past some errors in the data; any is a failure.
        if (!TIFFRGBAImageGet(&image, raster.data(), width, rows) || tiff.Damaged())
            tiff.Fail(platformtext::TiffCannotDecode);
        for (uint32_t y = 0; y < rows; ++y) {
            const uint32_t* abgr = raster.data() + size_t{y} * width;
            uint8_t* out = loaded.ScanLine(static_cast<int>(row + y));
            for (uint32_t x = 0; x < width; ++x, out += 3) {
                const uint32_t p = abgr[x];
                unsigned r = TIFFGetR(p), g = TIFFGetG(p), b = TIFFGetB(p);
                if (alpha) {
                    // The reader gives colour multiplied by alpha: white shows
                    // through by what alpha leaves.
                    const unsigned rest = 255 - TIFFGetA(p);
                    r = std::min(255u, r + rest), g = std::min(255u, g + rest),
                    b = std::min(255u, b + rest);
                }
                out[0] = static_cast<uint8_t>(b);
                out[1] = static_cast<uint8_t>(g);
                out[2] = static_cast<uint8_t>(r);
            }
        }
    }
    if (info) ReadInfo(tif, *info);
    bitmap.TakeContents(loaded);
}

namespace {

// The probe's file: read through its descriptor at the offsets libtiff asks
// for, so that only the header and the directories are read.
struct TDescriptorFile {
    int Fd;
    toff_t Size;
    toff_t At = 0;
};

tmsize_t DescriptorRead(thandle_t handle, void* buffer, tmsize_t count) {
    auto* file = static_cast<TDescriptorFile*>(handle);
    if (count <= 0 || file->At >= file->Size) return 0;
    const auto wanted = std::min<toff_t>(static_cast<toff_t>(count), file->Size - file->At);
    size_t got = 0;
    while (got < wanted) {
        const ssize_t n = pread(file->Fd, static_cast<uint8_t*>(buffer) + got, wanted - got,
                                static_cast<off_t>(file->At + got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    file->At += got;
    return static_cast<tmsize_t>(got);
}

int NoMap(thandle_t, void**, toff_t*) {
    return 0;
}

// The probe says nothing: a file it cannot read is estimated otherwise.
int Ignore(TIFF*, void*, const char*, const char*, va_list) {
    return 1;
}

}  // namespace

TSourceProbe ProbeTiffFile(int fd) {
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) Refuse(platformtext::TiffCannotOpen);
    TDescriptorFile file{fd, static_cast<toff_t>(info.st_size)};
    std::unique_ptr<TIFFOpenOptions, TOptionsDeleter> options(TIFFOpenOptionsAlloc());
    if (!options) throw EOutOfMemory(platformtext::OutOfMemory);
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), static_cast<tmsize_t>(MaxTiffAllocation));
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), Ignore, &file);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), Ignore, &file);
    const std::unique_ptr<TIFF, TTiffCloser> tif(
        TIFFClientOpenExt("source", "rm", &file, DescriptorRead, WriteProc, SeekIn<TDescriptorFile>,
                          CloseProc, SizeOf<TDescriptorFile>, NoMap, UnmapProc, options.get()));
    if (!tif) Refuse(platformtext::TiffCannotOpen);
    TSourceProbe probe;
    probe.Pages = CountPages(tif.get());
    // The directories in order, as the pages are read.
    for (int page = 0; page < probe.Pages; ++page) {
        if (page > 0 && !TIFFReadDirectory(tif.get())) break;
        uint32_t width = 0, height = 0;
        TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height);
        if (uint64_t{width} * height > static_cast<uint64_t>(probe.Width * probe.Height))
            probe.Width = width, probe.Height = height;
    }
    return probe;
}

}  // namespace clarovex
