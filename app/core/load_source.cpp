// Load stage: a source file into the 24-bit working bitmap.
#include "app/core/conversion.h"
#include "app/core/core_texts.h"
#include "app/core/pipeline.h"
#include "platform/colors.h"
#include "platform/exceptions.h"
#include "platform/jpeg.h"
#include "png/png_object.h"

namespace clarovex {

void LoadWorkingBitmap(const std::string& path, const TSourceFormat& format, TBitmap& bitmap) {
    // Decoded into a bitmap of its own, so that a failure leaves the old one.
    TBitmap loaded;
    switch (format.Loader) {
        case TSourceLoader::slJpeg: {
            TJPEGImage image;
            image.LoadFromFile(path);
            image.DIBNeeded();
            // The decoded image is handed over, not copied.
            loaded.TakeContents(image.Bitmap());
            break;
        }
        case TSourceLoader::slBmp:
            loaded.LoadFromFile(path);
            break;
        case TSourceLoader::slPng: {
            TPNGObject png;
            png.LoadFromFile(path);
            // Transparent parts of the PNG come out white: it is drawn onto white.
            loaded.Allocate(png.Width(), png.Height(), pf24bit);
            loaded.Canvas().BrushColor = clWhite;
            loaded.Canvas().FillRect(Rect(0, 0, png.Width(), png.Height()));
            loaded.Assign(&png);
            break;
        }
    }
    // A file may describe an image without pixels; converting it would
    // write a PNG that no reader accepts.
    if (loaded.Empty()) throw EInvalidGraphic(texts::NoPixels);
    loaded.SetPixelFormat(pf24bit);
    bitmap.TakeContents(loaded);
}

bool LoadWorkingBitmap(const std::string& path, const std::string& upperExtension, TImage& work,
                       TLoadMode mode) {
    const TSourceFormat* format = FindSourceFormat(upperExtension, mode);
    if (format == nullptr) return false;
    LoadWorkingBitmap(path, *format, *work.Picture().Bitmap());
    return true;
}

void LoadSource(const std::string& path, const TSourceFormat& format, TWorkingImage& image) {
    LoadWorkingBitmap(path, format, image.Bitmap);
}

}  // namespace clarovex
