// Turning platform graphics into GIF data: a graphic into one frame (the
// routes by pixel format, the mask of a transparent source) and into a
// one-frame image. The GIF model itself knows no bitmaps.
#pragma once

#include "gif/gif_image.h"

namespace clarovex {

// Fills the frame from the source: another frame is copied; a bitmap of 1, 4
// or 8 bits per pixel gives its indices and colour table; any other bitmap is
// first reduced with the owning image's settings (which converts the
// caller's bitmap to 24 bits in place); any other graphic is drawn into a
// bitmap first; a picture gives its graphic. A transparent bitmap's colour
// becomes the frame's transparent index. Anything else raises EConvertError.
void AssignGraphic(TGIFSubImage& frame, const TPersistent* source);

// A GIF image (or nothing) assigns as the image's own Assign; any other
// source becomes the image's only frame as above.
void AssignGraphic(TGIFImage& image, const TPersistent* source);

// Makes the frame AssignGraphic the GIF model's frame import (SetFrameImport),
// so that TGIFImage::Assign, TGIFImage::AddFrame and TGIFSubImage::Assign
// accept bitmaps and other graphics. A program that links this file has it
// installed before main; calling it again does no harm.
void InstallFrameImport();

}  // namespace clarovex
