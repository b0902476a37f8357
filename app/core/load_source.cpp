// Load stage: a source file into the 24-bit working bitmap.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/core/core_texts.h"
#include "app/core/density.h"
#include "app/core/exif.h"
#include "app/core/pipeline.h"
#include "app/core/stages/orient.h"
#include "platform/colors.h"
#include "platform/exceptions.h"
#include "platform/heif.h"
#include "platform/jpeg.h"
#include "platform/pdf.h"
#include "platform/pnm.h"
#include "platform/stream.h"
#include "platform/tiff.h"
#include "platform/webp.h"
#include "png/png_object.h"

namespace clarovex {

namespace {

// What a loader finds beside the pixels.
struct TSourceMetadata {
    TDensity Density;
    std::vector<uint8_t> Exif;  // JPEG APP1
    int Orientation = 0;        // a TIFF's Orientation tag, 1 to 8; 0 none
    // False where the pixels are upright already (HEIF applies its own
    // transformations): EXIF then gives the density alone.
    bool ExifOrients = true;
    // The density is stated for the other axes (a HEIF turned a quarter).
    bool DensitySwapped = false;
    // What the reader went past (Poppler's reports on a PDF).
    std::vector<std::string> Warnings;
};

// `decoded`, when given, receives a PNG source's own object, which keeps the
// transparency that the working bitmap has drawn onto white.
void LoadDecoded(const std::string& path, const TSourceFormat& format, TBitmap& bitmap,
                 TSourceMetadata* metadata, std::unique_ptr<TGraphic>* decoded = nullptr,
                 int page = 0) {
    // Decoded into a bitmap of its own, so that a failure leaves the old one.
    TBitmap loaded;
    std::unique_ptr<TPNGObject> png;
    switch (format.Loader) {
        case TSourceLoader::slJpeg: {
            TJPEGImage image;
            image.LoadFromFile(path);
            image.DIBNeeded();
            if (metadata) {
                metadata->Density = DensityOfJfif(image.JfifDensity());
                metadata->Exif = image.ExifData();
            }
            // The decoded image is handed over, not copied.
            loaded.TakeContents(image.Bitmap());
            break;
        }
        case TSourceLoader::slBmp:
            loaded.LoadFromFile(path);
            if (metadata) metadata->Density = DensityOfBmp(loaded);
            break;
        case TSourceLoader::slPng: {
            png = std::make_unique<TPNGObject>();
            // A conversion refuses what the described reading passes over.
            png->StrictReading = true;
            png->LoadFromFile(path);
            if (metadata) metadata->Density = DensityOfPng(*png);
            // An opaque colour image drawn onto white is its stored rows
            // themselves: when nobody keeps the PNG, they are taken.
            TChunkIHDR& header = png->HeaderChunk();
            TPixelStore& stored = header.DibSection;
            if (!decoded && png->TransparencyKind() == tkNone && !header.IndexedDib &&
                stored.Bits() == 24 && loaded.AdoptStore(stored, pf24bit))
                break;
            // Transparent parts of the PNG come out white: it is drawn onto white.
            loaded.Allocate(png->Width(), png->Height(), pf24bit);
            loaded.Canvas().BrushColor = clWhite;
            loaded.Canvas().FillRect(Rect(0, 0, png->Width(), png->Height()));
            loaded.Assign(png.get());
            break;
        }
        case TSourceLoader::slPnm: {
            // Netpbm files state no density.
            const std::vector<uint8_t> bytes = ReadWholeFile(path);
            ReadPnm(bytes.data(), bytes.size(), loaded);
            break;
        }
        case TSourceLoader::slTiff: {
            const std::vector<uint8_t> bytes = ReadWholeFile(path);
            TTiffPageInfo info;
            ReadTiffPage(bytes.data(), bytes.size(), page, loaded, &info);
            if (metadata) {
                metadata->Density = {info.DpiX, info.DpiY};
                metadata->Orientation = info.Orientation;
            }
            break;
        }
        case TSourceLoader::slWebp: {
            const std::vector<uint8_t> bytes = ReadWholeFile(path);
            ReadWebp(bytes.data(), bytes.size(), loaded);
            break;
        }
        case TSourceLoader::slPdf: {
            const std::vector<uint8_t> bytes = ReadWholeFile(path);
            TPdfPageInfo info;
            ReadPdfPage(bytes.data(), bytes.size(), page, loaded, &info);
            // The rendering's density keeps the page's physical size.
            if (metadata) {
                metadata->Density = {info.DpiX, info.DpiY};
                for (const std::string& e : info.Errors)
                    metadata->Warnings.push_back(Format(texts::PdfReported, e.c_str()));
            }
            break;
        }
        case TSourceLoader::slHeif: {
            const std::vector<uint8_t> bytes = ReadWholeFile(path);
            THeifInfo info;
            ReadHeif(bytes.data(), bytes.size(), loaded, &info);
            if (metadata) {
                metadata->Exif = std::move(info.Exif);
                metadata->ExifOrients = false;
                metadata->DensitySwapped = info.SidesSwapped;
            }
            break;
        }
    }
    // A file may describe an image without pixels; converting it would
    // write a PNG that no reader accepts.
    if (loaded.Empty()) throw EInvalidGraphic(texts::NoPixels);
    loaded.SetPixelFormat(pf24bit);
    bitmap.TakeContents(loaded);
    if (decoded) *decoded = std::move(png);
}

}  // namespace

void LoadWorkingBitmap(const std::string& path, const TSourceFormat& format, TBitmap& bitmap) {
    LoadDecoded(path, RecogniseSource(path, format), bitmap, nullptr);
}

void LoadSource(const std::string& path, const TSourceFormat& format, TWorkingImage& image) {
    LoadSource(path, format, TConversionOptions{}, image);
}

namespace {

void LoadWithOptions(const std::string& path, const TSourceFormat& format,
                     const TConversionOptions& options, TWorkingImage& image,
                     std::unique_ptr<TGraphic>* decoded, int page = 0) {
    TSourceMetadata metadata;
    std::string mismatch;
    LoadDecoded(path, RecogniseSource(path, format, &mismatch), image.Bitmap, &metadata, decoded,
                page);
    if (!mismatch.empty()) image.Warnings.push_back(mismatch);
    for (std::string& w : metadata.Warnings) image.Warnings.push_back(std::move(w));
    TDensity density = metadata.Density;
    // EXIF is parsed only for a setting that uses it, so that the plain
    // conversion never hands a file's EXIF to a parser.
    if (!metadata.Exif.empty() && (options.AutoOrient || options.ReadsDensity())) {
        TExifInfo exif = ReadExif(metadata.Exif);
        // JFIF's density comes first; EXIF's only when JFIF states none.
        if (!density.Known()) {
            density = {exif.DpiX, exif.DpiY};
            if (metadata.DensitySwapped) std::swap(density.X, density.Y);
        }
        if (options.AutoOrient && metadata.ExifOrients && exif.Orientation > 1) {
            ApplyOrientation(image.Bitmap, exif.Orientation);
            if (OrientationSwapsSides(exif.Orientation)) std::swap(density.X, density.Y);
        }
        for (std::string& w : exif.Warnings) image.Warnings.push_back(std::move(w));
    }
    if (options.AutoOrient && metadata.Orientation > 1) {
        ApplyOrientation(image.Bitmap, metadata.Orientation);
        if (OrientationSwapsSides(metadata.Orientation)) std::swap(density.X, density.Y);
    }
    if (options.Dpi > 0) density = {options.Dpi, options.Dpi};
    image.DpiX = density.Known() ? density.X : 0;
    image.DpiY = density.Known() ? density.Y : 0;
}

}  // namespace

void LoadSource(const std::string& path, const TSourceFormat& format,
                const TConversionOptions& options, TWorkingImage& image) {
    LoadWithOptions(path, format, options, image, nullptr);
}

void LoadSourcePage(const std::string& path, const TSourceFormat& format,
                    const TConversionOptions& options, int page, TWorkingImage& image) {
    LoadWithOptions(path, format, options, image, nullptr, page);
}

int SourcePageCount(const std::string& path, const TSourceFormat& format) {
    const TSourceLoader loader = RecogniseSource(path, format).Loader;
    if (loader != TSourceLoader::slTiff && loader != TSourceLoader::slPdf) return 1;
    const std::vector<uint8_t> bytes = ReadWholeFile(path);
    if (loader == TSourceLoader::slPdf) return CountPdfPages(bytes.data(), bytes.size());
    return CountTiffPages(bytes.data(), bytes.size());
}

void LoadSource(const std::string& path, const TSourceFormat& format,
                const TConversionOptions& options, TWorkingImage& image, TPicture& shown) {
    LoadSourcePage(path, format, options, 0, image, shown);
}

void LoadSourcePage(const std::string& path, const TSourceFormat& format,
                    const TConversionOptions& options, int page, TWorkingImage& image,
                    TPicture& shown) {
    std::unique_ptr<TGraphic> decoded;
    LoadWithOptions(path, format, options, image, &decoded, page);
    if (decoded) {
        shown.TakeGraphic(std::move(decoded));
    } else {
        shown.SetBitmap(&image.Bitmap);
    }
}

}  // namespace clarovex
