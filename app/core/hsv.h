// The hue alone, for the pixel pass, computed exactly as ColorToHsv does.
#pragma once

namespace clarovex {

// Hue in degrees of the channels (0..255 each), identical to ColorToHsv's Hue.
double HueOfChannels(int r, int g, int b);

}  // namespace clarovex
