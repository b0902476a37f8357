// Level stage: the paper colour and the levels between paper and ink, given
// or estimated from the image's histograms.
#include "app/core/stages/level.h"

#include <algorithm>
#include <cmath>

#include "app/core/core_texts.h"
#include "app/core/working_image.h"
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

// Paper-relative values some channel can take.
std::array<bool, 256> Reachable(const TKeyLevels& levels) {
    std::array<bool, 256> reachable{};
    for (const auto& table : levels.Relative)
        for (uint8_t v : table) reachable[v] = true;
    return reachable;
}

// Beyond this spread the light values hold no paper peak (a photograph of
// uneven light, a picture).
constexpr double MaxPaperSigma = 24;
// How far below the paper's peak, in its sigmas, ink always lies.
constexpr double PaperSigmas = 6;
// On a page divided by its local paper: the paper ends where its density
// has fallen to this part of its height just below white.
constexpr uint64_t DividedPaperEnd = 30;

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

TPaperPeak PaperPeak(const std::array<uint64_t, 256>& histogram, const TKeyLevels& levels) {
    TPaperPeak paper;
    uint64_t height = 0;
    for (int v = 255; v >= 128; --v) {
        if (histogram[v] > height) height = histogram[v], paper.Peak = v;
    }
    if (paper.Peak < 0) return paper;
    const std::array<bool, 256> reachable = Reachable(levels);
    // The spread from the half width on the dark side (the light side is
    // cut at 255): a normal peak falls to half its height at 1.18 sigma.
    int above = paper.Peak, below = paper.Peak - 1;
    for (; below >= 0; --below) {
        if (!reachable[below]) continue;
        if (histogram[below] * 2 < height) break;
        above = below;
    }
    if (below < 0) return paper;
    // Where between the last value above half the height and the first below
    // it the peak crosses the half.
    const double up = static_cast<double>(histogram[above]);
    const double down = static_cast<double>(histogram[below]);
    const double crossing = below + (above - below) * (static_cast<double>(height) / 2 - down) /
                                        std::max(1.0, up - down);
    paper.Sigma = std::max(1.0, (paper.Peak - crossing) / 1.1774);
    // A clear peak is narrow and holds a good share of the image.
    uint64_t total = 0, near = 0;
    const int from = std::max(0, paper.Peak - static_cast<int>(std::ceil(3 * paper.Sigma)));
    for (int v = 0; v < 256; ++v) {
        total += histogram[v];
        if (v >= from) near += histogram[v];
    }
    paper.Clear = paper.Sigma <= MaxPaperSigma && near * 4 >= total;
    return paper;
}

int AutomaticLevel(const std::array<uint64_t, 256>& histogram, const TKeyLevels& levels,
                   int fallback, bool* clearPeak) {
    const TPaperPeak paper = PaperPeak(histogram, levels);
    if (clearPeak != nullptr) *clearPeak = paper.Clear;
    // The paper is the highest peak among the light values.
    const int peak = paper.Peak;
    if (peak < 0 || !paper.Clear) return fallback;
    const uint64_t height = histogram[peak];
    // Values no channel can take (the paper-relative tables skip some) are
    // no evidence of the peak's end.
    const std::array<bool, 256> reachable = Reachable(levels);
    // Down from the peak to its foot: below 1/500 of its height the paper's
    // noise has ended (3.5 standard deviations of a normal peak) and what is
    // left is the ink's edge.
    int foot = peak;
    while (foot > 0 && (!reachable[foot - 1] || histogram[foot - 1] * 500 >= height)) --foot;
    // The paper's own statistics allow every value further than six sigmas
    // below its peak to be ink, however much ink and shade keep the
    // histogram above the foot's height (a photograph's tail).
    // A peak at the top of the scale is cut there, its half width no measure
    // of its spread: the foot alone decides.
    int top = 255;
    while (top > 0 && !reachable[top]) --top;
    if (peak >= top) return foot > 0 ? foot - 1 : fallback;
    const int allowed = peak - static_cast<int>(std::ceil(PaperSigmas * paper.Sigma));
    return std::max(foot > 0 ? foot - 1 : 0, std::max(0, allowed));
}

int DividedPaperLevel(const std::array<uint64_t, 256>& histogram, const TKeyLevels& levels,
                      int fallback, bool* clearPeak) {
    const int level = AutomaticLevel(histogram, levels, fallback, clearPeak);
    const TPaperPeak paper = PaperPeak(histogram, levels);
    const std::array<bool, 256> reachable = Reachable(levels);
    int top = 255;
    while (top > 0 && !reachable[top]) --top;
    if (!paper.Clear || paper.Peak < top) return level;
    // White holds every pixel at least as bright as its estimate: a count,
    // not a density, so its 1/500 foot lies far down, where faint ink of
    // every contrast may keep the histogram above it until the ink's count
    // happens to dip. The paper's density is the count just below white.
    std::vector<int> values;
    for (int v = top - 1; v >= 0; --v)
        if (reachable[v]) values.push_back(v);
    if (values.size() < 4) return level;
    size_t highest = 0;
    for (size_t i = 1; i < 3; ++i)
        if (histogram[size_t(values[i])] > histogram[size_t(values[highest])]) highest = i;
    const uint64_t height = histogram[size_t(values[highest])];
    // The density over five neighbouring values, for the noise of a small page.
    auto density = [&](size_t i) {
        uint64_t sum = 0, n = 0;
        for (size_t j = i >= 2 ? i - 2 : 0; j <= std::min(values.size() - 1, i + 2); ++j, ++n)
            sum += histogram[size_t(values[j])];
        return static_cast<double>(sum) / static_cast<double>(n);
    };
    size_t end = 1;
    while (end < values.size() &&
           density(end) * static_cast<double>(DividedPaperEnd) >= static_cast<double>(height))
        ++end;
    if (end >= values.size()) return level;
    // Paper of a normal spread ends there at 2.6 sigmas, and the foot of a
    // peak cut at white lies at 3.3: the level stays at least six sigmas
    // (from the half width below white) under white.
    size_t half = highest;
    while (half < values.size() && histogram[size_t(values[half])] * 2 >= height) ++half;
    if (half >= values.size()) return level;
    const double up = static_cast<double>(histogram[size_t(values[half - 1])]);
    const double down = static_cast<double>(histogram[size_t(values[half])]);
    const double crossing = values[half] + (values[half - 1] - values[half]) *
                                               (static_cast<double>(height) / 2 - down) /
                                               std::max(1.0, up - down);
    const double sigma = std::max(1.0, (top - crossing) / 1.1774);
    const int allowed = top - static_cast<int>(std::ceil(PaperSigmas * sigma));
    return std::min(std::max(level, values[end]), allowed);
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

TKeyLevels ResolveLevels(const TBitmap& bitmap, const TConversionOptions& options,
                         std::vector<std::string>* warnings) {
    const TCleanOptions& clean = options.Clean;
    TKeyLevels levels = WithPaper(clean.Paper ? *clean.Paper : EstimatePaper(bitmap));
    levels.Level = options.Rules.RGBLevel;
    levels.ContrastRamp = clean.ContrastRamp;
    const bool soft = clean.Edges == TEdges::edSoft;
    const bool autoSolid = soft && !clean.SolidLevel;
    std::array<uint64_t, 256> histogram{};
    if (clean.AutoLevel || autoSolid) histogram = DarkestChannelHistogram(bitmap, levels);
    if (clean.AutoLevel) {
        bool clear = false;
        levels.Level = clean.LocalPaper ? DividedPaperLevel(histogram, levels, levels.Level, &clear)
                                        : AutomaticLevel(histogram, levels, levels.Level, &clear);
        if (!clear && warnings != nullptr)
            warnings->push_back(Format(texts::NoPaperPeak, levels.Level));
    }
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
