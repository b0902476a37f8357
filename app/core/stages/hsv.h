// Colour to hue, saturation and value, for the pixel rules and the window.
#pragma once

#include "platform/colors.h"

namespace clarovex {

struct HsvTriple {
    double Hue = 0;         // degrees, 0 <= Hue < 360; 300 for every grey
    double Saturation = 0;  // percent
    double Value = 0;       // percent: largest channel x 100 / 255
};

HsvTriple ColorToHsv(TColor color);

// The hue alone, for the pixel pass: hue in degrees of the channels (0..255
// each), identical to ColorToHsv's Hue.
double HueOfChannels(int r, int g, int b);

}  // namespace clarovex
