// The tracer: the ink's colours found on a histogram of its solid pixels,
// each pixel given to one colour, each colour's pixels traced by potrace.
#include "app/core/writers/trace.h"

#include <potracelib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <memory>

#include "app/core/core_texts.h"
#include "app/core/pipeline.h"

namespace clarovex {

namespace {

constexpr TColor White = 0xFFFFFF;
// Automatic colours: a split is kept only while every two colours lie at
// least this far apart (RGB distance, neither a mixture of the other with
// white) and each holds this share of the ink.
constexpr double AutoDistance = 48;
constexpr double AutoShare = 0.005;
constexpr int LloydRounds = 8;
// A layer whose pixel edges outnumber the point budget this many times is
// refused before tracing: potrace's work and memory (some 140 bytes an edge)
// grow with the edges, and outlines of noise need a point for every two
// edges (marks need one for every seven or so).
constexpr int64_t EdgesPerPoint = 2;

struct TRgb {
    double R = 0, G = 0, B = 0;
};

double Distance2(const TRgb& a, const TRgb& b) {
    const double r = a.R - b.R, g = a.G - b.G, b2 = a.B - b.B;
    return r * r + g * g + b2 * b2;
}

TRgb RgbOf(TColor color) {
    return {static_cast<double>(color & 0xFF), static_cast<double>((color >> 8) & 0xFF),
            static_cast<double>((color >> 16) & 0xFF)};
}

TColor ColorOf(const TRgb& c) {
    const auto channel = [](double v) {
        return static_cast<TColor>(std::clamp(static_cast<int>(std::lround(v)), 0, 255));
    };
    return channel(c.R) | channel(c.G) << 8 | channel(c.B) << 16;
}

double Luma(const TRgb& c) {
    return 0.299 * c.R + 0.587 * c.G + 0.114 * c.B;
}

TColor PixelColor(const uint8_t* row, int x) {
    const uint8_t* p = row + 3 * static_cast<ptrdiff_t>(x);
    return static_cast<TColor>(p[2]) | static_cast<TColor>(p[1]) << 8 |
           static_cast<TColor>(p[0]) << 16;
}

// Ink of the pixel: not white with hard edges, covered at least one half with soft ones.
bool TracedInk(const TWorkingImage& image, const uint8_t* row, int x, int y) {
    if (image.HasAlpha())
        return image.Alpha[static_cast<size_t>(y) * static_cast<size_t>(image.Bitmap.Width()) +
                           static_cast<size_t>(x)] >= 128;
    return PixelColor(row, x) != White;
}

// Squared distance from a colour to the mixtures of the ink with white paper.
double MixtureDistance2(const TRgb& pixel, const TRgb& ink) {
    const TRgb d{255 - ink.R, 255 - ink.G, 255 - ink.B};
    const TRgb p{255 - pixel.R, 255 - pixel.G, 255 - pixel.B};
    const double length2 = d.R * d.R + d.G * d.G + d.B * d.B;
    const double t =
        length2 > 0 ? std::clamp((p.R * d.R + p.G * d.G + p.B * d.B) / length2, 0.0, 1.0) : 0;
    return Distance2(p, {t * d.R, t * d.G, t * d.B});
}

// A histogram bin of colours at 5 bits a channel: weight and weighted sums.
struct TBin {
    double Weight = 0;
    TRgb Sum;
    TRgb Mean() const { return {Sum.R / Weight, Sum.G / Weight, Sum.B / Weight}; }
};

// The ink's colours, solid pixels only when there are any: with hard edges
// those whose four neighbours are ink too, with soft edges fully covered
// ones; otherwise every ink pixel, weighted by its coverage. The print
// colour's pixels are left out when `print` is set.
std::vector<TBin> InkHistogram(const TWorkingImage& image, const TColor* print) {
    const int width = image.Bitmap.Width(), height = image.Bitmap.Height();
    std::vector<TBin> solid(32768), all(32768);
    bool anySolid = false;
    const auto ink = [&](const uint8_t* row, int x, int y) {
        if (image.HasAlpha())
            return image.Alpha[static_cast<size_t>(y) * static_cast<size_t>(width) +
                               static_cast<size_t>(x)] > 0;
        return PixelColor(row, x) != White;
    };
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = image.Bitmap.ScanLine(y);
        const uint8_t* above = y > 0 ? image.Bitmap.ScanLine(y - 1) : nullptr;
        const uint8_t* below = y + 1 < height ? image.Bitmap.ScanLine(y + 1) : nullptr;
        for (int x = 0; x < width; ++x) {
            if (!ink(row, x, y)) continue;
            const TColor color = PixelColor(row, x);
            if (print != nullptr && color == *print) continue;
            const TRgb c = RgbOf(color);
            const size_t bin =
                (color & 0xF8) >> 3 | (color & 0xF800) >> 6 | (color & 0xF80000) >> 9;
            bool isSolid;
            double weight = 1;
            if (image.HasAlpha()) {
                const uint8_t a = image.Alpha[static_cast<size_t>(y) * static_cast<size_t>(width) +
                                              static_cast<size_t>(x)];
                isSolid = a == 255;
                weight = a / 255.0;
            } else {
                isSolid = x > 0 && x + 1 < width && above != nullptr && below != nullptr &&
                          ink(row, x - 1, y) && ink(row, x + 1, y) && ink(above, x, y - 1) &&
                          ink(below, x, y + 1);
            }
            TBin& a = all[bin];
            a.Weight += weight;
            a.Sum.R += weight * c.R, a.Sum.G += weight * c.G, a.Sum.B += weight * c.B;
            if (isSolid) {
                anySolid = true;
                TBin& s = solid[bin];
                s.Weight += 1;
                s.Sum.R += c.R, s.Sum.G += c.G, s.Sum.B += c.B;
            }
        }
    }
    std::vector<TBin>& chosen = anySolid ? solid : all;
    std::vector<TBin> bins;
    for (const TBin& b : chosen)
        if (b.Weight > 0) bins.push_back(b);
    return bins;
}

size_t Nearest(const TRgb& colour, const std::vector<TRgb>& centres) {
    size_t best = 0;
    for (size_t k = 1; k < centres.size(); ++k)
        if (Distance2(colour, centres[k]) < Distance2(colour, centres[best])) best = k;
    return best;
}

// Lloyd's rounds over the bins; returns each centre's weight.
std::vector<double> Refine(const std::vector<TBin>& bins, std::vector<TRgb>& centres) {
    std::vector<double> weights(centres.size());
    for (int round = 0; round < LloydRounds; ++round) {
        std::vector<TBin> sums(centres.size());
        for (const TBin& b : bins) {
            const size_t best = Nearest(b.Mean(), centres);
            sums[best].Weight += b.Weight;
            sums[best].Sum.R += b.Sum.R, sums[best].Sum.G += b.Sum.G, sums[best].Sum.B += b.Sum.B;
        }
        for (size_t k = 0; k < centres.size(); ++k) {
            weights[k] = sums[k].Weight;
            if (sums[k].Weight > 0) centres[k] = sums[k].Mean();
        }
    }
    return weights;
}

// Splits the centre whose bins spread widest in two, one standard deviation
// either side along its widest channel; false when every centre is one colour.
bool Split(const std::vector<TBin>& bins, std::vector<TRgb>& centres) {
    std::vector<double> spread(centres.size());
    std::vector<std::array<double, 3>> variance(centres.size(), {0, 0, 0});
    std::vector<double> weight(centres.size());
    for (const TBin& b : bins) {
        const TRgb m = b.Mean();
        const size_t best = Nearest(m, centres);
        const TRgb& c = centres[best];
        spread[best] += b.Weight * Distance2(m, c);
        variance[best][0] += b.Weight * (m.R - c.R) * (m.R - c.R);
        variance[best][1] += b.Weight * (m.G - c.G) * (m.G - c.G);
        variance[best][2] += b.Weight * (m.B - c.B) * (m.B - c.B);
        weight[best] += b.Weight;
    }
    const size_t k =
        static_cast<size_t>(std::max_element(spread.begin(), spread.end()) - spread.begin());
    if (spread[k] <= 0) return false;
    const std::array<double, 3>& v = variance[k];
    const size_t channel = static_cast<size_t>(std::max_element(v.begin(), v.end()) - v.begin());
    const double step = std::sqrt(v[channel] / weight[k]);
    TRgb low = centres[k], high = centres[k];
    double* lowChannel[] = {&low.R, &low.G, &low.B};
    double* highChannel[] = {&high.R, &high.G, &high.B};
    *lowChannel[channel] -= step;
    *highChannel[channel] += step;
    centres[k] = low;
    centres.push_back(high);
    return true;
}

std::vector<TRgb> ReduceColors(const std::vector<TBin>& bins, int wanted) {
    TBin total;
    for (const TBin& b : bins) {
        total.Weight += b.Weight;
        total.Sum.R += b.Sum.R, total.Sum.G += b.Sum.G, total.Sum.B += b.Sum.B;
    }
    std::vector<TRgb> centres{total.Mean()};
    const bool automatic = wanted <= 0;
    const size_t limit = static_cast<size_t>(automatic ? MaxTraceColors : wanted);
    while (centres.size() < limit) {
        std::vector<TRgb> tried = centres;
        if (!Split(bins, tried)) break;
        const std::vector<double> weights = Refine(bins, tried);
        if (automatic) {
            bool distinct = true;
            for (size_t a = 0; a < tried.size(); ++a) {
                distinct = distinct && weights[a] >= AutoShare * total.Weight;
                // A lighter colour that is the other mixed with paper (weaker
                // ink of one pad) is no colour of its own.
                for (size_t b = a + 1; b < tried.size(); ++b)
                    distinct = distinct && std::min(MixtureDistance2(tried[a], tried[b]),
                                                    MixtureDistance2(tried[b], tried[a])) >=
                                               AutoDistance * AutoDistance;
            }
            if (!distinct) break;
        }
        centres = std::move(tried);
    }
    return centres;
}

// The layer is traced at twice its size from a smoothed coverage: its mask
// (1 ink, 0 not) blurred by a Gaussian, each pixel's value then held on its
// own side of one half by SideMargin, interpolated bilinearly at the
// sub-pixels' centres and taken as ink from one half. The outline so passes
// between every ink pixel's centre and every paper pixel's centre with a
// margin, and between them follows the blurred edge instead of the stair
// steps: potrace, which keeps its outline within half a pixel of the bitmap
// it is given, comes within a quarter of a source pixel of that edge.
constexpr int TraceScale = 2;
constexpr double BlurSigma = 0.7;
constexpr double SideMargin = 0.2;
// ScaledLayer's interpolation weights are those of two sub-pixels a pixel.
static_assert(TraceScale == 2);

struct TPotraceBitmap {
    std::vector<potrace_word> Words;
    potrace_bitmap_t Bitmap{};
};

constexpr int WordBits = static_cast<int>(8 * sizeof(potrace_word));

// Potrace's bitmap for the layer, empty and TraceScale times the size
// (scanline y is row y, so its coordinates are ours over TraceScale), and
// the number of pixel edges the layer's outlines follow at its own size.
int64_t LayerBitmap(const std::vector<int8_t>& layers, int width, int height, int8_t layer,
                    TPotraceBitmap& out) {
    const int w = TraceScale * width, h = TraceScale * height;
    const int dy = (w + WordBits - 1) / WordBits;
    out.Words.assign(static_cast<size_t>(dy) * static_cast<size_t>(h), 0);
    out.Bitmap.w = w;
    out.Bitmap.h = h;
    out.Bitmap.dy = dy;
    out.Bitmap.map = out.Words.data();
    int64_t edges = 0;
    for (int y = 0; y < height; ++y) {
        const int8_t* row = layers.data() + static_cast<size_t>(y) * static_cast<size_t>(width);
        const int8_t* above = y > 0 ? row - width : nullptr;
        bool previous = false;
        for (int x = 0; x < width; ++x) {
            const bool in = row[x] == layer;
            edges += in != previous;
            edges += in != (above != nullptr && above[x] == layer);
            previous = in;
        }
        edges += previous;
    }
    const int8_t* last =
        layers.data() + static_cast<size_t>(height - 1) * static_cast<size_t>(width);
    for (int x = 0; height > 0 && x < width; ++x) edges += last[x] == layer;
    return edges;
}

// Fills the layer's bitmap at TraceScale times the size (potrace's bitmap,
// all zero and of that size already).
void ScaledLayer(const std::vector<int8_t>& layers, int width, int height, int8_t layer,
                 TPotraceBitmap& out) {
    int left = width, right = -1, top = height, bottom = -1;
    for (int y = 0; y < height; ++y) {
        const int8_t* row = layers.data() + static_cast<size_t>(y) * static_cast<size_t>(width);
        for (int x = 0; x < width; ++x) {
            if (row[x] != layer) continue;
            left = std::min(left, x), right = std::max(right, x);
            top = std::min(top, y), bottom = std::max(bottom, y);
        }
    }
    if (right < 0) return;
    // The blur's reach, and one more pixel for the interpolation.
    const int radius = static_cast<int>(std::ceil(3 * BlurSigma));
    left = std::max(0, left - radius - 1), right = std::min(width - 1, right + radius + 1);
    top = std::max(0, top - radius - 1), bottom = std::min(height - 1, bottom + radius + 1);
    const int w = right - left + 1, h = bottom - top + 1;
    const auto index = [w](int x, int y) {
        return static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x);
    };
    const auto inLayer = [&](int x, int y) {
        return layers[static_cast<size_t>(y + top) * static_cast<size_t>(width) +
                      static_cast<size_t>(x + left)] == layer;
    };
    std::vector<float> kernel(static_cast<size_t>(2 * radius + 1));
    float sum = 0;
    for (int i = -radius; i <= radius; ++i)
        sum += kernel[static_cast<size_t>(i + radius)] =
            static_cast<float>(std::exp(-i * i / (2 * BlurSigma * BlurSigma)));
    for (float& k : kernel) k /= sum;
    // Across the rows, then down the columns; outside the image is paper.
    std::vector<float> across(static_cast<size_t>(w) * static_cast<size_t>(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (!inLayer(x, y)) continue;
            for (int i = std::max(-radius, -x); i <= std::min(radius, w - 1 - x); ++i)
                across[index(x + i, y)] += kernel[static_cast<size_t>(radius - i)];
        }
    // Rows of the blur that reach no ink are paper throughout.
    std::vector<bool> rowInk(static_cast<size_t>(h));
    for (int y = 0; y < h; ++y)
        rowInk[static_cast<size_t>(y)] =
            std::any_of(across.begin() + static_cast<ptrdiff_t>(index(0, y)),
                        across.begin() + static_cast<ptrdiff_t>(index(0, y + 1)),
                        [](float v) { return v > 0; });
    std::vector<float> field(across.size());
    for (int y = 0; y < h; ++y) {
        bool reached = false;
        for (int i = std::max(-radius, -y); i <= std::min(radius, h - 1 - y); ++i)
            reached = reached || rowInk[static_cast<size_t>(y + i)];
        if (!reached) continue;
        for (int x = 0; x < w; ++x) {
            float v = 0;
            for (int i = std::max(-radius, -y); i <= std::min(radius, h - 1 - y); ++i)
                v += kernel[static_cast<size_t>(i + radius)] * across[index(x, y + i)];
            field[index(x, y)] = inLayer(x, y) ? std::max(v, static_cast<float>(0.5 + SideMargin))
                                               : std::min(v, static_cast<float>(0.5 - SideMargin));
        }
    }
    // Sub-pixel 2x + i lies a quarter pixel before (i = 0) or after (i = 1)
    // the centre of pixel x: three quarters of it, one of its neighbour.
    const auto at = [&](int x, int y) {
        return x < 0 || y < 0 || x >= w || y >= h ? 0.0f : field[index(x, y)];
    };
    const auto set = [&](int sx, int sy) {
        potrace_word* words =
            out.Words.data() + static_cast<size_t>(sy) * static_cast<size_t>(out.Bitmap.dy);
        words[sx / WordBits] |= potrace_word{1} << (WordBits - 1 - sx % WordBits);
    };
    // Each pixel keeps its side of one half in its sub-pixels too: an
    // ink pixel keeps at least three of its four sub-pixels (the tip of a
    // line one pixel wide, a lone pixel get the four), a paper pixel at
    // most one of them.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float centre = field[index(x, y)];
            // Nine sixteenths of less than a ninth and seven sixteenths of at
            // most one stay below one half: a paper pixel so far from ink has none.
            if (centre < 0.11f && !inLayer(x, y)) continue;
            bool sub[TraceScale][TraceScale];
            int count = 0;
            for (int j = 0; j < TraceScale; ++j)
                for (int i = 0; i < TraceScale; ++i) {
                    const int nx = x + (i == 0 ? -1 : 1), ny = y + (j == 0 ? -1 : 1);
                    const float v =
                        0.5625f * centre + 0.1875f * (at(nx, y) + at(x, ny)) + 0.0625f * at(nx, ny);
                    sub[j][i] = v >= 0.5f;
                    count += sub[j][i];
                }
            const bool ink = inLayer(x, y);
            for (int j = 0; j < TraceScale; ++j)
                for (int i = 0; i < TraceScale; ++i) {
                    const bool in = ink ? sub[j][i] || count < 3 : sub[j][i] && count <= 1;
                    if (in) set(TraceScale * (x + left) + i, TraceScale * (y + top) + j);
                }
        }
}

TTracePoint PointOf(const potrace_dpoint_t& p) {
    return {p.x / TraceScale, p.y / TraceScale};
}

struct TStateDeleter {
    void operator()(potrace_state_t* state) const { potrace_state_free(state); }
};
struct TParamDeleter {
    void operator()(potrace_param_t* param) const { potrace_param_free(param); }
};

[[noreturn]] void TooComplex(int64_t maxPoints) {
    throw EConversionError(Format(texts::TraceTooComplex, static_cast<long long>(maxPoints)));
}

// Each pixel of a reduced colour takes the reduced colour most of its ink
// neighbours (3 x 3, itself included) have, keeping its own on a tie: an
// edge pixel whose noise put it nearer another ink is no fleck of that ink.
std::vector<int8_t> MajorityOfNeighbours(const std::vector<int8_t>& layers, int width, int height,
                                         size_t first) {
    std::vector<int8_t> result = layers;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const size_t i =
                static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x);
            const int8_t own = layers[i];
            if (own < static_cast<int8_t>(first)) continue;
            std::array<int, MaxTraceColors + 1> votes{};
            for (int ny = std::max(0, y - 1); ny <= std::min(height - 1, y + 1); ++ny)
                for (int nx = std::max(0, x - 1); nx <= std::min(width - 1, x + 1); ++nx) {
                    const int8_t l = layers[static_cast<size_t>(ny) * static_cast<size_t>(width) +
                                            static_cast<size_t>(nx)];
                    if (l >= static_cast<int8_t>(first)) ++votes[static_cast<size_t>(l)];
                }
            int8_t best = own;
            for (size_t k = first; k < votes.size(); ++k)
                if (votes[k] > votes[static_cast<size_t>(best)]) best = static_cast<int8_t>(k);
            result[i] = best;
        }
    }
    return result;
}

// A group of pixels of one reduced colour (8-connected) of at most this many
// pixels that touches ink of another reduced colour joins that colour.
constexpr size_t FleckPixels = 16;

void JoinFlecks(std::vector<int8_t>& layers, int width, int height, size_t first) {
    std::vector<bool> seen(layers.size());
    std::vector<size_t> group, queue;
    const auto neighbours = [&](size_t i, auto&& visit) {
        const int x = static_cast<int>(i % static_cast<size_t>(width));
        const int y = static_cast<int>(i / static_cast<size_t>(width));
        for (int ny = std::max(0, y - 1); ny <= std::min(height - 1, y + 1); ++ny)
            for (int nx = std::max(0, x - 1); nx <= std::min(width - 1, x + 1); ++nx)
                if (nx != x || ny != y)
                    visit(static_cast<size_t>(ny) * static_cast<size_t>(width) +
                          static_cast<size_t>(nx));
    };
    for (size_t start = 0; start < layers.size(); ++start) {
        const int8_t own = layers[start];
        if (seen[start] || own < static_cast<int8_t>(first)) continue;
        group.clear();
        queue.assign(1, start);
        seen[start] = true;
        std::array<size_t, MaxTraceColors + 1> touches{};
        bool small = true;
        while (!queue.empty()) {
            const size_t i = queue.back();
            queue.pop_back();
            if (small) group.push_back(i);
            small = small && group.size() <= FleckPixels;
            neighbours(i, [&](size_t n) {
                const int8_t l = layers[n];
                if (l == own && !seen[n]) {
                    seen[n] = true;
                    queue.push_back(n);
                } else if (l != own && l >= static_cast<int8_t>(first)) {
                    ++touches[static_cast<size_t>(l)];
                }
            });
        }
        if (!small) continue;
        size_t best = first;
        for (size_t k = first; k < touches.size(); ++k)
            if (touches[k] > touches[best]) best = k;
        if (touches[best] == 0) continue;
        for (size_t i : group) layers[i] = static_cast<int8_t>(best);
    }
}

}  // namespace

int64_t TTracedMark::Points() const {
    int64_t points = 0;
    for (const TTraceLayer& layer : Layers)
        for (const TTraceOutline& outline : layer.Outlines) {
            points += 1;
            for (const TTraceSegment& s : outline.Segments) points += s.Curve ? 3 : 2;
        }
    return points;
}

TTraceColors TraceColors(const TWorkingImage& image, const TConversionOptions& options) {
    TTraceColors result;
    const TColor print = options.Rules.StampColor & 0xFFFFFF;
    if (options.Rules.Stamp) {
        const int width = image.Bitmap.Width(), height = image.Bitmap.Height();
        for (int y = 0; y < height && !result.Print; ++y) {
            const uint8_t* row = image.Bitmap.ScanLine(y);
            for (int x = 0; x < width; ++x) {
                if (PixelColor(row, x) == print && TracedInk(image, row, x, y)) {
                    result.Print = true;
                    break;
                }
            }
        }
        if (result.Print) result.Colors.push_back(print);
    }
    const std::vector<TBin> bins = InkHistogram(image, result.Print ? &print : nullptr);
    if (bins.empty()) return result;
    std::vector<TRgb> centres = ReduceColors(bins, options.Vector.Colors);
    // Lighter colours first, so that the darker ones are drawn over them.
    std::stable_sort(centres.begin(), centres.end(),
                     [](const TRgb& a, const TRgb& b) { return Luma(a) > Luma(b); });
    for (const TRgb& c : centres) result.Colors.push_back(ColorOf(c));
    return result;
}

std::vector<int8_t> TraceLayerMap(const TWorkingImage& image, const TTraceColors& colors) {
    const int width = image.Bitmap.Width(), height = image.Bitmap.Height();
    std::vector<int8_t> layers(static_cast<size_t>(width) * static_cast<size_t>(height), -1);
    if (colors.Colors.empty()) return layers;
    std::vector<TRgb> inks;
    for (TColor c : colors.Colors) inks.push_back(RgbOf(c));
    const size_t first = colors.Print ? 1 : 0;
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = image.Bitmap.ScanLine(y);
        int8_t* out = layers.data() + static_cast<size_t>(y) * static_cast<size_t>(width);
        TColor lastColor = White;
        int8_t lastLayer = -1;
        for (int x = 0; x < width; ++x) {
            if (!TracedInk(image, row, x, y)) continue;
            const TColor color = PixelColor(row, x);
            if (colors.Print && color == colors.Colors[0]) {
                out[x] = 0;
                continue;
            }
            if (first == inks.size()) continue;
            // Runs of one colour are common: the last answer is kept.
            if (color != lastColor || lastLayer < 0) {
                const TRgb p = RgbOf(color);
                size_t best = first;
                for (size_t k = first + 1; k < inks.size(); ++k)
                    if (MixtureDistance2(p, inks[k]) < MixtureDistance2(p, inks[best])) best = k;
                lastColor = color;
                lastLayer = static_cast<int8_t>(best);
            }
            out[x] = lastLayer;
        }
    }
    if (inks.size() - first >= 2) {
        layers = MajorityOfNeighbours(layers, width, height, first);
        JoinFlecks(layers, width, height, first);
    }
    return layers;
}

int TraceSpeckle(const TWorkingImage& image, const TConversionOptions& options) {
    if (options.Vector.Speckle) return *options.Vector.Speckle;
    if (!options.Clean.Specks.Off()) {
        const int64_t specks = options.Clean.Specks.Pixels(image.DpiX, image.DpiY);
        return static_cast<int>(std::clamp<int64_t>(specks - 1, 0, 1 << 30));
    }
    return 2;
}

TTracedMark TraceMark(const TWorkingImage& image, const TConversionOptions& options) {
    const auto start = std::chrono::steady_clock::now();
    const TVectorOptions& vector = options.Vector;
    TTracedMark mark;
    mark.Width = image.Bitmap.Width();
    mark.Height = image.Bitmap.Height();
    mark.DpiX = image.DpiX;
    mark.DpiY = image.DpiY;
    const TTraceColors colors = TraceColors(image, options);
    const std::vector<int8_t> layers = TraceLayerMap(image, colors);

    std::unique_ptr<potrace_param_t, TParamDeleter> param(potrace_param_default());
    if (!param) throw EOutOfMemory(texts::OutOfMemory);
    // The bitmap is TraceScale times the size: areas and distances in its pixels.
    param->turdsize = TraceSpeckle(image, options) * TraceScale * TraceScale;
    param->alphamax = vector.Smooth;
    param->opticurve = vector.Optimize > 0 ? 1 : 0;
    param->opttolerance = vector.Optimize * TraceScale;

    int64_t points = 0;
    for (size_t k = 0; k < colors.Colors.size(); ++k) {
        TTraceLayer layer;
        layer.Color = colors.Colors[k];
        TPotraceBitmap bitmap;
        const int64_t edges =
            LayerBitmap(layers, mark.Width, mark.Height, static_cast<int8_t>(k), bitmap);
        if (edges > EdgesPerPoint * vector.MaxPoints) TooComplex(vector.MaxPoints);
        ScaledLayer(layers, mark.Width, mark.Height, static_cast<int8_t>(k), bitmap);
        std::unique_ptr<potrace_state_t, TStateDeleter> state(
            potrace_trace(param.get(), &bitmap.Bitmap));
        if (!state || state->status != POTRACE_STATUS_OK) throw EOutOfMemory(texts::OutOfMemory);
        for (const potrace_path_t* path = state->plist; path != nullptr; path = path->next) {
            const potrace_curve_t& curve = path->curve;
            if (curve.n <= 0) continue;
            TTraceOutline outline;
            outline.Start = PointOf(curve.c[curve.n - 1][2]);
            outline.Segments.reserve(static_cast<size_t>(curve.n));
            for (int i = 0; i < curve.n; ++i) {
                TTraceSegment s;
                s.Curve = curve.tag[i] == POTRACE_CURVETO;
                s.A = PointOf(curve.c[i][s.Curve ? 0 : 1]);
                if (s.Curve) s.B = PointOf(curve.c[i][1]);
                s.End = PointOf(curve.c[i][2]);
                points += s.Curve ? 3 : 2;
                outline.Segments.push_back(s);
            }
            points += 1;
            layer.Outlines.push_back(std::move(outline));
        }
        if (points > vector.MaxPoints) TooComplex(vector.MaxPoints);
        const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
        if (spent.count() > vector.TimeBudget)
            throw EConversionError(Format(texts::TraceTooSlow, vector.TimeBudget));
        mark.Layers.push_back(std::move(layer));
    }
    return mark;
}

}  // namespace clarovex
