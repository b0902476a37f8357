// Stage: the paper colour and the levels that key paper and ink.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "app/core/options.h"
#include "platform/bitmap.h"

namespace clarovex {

// The paper colour and the levels that key paper and ink. Levels are on the
// paper-relative scale: each channel divided by the paper's, times 255, so
// that the paper itself counts as 255 in every channel. With white paper
// that scale is the channels as they are.
struct TKeyLevels {
    // Blue, green, red, as the rows hold them; no channel below 1.
    std::array<uint8_t, 3> PaperBGR{255, 255, 255};
    // A pixel whose darkest paper-relative channel lies above it is paper.
    int Level = 200;
    // Soft edges: at or below it ink is fully opaque.
    int Solid = 0;
    // Soft edges: between the levels alpha is the pixel's contrast over that
    // of ink at the solid level (Ramp=contrast), not the linear ramp.
    bool ContrastRamp = false;
    // Paper-relative value of each channel value, min(255, v x 255 / paper), by channel.
    std::array<std::array<uint8_t, 256>, 3> Relative{};

    bool WhitePaper() const { return PaperBGR == std::array<uint8_t, 3>{255, 255, 255}; }
};

// The dominant light colour of the bitmap: the most common colour among
// those whose channels add up to at least half of white's. White when no
// pixel is that light. Images of a megapixel and more are sampled at every
// second pixel of every second row, here and in the histogram below.
TColor EstimatePaper(const TBitmap& bitmap);

// The paper and levels the options ask for, estimated from the bitmap where
// they say "auto". `warnings`, when given, receives what was passed over (an
// automatic level on an image without a clear paper peak).
TKeyLevels ResolveLevels(const TBitmap& bitmap, const TConversionOptions& options,
                         std::vector<std::string>* warnings = nullptr);

// Paper-relative histogram of the darkest channel of every pixel.
std::array<uint64_t, 256> DarkestChannelHistogram(const TBitmap& bitmap, const TKeyLevels& levels);

// The paper's peak in a histogram: the highest among the light values, its
// spread (sigma, from the half width on its dark side), and whether it is
// clear: a sigma of at most 24 levels and a quarter of the samples within
// three sigmas of it.
struct TPaperPeak {
    int Peak = -1;
    double Sigma = 0;
    bool Clear = false;
};
TPaperPeak PaperPeak(const std::array<uint64_t, 256>& histogram, const TKeyLevels& levels);

// The automatic level: just below the paper's peak, where the peak has
// fallen to 1/500 of its height, and never below six sigmas under the peak
// (what the paper's own spread allows, where a photograph's ink and shade
// keep the histogram up); `fallback` when there is no clear paper peak.
// `clearPeak`, when given, says whether there was one.
int AutomaticLevel(const std::array<uint64_t, 256>& histogram, const TKeyLevels& levels,
                   int fallback, bool* clearPeak = nullptr);
// The automatic level of a page divided by its local paper (Paper=local):
// the paper's peak is cut at white, which holds every pixel as bright as its
// estimate or brighter. Where the density just below white has fallen to a
// thirtieth, the paper has ended; never below AutomaticLevel's foot, but
// never nearer white than six sigmas of the paper's spread (from its half
// width below white), where the foot of a cut peak may lie.
int DividedPaperLevel(const std::array<uint64_t, 256>& histogram, const TKeyLevels& levels,
                      int fallback, bool* clearPeak = nullptr);
// The automatic solid level: the darkest fiftieth of the ink lies at or below it.
int AutomaticSolidLevel(const std::array<uint64_t, 256>& histogram, int level);

// For the pixel rules with a tinted paper: per channel (blue, green,
// red), the highest channel value that is not above the level once made
// paper-relative, so that "above it" keeps its meaning on each channel.
std::array<int, 3> ChannelLevels(const TKeyLevels& levels);

}  // namespace clarovex
