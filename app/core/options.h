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

    bool operator==(const PixelRules&) const = default;
};

// The writers: RGB PNG with a colour key (or RGBA with soft edges), GIF,
// indexed PNG, one-page PDF, the mark traced into outlines as SVG.
enum class TOutputFormat { ofPng, ofGif, ofPng8, ofPdf, ofSvg };

// A length as given in the settings: pixels, or a physical length.
struct TLength {
    double Value = 0;       // 0: not given
    bool Physical = false;  // Value in inches when true, else in pixels

    bool Given() const { return Value > 0; }
    // Pixels at a density in dots per inch.
    double Pixels(double dpi) const { return Physical ? Value * dpi : Value; }

    bool operator==(const TLength&) const = default;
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

    bool operator==(const TSpeckSize&) const = default;
};

// The stages beyond the pixel rules. Every member default leaves the
// conversion exactly as the pixel rules alone make it.
struct TCleanOptions {
    TEdges Edges = TEdges::edHard;
    // RGBLevel chosen from the image's histogram instead of Rules.RGBLevel.
    bool AutoLevel = false;
    // Soft edges: from this level (and below) ink is fully opaque; nullopt:
    // chosen from the image.
    std::optional<int> SolidLevel;
    // The paper colour the levels are measured against; nullopt: estimated
    // from the image. White leaves the pixel rules as they are.
    std::optional<TColor> Paper = TColor{0xFFFFFF};
    // Divide the slowly varying background out before the levels.
    bool Flatten = false;
    // Soft edges: alpha between the levels in proportion to the pixel's
    // contrast (Ramp=contrast) instead of the linear ramp.
    bool ContrastRamp = false;
    // Paper=local: the paper estimated around every pixel and divided out
    // first (Paper is then white).
    bool LocalPaper = false;
    TSpeckSize Specks;
    TSpeckSize Holes;
    // GIF with soft edges: partly covered pixels composed over this colour;
    // nullopt: alpha from one half up is opaque, the rest transparent.
    std::optional<TColor> Matte;
    // Hard edges: pure greys are judged by the level like any other pixel
    // instead of all becoming white (Greys=keep), so black and grey ink stays.
    bool KeepGreys = false;
    // An empty result (every pixel paper) fails the conversion instead of
    // being written (Empty=fail).
    bool EmptyFails = false;

    bool operator==(const TCleanOptions&) const = default;
};

// Tracing the mark into filled outlines (SVG, and PDF with Vector=1).
struct TVectorOptions {
    // Format=pdf: the page holds the outlines instead of the image.
    bool Pdf = false;
    // Ink colours traced, one path each; 0: as many as the ink has, at most 8.
    int Colors = 1;
    // Corner threshold: 0 keeps every corner sharp (outlines of straight
    // pieces, closest to the pixels), higher values round them into curves.
    double Smooth = 0;
    // Outlines enclosing at most this many pixels are dropped; nullopt: one
    // below Specks when that is given, else 2.
    std::optional<int> Speckle;
    // How far joined curves may stray from the outline, in pixels; 0: no joining.
    double Optimize = 0.2;
    // Bounds: a mark whose outlines need more points, or whose tracing takes
    // longer (seconds), fails instead of being written.
    int64_t MaxPoints = 1'000'000;
    double TimeBudget = 120;

    bool operator==(const TVectorOptions&) const = default;
};

struct TConversionOptions {
    PixelRules Rules;
    // "OUT_FILE_EXT" as read: "PNG" when the key is missing, empty when there
    // is no settings file.
    std::string OutFileExt;
    TCleanOptions Clean;

    // Fitting the mark to documents; every item is off by default.
    // The part of the source to keep (its pixels, clipped to it), cut before
    // the crop to the mark; nothing: the whole source.
    std::optional<TRect> CropRect;
    bool Crop = false;  // cut to the mark's bounding box
    TLength CropMargin;
    bool KeepDpi = false;             // write the source's density (PNG pHYs)
    double Dpi = 0;                   // dots per inch to write instead of the source's; 0: none
    TLength Width, Height;            // target size, aspect ratio kept
    int MaxWidth = 0, MaxHeight = 0;  // pixels; 0: no limit
    bool AutoOrient = false;          // apply a JPEG's EXIF orientation, a TIFF's Orientation tag
    // The Format key; when set it wins over OutFileExt.
    std::optional<TOutputFormat> FormatSetting;
    uint64_t MaxBytes = 0;      // largest output file; 0: no limit
    std::string MaxBytesGiven;  // as written ("0.5", "64K"), for messages
    TVectorOptions Vector;
    // The pages of a source of several (TIFF) to convert: ranges from 1,
    // inclusive; empty: every page.
    std::vector<std::pair<int, int>> Pages;

    // True when OutFileExt, trimmed and upper-cased, is "GIF".
    bool Gif() const;
    TOutputFormat OutputFormat() const;
    // True when the result is traced into outlines (SVG, or PDF with Vector=1).
    bool Traced() const {
        const TOutputFormat format = OutputFormat();
        return format == TOutputFormat::ofSvg || (format == TOutputFormat::ofPdf && Vector.Pdf);
    }
    // True when the output is to carry a physical size (PNG pHYs).
    bool operator==(const TConversionOptions&) const = default;
    bool WritesDensity() const {
        return KeepDpi || Dpi > 0 || (Width.Given() && Width.Physical) ||
               (Height.Given() && Height.Physical);
    }
    // True when the load is to read the source's density (and a JPEG's
    // EXIF for it): it is written, measures a PDF page, or a crop margin in
    // physical units.
    bool ReadsDensity() const {
        return WritesDensity() || OutputFormat() == TOutputFormat::ofPdf ||
               OutputFormat() == TOutputFormat::ofSvg ||
               (CropMargin.Given() && CropMargin.Physical);
    }
};

}  // namespace clarovex
