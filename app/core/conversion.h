// The conversion at the heart of the program: colour to HSV, the pixel rules
// that whiten the background and recolour a hue range, loading a source into
// the 24-bit working bitmap, and wrapping the result as a transparent PNG/GIF.
#pragma once

#include <memory>
#include <string>

#include "platform/bitmap.h"
#include "platform/picture.h"

namespace clarovex {

class TPNGObject;
class TGIFImage;

struct HsvTriple {
    double Hue = 0;         // degrees, 0 <= Hue < 360; 300 for every grey
    double Saturation = 0;  // percent
    double Value = 0;       // percent: largest channel x 100 / 255
};

HsvTriple ColorToHsv(TColor color);

struct PixelRules {
    int32_t RGBLevel = 200;
    bool GreyToWhite = false;
    bool Stamp = false;
    int32_t HueLo = 120;
    int32_t HueHi = 240;
    int32_t Brightness = 80;
    TColor StampColor = 12937777;
};

// Which loader column applies: the interactive one knows ".JPG", ".BMP",
// ".PNG"; the batch one also ".JPEG".
enum class TLoadMode { lmInteractive, lmBatch };

// Upper-cased extension from the last full stop of the file name on ("" when none).
std::string UpperExtension(const std::string& path);

// Decodes the file into the working image's bitmap, chosen by the upper-cased
// extension, then sets the bitmap to 24 bits. Returns false (and leaves the
// working image alone) for an extension the mode has no loader for.
bool LoadWorkingBitmap(const std::string& path, const std::string& upperExtension, TImage& work,
                       TLoadMode mode);

// The pixel pass over a 24-bit bitmap, in place.
void ApplyPixelRules(TBitmap& bitmap, const PixelRules& rules);

// A new 8-bit RGB PNG of the working bitmap with white as its tRNS colour key.
std::unique_ptr<TPNGObject> MakeTransparentPng(TImage& work);
// A new one-frame GIF of the working bitmap (web cube, packed by use) with
// white as its transparent index.
std::unique_ptr<TGIFImage> MakeTransparentGif(TImage& work);
// MakeTransparentGif, written to the file (safely: an old file survives a failure).
void SaveTransparentGif(TImage& work, const std::string& fileName);

}  // namespace clarovex
