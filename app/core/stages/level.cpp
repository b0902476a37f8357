// Level stage: the paper colour and the levels between paper and ink, given
// or estimated from the image's histograms.
#include "app/core/stages/level.h"

#include <algorithm>
#include <cmath>

#include "platform/colors.h"

namespace clarovex {

namespace {

// Paper-relative values of one channel: the paper maps to 255, brighter
// values stay at 255.
std::array<uint8_t, 256> RelativeTable(int paper) {
    std::array<uint8_t, 256> table{};
    for (int v = 0; v < 256; ++v) table[v] = static_cast<uint8_t>(std::min(255, v * 255 / paper));
    return table;
}

TKeyLevels WithPaper(TColor paper) {
    TKeyLevels levels;
    const TColor rgb = paper & 0xFFFFFF;
    // A channel of 0 would make every value of it paper-white.
    levels.PaperBGR = {std::max<uint8_t>(1, GetBValue(rgb)), std::max<uint8_t>(1, GetGValue(rgb)),
                       std::max<uint8_t>(1, GetRValue(rgb))};
    for (int c = 0; c < 3; ++c) levels.Relative[c] = RelativeTable(levels.PaperBGR[c]);
    return levels;
}

// Histograms of large images look at every second pixel of every second
// row: a quarter of an A4 page still has two million samples.
int SampleStep(const TBitmap& bitmap) {
    return int64_t{bitmap.Width()} * bitmap.Height() >= (int64_t{1} << 20) ? 2 : 1;
}

}  // namespace

TColor EstimatePaper(const TBitmap& bitmap) {
    // Per sum of the three channels: how many pixels, and their channel sums.
    struct TBin {
        uint64_t Count = 0, B = 0, G = 0, R = 0;
    };
    constexpr int Sums = 766, Light = 384;
    std::vector<TBin> bins(Sums);
    const int width = bitmap.Width(), step = SampleStep(bitmap);
    for (int y = 0; y < bitmap.Height(); y += step) {
        const uint8_t* p = bitmap.ScanLine(y);
        for (int x = 0; x < width; x += step, p += 3 * step) {
            TBin& bin = bins[p[0] + p[1] + p[2]];
            ++bin.Count;
            bin.B += p[0];
            bin.G += p[1];
            bin.R += p[2];
        }
    }
    // Noise spreads one paper colour over a few sums: the mode is taken over
    // windows of seven, the colour over the thirteen sums around it.
    auto window = [&](int centre, int half, auto field) {
        uint64_t total = 0;
        for (int s = std::max(0, centre - half); s <= std::min(Sums - 1, centre + half); ++s)
            total += bins[s].*field;
        return total;
    };
    int mode = -1;
    uint64_t best = 0;
    for (int s = Sums - 1; s >= Light; --s) {
        const uint64_t count = window(s, 3, &TBin::Count);
        if (count > best) best = count, mode = s;
    }
    if (mode < 0) return clWhite;
    const uint64_t n = window(mode, 6, &TBin::Count);
    auto mean = [&](uint64_t TBin::*field) {
        return static_cast<uint8_t>((window(mode, 6, field) + n / 2) / n);
    };
    return RGB(mean(&TBin::R), mean(&TBin::G), mean(&TBin::B));
}

std::array<uint64_t, 256> DarkestChannelHistogram(const TBitmap& bitmap, const TKeyLevels& levels) {
    std::array<uint64_t, 256> histogram{};
    const auto& rb = levels.Relative[0];
    const auto& rg = levels.Relative[1];
    const auto& rr = levels.Relative[2];
    const int width = bitmap.Width(), step = SampleStep(bitmap);
    for (int y = 0; y < bitmap.Height(); y += step) {
        const uint8_t* p = bitmap.ScanLine(y);
        for (int x = 0; x < width; x += step, p += 3 * step)
            ++histogram[std::min({rb[p[0]], rg[p[1]], rr[p[2]]})];
    }
    return histogram;
}

int AutomaticLevel(const std::array<uint64_t, 256>& histogram, const TKeyLevels& levels,
                   int fallback) {
    // The paper is the highest peak among the light values.
    int peak = -1;
    uint64_t height = 0;
    for (int v = 255; v >= 128; --v) {
        if (histogram[v] > height) height = histogram[v], peak = v;
    }
    if (peak < 0) return fallback;
    // Values no channel can take (the paper-relative tables skip some) are
    // no evidence of the peak's end.
    std::array<bool, 256> reachable{};
    for (const auto& table : levels.Relative)
        for (uint8_t v : table) reachable[v] = true;
    // Down from the peak to its foot: below 1/500 of its height the paper's
    // noise has ended (3.5 standard deviations of a normal peak) and what is
    // left is the ink's edge.
    int foot = peak;
    while (foot > 0 && (!reachable[foot - 1] || histogram[foot - 1] * 500 >= height)) --foot;
    // A peak that never ends is no paper.
    return foot > 0 ? foot - 1 : fallback;
}

int AutomaticSolidLevel(const std::array<uint64_t, 256>& histogram, int level) {
    if (level <= 0) return 0;
    const int top = std::min(level, 255);
    uint64_t ink = 0;
    for (int v = 0; v <= top; ++v) ink += histogram[v];
    if (ink == 0) return 0;
    uint64_t below = 0;
    for (int v = 0; v < top; ++v) {
        below += histogram[v];
        // The darkest fiftieth: solid ink, not a few dark specks.
        if (below * 50 >= ink) return v;
    }
    return top - 1;
}

TKeyLevels ResolveLevels(const TBitmap& bitmap, const TConversionOptions& options) {
    const TCleanOptions& clean = options.Clean;
    TKeyLevels levels = WithPaper(clean.Paper ? *clean.Paper : EstimatePaper(bitmap));
    levels.Level = options.Rules.RGBLevel;
    const bool soft = clean.Edges == TEdges::edSoft;
    const bool autoSolid = soft && !clean.SolidLevel;
    std::array<uint64_t, 256> histogram{};
    if (clean.AutoLevel || autoSolid) histogram = DarkestChannelHistogram(bitmap, levels);
    if (clean.AutoLevel) levels.Level = AutomaticLevel(histogram, levels, levels.Level);
    levels.Solid =
        autoSolid ? AutomaticSolidLevel(histogram, levels.Level) : clean.SolidLevel.value_or(0);
    return levels;
}

std::array<int, 3> ChannelLevels(const TKeyLevels& levels) {
    std::array<int, 3> result{};
    for (int c = 0; c < 3; ++c) {
        int highest = -1;
        for (int v = 0; v < 256; ++v)
            if (levels.Relative[c][v] <= levels.Level) highest = v;
        // Levels below 0 and above 255 keep their meaning: all or nothing is light.
        result[c] = levels.Level < 0 ? levels.Level : levels.Level > 255 ? levels.Level : highest;
    }
    return result;
}

}  // namespace clarovex
