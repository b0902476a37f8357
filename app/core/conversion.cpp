// Loading a source into the working bitmap, and the transparent PNG.
#include "app/core/conversion.h"

#include "platform/colors.h"
#include "platform/exceptions.h"
#include "platform/jpeg.h"
#include "png/png_object.h"

namespace clarovex {

bool LoadWorkingBitmap(const std::string& path, const std::string& upperExtension, TImage& work,
                       TLoadMode mode) {
    const bool jpeg =
        upperExtension == ".JPG" || (mode == TLoadMode::lmBatch && upperExtension == ".JPEG");
    if (jpeg) {
        TJPEGImage image;
        image.LoadFromFile(path);
        image.DIBNeeded();
        TBitmap* bitmap = work.Picture().Bitmap();
        bitmap->SetPixelFormat(pf24bit);
        // The bitmap takes the decoded image; handing the buffer over gives
        // the same pixels as a copy without the second full-size buffer.
        bitmap->TakeContents(image.Bitmap());
    } else if (upperExtension == ".BMP") {
        work.Picture().LoadFromFile(path);
    } else if (upperExtension == ".PNG") {
        TPNGObject png;
        png.LoadFromFile(path);
        TBitmap* bitmap = work.Picture().Bitmap();
        // Transparent parts of the PNG come out white: it is drawn onto white.
        bitmap->Allocate(png.Width(), png.Height(), pf24bit);
        bitmap->Canvas().BrushColor = clWhite;
        bitmap->Canvas().FillRect(Rect(0, 0, png.Width(), png.Height()));
        bitmap->Assign(&png);
    } else {
        return false;
    }
    // A file may describe an image without pixels; converting it would
    // write a PNG that no reader accepts.
    if (work.Picture().Bitmap()->Empty()) throw EInvalidGraphic("The image has no pixels");
    work.Picture().Bitmap()->SetPixelFormat(pf24bit);
    return true;
}

std::unique_ptr<TPNGObject> MakeTransparentPng(TImage& work) {
    auto png = std::make_unique<TPNGObject>();
    png->Assign(work.Picture().Bitmap());
    png->SetTransparent(true);
    png->SetKeyColor(clWhite);
    return png;
}

}  // namespace clarovex
