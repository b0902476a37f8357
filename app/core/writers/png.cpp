// Writer: the transparent PNG of the working bitmap.
#include "app/core/writers/png.h"

#include "platform/colors.h"
#include "png/png_object.h"

namespace clarovex {

std::unique_ptr<TPNGObject> MakeTransparentPng(const TBitmap& bitmap) {
    auto png = std::make_unique<TPNGObject>();
    png->Assign(&bitmap);
    png->SetTransparent(true);
    png->SetKeyColor(clWhite);
    return png;
}

std::unique_ptr<TPNGObject> MakeTransparentPng(TBitmap&& bitmap) {
    auto png = std::make_unique<TPNGObject>();
    // What Assign passes, read before the pixels go.
    const bool transparent = bitmap.Transparent();
    const TColor color = ColorToRGB(bitmap.TransparentColor());
    png->ImportBitmap(std::move(bitmap), transparent, color);
    png->SetTransparent(true);
    png->SetKeyColor(clWhite);
    return png;
}

}  // namespace clarovex
