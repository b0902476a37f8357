// The described conversion: colour to HSV, the pixel rules that whiten the
// background and recolour a hue range, loading a source into the 24-bit
// working bitmap, and wrapping the result as a transparent PNG or GIF.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "app/core/file_names.h"
#include "app/core/options.h"
#include "app/core/source_formats.h"
#include "platform/bitmap.h"

namespace clarovex {

class TPNGObject;
class TGIFImage;

struct HsvTriple {
    double Hue = 0;         // degrees, 0 <= Hue < 360; 300 for every grey
    double Saturation = 0;  // percent
    double Value = 0;       // percent: largest channel x 100 / 255
};

HsvTriple ColorToHsv(TColor color);

// Decodes the file through the format's loader into the bitmap, which then
// becomes 24-bit. On failure the bitmap keeps what it held.
void LoadWorkingBitmap(const std::string& path, const TSourceFormat& format, TBitmap& bitmap);

// The pixel pass over a 24-bit bitmap, in place.
void ApplyPixelRules(TBitmap& bitmap, const PixelRules& rules);
// The same with a level of its own for each channel (blue, green, red) in
// place of RGBLevel: the level measured against a paper that is not white.
void ApplyPixelRules(TBitmap& bitmap, const PixelRules& rules,
                     const std::array<int, 3>& channelLevels);

// A new 8-bit RGB PNG of the working bitmap with white as its tRNS colour key.
std::unique_ptr<TPNGObject> MakeTransparentPng(const TBitmap& bitmap);
// A new one-frame GIF of the working bitmap (web cube, packed by use) with
// white as its transparent index.
std::unique_ptr<TGIFImage> MakeTransparentGif(const TBitmap& bitmap);

}  // namespace clarovex
