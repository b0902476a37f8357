// The options of one conversion: the pixel rules, the output format and the
// optional stages. Batch mode, the command line and the window fill one of
// these and hand it to the pipeline (pipeline.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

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

enum class TOutputFormat { ofPng, ofGif };

struct TConversionOptions {
    PixelRules Rules;
    // "OUT_FILE_EXT" as read: "PNG" when the key is missing, empty when there
    // is no settings file.
    std::string OutFileExt;

    // True when OutFileExt, trimmed and upper-cased, is "GIF".
    bool Gif() const;
    TOutputFormat OutputFormat() const;
};

// The batch settings are the options read from the settings file.
using TBatchSettings = TConversionOptions;

}  // namespace clarovex
