// The stages that clean a mark beyond the described rules, each in a file of
// its own, and the writers of soft edges. RunStages (pipeline.cpp) calls them
// in order: flatten, level, the rules or soft alpha, speck removal.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/core/options.h"
#include "app/core/pipeline.h"

namespace clarovex {

// ------------------------------------------------------------------ level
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
// they say "auto".
// `warnings`, when given, receives what was passed over (an automatic level
// on an image without a clear paper peak).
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
// The automatic solid level: the darkest fiftieth of the ink lies at or below it.
int AutomaticSolidLevel(const std::array<uint64_t, 256>& histogram, int level);

// For the described rules with a tinted paper: per channel (blue, green,
// red), the highest channel value that is not above the level once made
// paper-relative, so that "above it" keeps its meaning on each channel.
std::array<int, 3> ChannelLevels(const TKeyLevels& levels);

// ---------------------------------------------------------------- flatten
// Estimates the slowly varying background (cells of 32 x 32 pixels, the
// light part of each, cells mostly covered by ink filled from their
// neighbours) and divides it out, so the paper becomes white everywhere.
void FlattenBackground(TBitmap& bitmap);

// ------------------------------------------------------------- soft alpha
// Soft edges in place of the described pass: Alpha from the paper-relative
// darkest channel (0 above Level, 255 at Solid and below, a ramp between,
// never less than the ink colour needs to stay within range), the bitmap the
// ink colour un-premultiplied against the paper (white where alpha is 0),
// the print colour where the ink's own colour passes the recolour test.
void ApplySoftAlpha(TWorkingImage& image, const PixelRules& rules, const TKeyLevels& levels);

// ----------------------------------------------------------------- specks
// Removes 8-connected groups of ink smaller than `specks` pixels and fills
// 4-connected holes (groups of paper enclosed by ink) smaller than `holes`
// pixels; 0 leaves either alone. Ink is a pixel that is not white, with soft
// edges one whose alpha is above 0.
void RemoveSpecks(TWorkingImage& image, int64_t specks, int64_t holes);

// ---------------------------------------------------------------- writers
// An 8-bit RGBA PNG (colour type 6) of an image with soft edges.
std::unique_ptr<TPNGObject> MakeRgbaPng(const TWorkingImage& image);

// The 24-bit bitmap a GIF of soft edges is made from, white where it is to
// be transparent: without a matte, pixels of alpha 128 and more keep their
// colour; with one, every pixel with alpha above 0 is composed over it. The
// result may be the image's own bitmap.
void SoftEdgesForGif(const TWorkingImage& image, const std::optional<TColor>& matte,
                     TBitmap& result);

}  // namespace clarovex
