// The options of one conversion: the pixel rules, the output format and the
// optional stages. Batch mode, the command line and the window fill one of
// these and hand it to the pipeline (pipeline.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/graphics.h"

namespace clarovex {

// The settings of one pixel pass. The member defaults are the program's
// defaults: batch mode without a settings file and the window at its start.
struct PixelRules {
    int32_t RGBLevel = 200;
    bool GreyToWhite = false;
    bool Stamp = false;
    int32_t HueLo = 120;
    int32_t HueHi = 240;
    int32_t Brightness = 80;
    TColor StampColor = 12937777;
};

// The writers: RGB PNG with a colour key (or RGBA with soft edges), GIF,
// indexed PNG, one-page PDF.
enum class TOutputFormat { ofPng, ofGif, ofPng8, ofPdf };

// A length as given in the settings: pixels, or a physical length.
struct TLength {
    double Value = 0;       // 0: not given
    bool Physical = false;  // Value in inches when true, else in pixels

    bool Given() const { return Value > 0; }
    // Pixels at a density in dots per inch.
    double Pixels(double dpi) const { return Physical ? Value * dpi : Value; }
};

enum class TEdges { edHard, edSoft };

// A size of specks or holes: a number of pixels, or an area in square
// millimetres that the source's resolution turns into pixels.
struct TSpeckSize {
    double Value = 0;
    bool SquareMillimetres = false;

    bool Off() const { return Value <= 0; }
    // Pixels at the resolution (dots per inch; 0 counts as 300), rounded.
    int64_t Pixels(double dpiX, double dpiY) const;
};

// The stages beyond the described rules. Every member default leaves the
// conversion exactly as the described rules make it.
struct TCleanOptions {
    TEdges Edges = TEdges::edHard;
    // RGBLevel chosen from the image's histogram instead of Rules.RGBLevel.
    bool AutoLevel = false;
    // Soft edges: from this level (and below) ink is fully opaque; nullopt:
    // chosen from the image.
    std::optional<int> SolidLevel;
    // The paper colour the levels are measured against; nullopt: estimated
    // from the image. White leaves the described rules as they are.
    std::optional<TColor> Paper = TColor{0xFFFFFF};
    // Divide the slowly varying background out before the levels.
    bool Flatten = false;
    TSpeckSize Specks;
    TSpeckSize Holes;
    // GIF with soft edges: partly covered pixels composed over this colour;
    // nullopt: alpha from one half up is opaque, the rest transparent.
    std::optional<TColor> Matte;
};

struct TConversionOptions {
    PixelRules Rules;
    // "OUT_FILE_EXT" as read: "PNG" when the key is missing, empty when there
    // is no settings file.
    std::string OutFileExt;
    TCleanOptions Clean;

    // Fitting the mark to documents; every item is off by default.
    bool Crop = false;  // cut to the mark's bounding box
    TLength CropMargin;
    bool KeepDpi = false;             // write the source's density (PNG pHYs)
    double Dpi = 0;                   // dots per inch to write instead of the source's; 0: none
    TLength Width, Height;            // target size, aspect ratio kept
    int MaxWidth = 0, MaxHeight = 0;  // pixels; 0: no limit
    bool AutoOrient = false;          // apply a JPEG's EXIF orientation, a TIFF's Orientation tag
    // The Format key; when set it wins over OutFileExt.
    std::optional<TOutputFormat> FormatSetting;
    uint64_t MaxBytes = 0;  // largest output file; 0: no limit
    // The pages of a source of several (TIFF) to convert: ranges from 1,
    // inclusive; empty: every page.
    std::vector<std::pair<int, int>> Pages;

    // True when OutFileExt, trimmed and upper-cased, is "GIF".
    bool Gif() const;
    TOutputFormat OutputFormat() const;
    // True when the output is to carry a physical size (PNG pHYs).
    bool WritesDensity() const {
        return KeepDpi || Dpi > 0 || (Width.Given() && Width.Physical) ||
               (Height.Given() && Height.Physical);
    }
};

// The batch settings are the options read from the settings file.
using TBatchSettings = TConversionOptions;

}  // namespace clarovex
