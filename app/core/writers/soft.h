// Writers of soft edges: the RGBA PNG and the bitmap a GIF is made from.
#pragma once

#include <memory>
#include <optional>

#include "app/core/working_image.h"
#include "platform/colors.h"

namespace clarovex {

class TPNGObject;

// An 8-bit RGBA PNG (colour type 6) of an image with soft edges.
std::unique_ptr<TPNGObject> MakeRgbaPng(const TWorkingImage& image);

// The 24-bit bitmap a GIF of soft edges is made from, white where it is to
// be transparent: without a matte, pixels of alpha 128 and more keep their
// colour; with one, every pixel with alpha above 0 is composed over it. The
// result may be the image's own bitmap.
void SoftEdgesForGif(const TWorkingImage& image, const std::optional<TColor>& matte,
                     TBitmap& result);

}  // namespace clarovex
