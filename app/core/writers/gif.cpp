// Writer: the transparent GIF of the working bitmap.
#include "app/core/writers/gif.h"

#include "gif/gif_extensions.h"
#include "gif/gif_image.h"
#include "palette/frame_import.h"
#include "palette/pack_by_use.h"

namespace clarovex {

std::unique_ptr<TGIFImage> MakeTransparentGif(const TBitmap& bitmap) {
    // The creation defaults reduce to the web cube, nearest colour, no dithering.
    auto gif = std::make_unique<TGIFImage>();
    AssignGraphic(*gif, &bitmap);
    TGIFSubImage* frame = gif->Frames().Frame(0);
    // Packed first, so that the key is looked up in the packed table.
    PackByUse(frame->LocalColorTable());
    auto control = std::make_unique<TGIFGraphicControlExtension>(frame);
    control->SetUseTransparency(true);
    control->SetKeyColor(clWhite);
    frame->ExtensionBlocks().Add(std::move(control));
    return gif;
}

}  // namespace clarovex
