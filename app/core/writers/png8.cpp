#include "app/core/writers/png8.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <vector>

#include "app/core/density.h"
#include "app/core/working_image.h"
#include "palette/color_lookup.h"
#include "palette/color_reduction.h"
#include "palette/dib.h"
#include "png/png_object.h"

namespace clarovex {

namespace {

// A colour with its coverage: alpha << 24 | red << 16 | green << 8 | blue.
using TKey = uint32_t;
constexpr TKey Transparent = 0x00FFFFFF;

inline TKey KeyOf(const uint8_t* bgr, uint32_t alpha) {
    return alpha << 24 | uint32_t{bgr[2]} << 16 | uint32_t{bgr[1]} << 8 | bgr[0];
}
inline uint32_t AlphaOf(TKey key) {
    return key >> 24;
}

// Walks the image row by row, handing each row's pixels to visit(bgr, alpha)
// with the alpha they are written with: 0 for paper (white while edges are
// hard), else the coverage (255 while edges are hard).
template <typename Visit>
void ForEachRow(const TWorkingImage& image, Visit&& visit) {
    const int width = image.Bitmap.Width();
    for (int y = 0; y < image.Bitmap.Height(); ++y)
        visit(y, image.Bitmap.ScanLine(y),
              image.HasAlpha() ? image.Alpha.data() + size_t(y) * width : nullptr);
}

inline uint32_t PixelAlpha(const uint8_t* bgr, const uint8_t* alpha, int x) {
    if (alpha) return alpha[x];
    const uint8_t* p = bgr + 3 * size_t(x);
    return (p[0] & p[1] & p[2]) == 255 ? 0 : 255;
}

// A small open-addressing set of keys, each with a palette index; it stops
// taking keys once it holds `limit` of them.
class TKeyTable {
public:
    explicit TKeyTable(int limit) : limit_(limit) {}

    // False when the key is new and the table is full.
    bool Add(TKey key) {
        const size_t i = Slot(key);
        if (taken_[i]) return true;
        if (static_cast<int>(keys_.size()) == limit_) return false;
        taken_[i] = true;
        slots_[i] = key;
        keys_.push_back(key);
        return true;
    }
    void SetIndex(TKey key, uint8_t index) { indices_[Slot(key)] = index; }
    uint8_t Index(TKey key) const { return indices_[Slot(key)]; }
    const std::vector<TKey>& Keys() const { return keys_; }

private:
    // At most 256 keys in 1024 slots: probes stay short.
    static constexpr size_t Size = 1024;
    size_t Slot(TKey key) const {
        size_t i = (key * 2654435761u) >> 22;
        while (taken_[i] && slots_[i] != key) i = (i + 1) & (Size - 1);
        return i;
    }
    std::array<TKey, Size> slots_{};
    std::array<bool, Size> taken_{};
    std::array<uint8_t, Size> indices_{};
    std::vector<TKey> keys_;
    int limit_;
};

// The palette as keys and, per pixel row, its indices.
struct TIndexedImage {
    std::vector<TKey> Entries;  // Entries[0] is Transparent
    std::vector<uint8_t> Indices;
};

// Sorts the entries after entry 0 so that those not opaque come first.
std::vector<size_t> OrderByAlpha(const std::vector<TKey>& keys) {
    std::vector<size_t> order(keys.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return AlphaOf(keys[a]) < AlphaOf(keys[b]); });
    return order;
}

// Every colour with its coverage fits the palette: each keeps its entry.
bool IndexExactly(const TWorkingImage& image, int limit, TIndexedImage& out) {
    TKeyTable table(limit);
    bool fits = true;
    TKey last = Transparent;
    ForEachRow(image, [&](int, const uint8_t* bgr, const uint8_t* alpha) {
        for (int x = 0; fits && x < image.Bitmap.Width(); ++x) {
            const uint32_t a = PixelAlpha(bgr, alpha, x);
            if (a == 0) continue;
            const TKey key = KeyOf(bgr + 3 * size_t(x), a);
            if (key != last && !table.Add(key)) fits = false;
            last = key;
        }
    });
    if (!fits) return false;

    const std::vector<TKey>& keys = table.Keys();
    out.Entries.assign(1, Transparent);
    for (size_t i : OrderByAlpha(keys)) {
        table.SetIndex(keys[i], static_cast<uint8_t>(out.Entries.size()));
        out.Entries.push_back(keys[i]);
    }
    const int width = image.Bitmap.Width();
    out.Indices.assign(size_t(width) * image.Bitmap.Height(), 0);
    ForEachRow(image, [&](int y, const uint8_t* bgr, const uint8_t* alpha) {
        uint8_t* row = out.Indices.data() + size_t(y) * width;
        for (int x = 0; x < width; ++x) {
            const uint32_t a = PixelAlpha(bgr, alpha, x);
            if (a != 0) row[x] = table.Index(KeyOf(bgr + 3 * size_t(x), a));
        }
    });
    return true;
}

// A colour with coverage as red, green and blue times the coverage, and the
// coverage times 255: near in this space means near on any background.
struct TPremultiplied {
    float V[4] = {0, 0, 0, 0};
};
constexpr int RefineRounds = 3;

TPremultiplied Premultiplied(TKey key) {
    const float a = float(AlphaOf(key));
    return {{float(key >> 16 & 255) * a, float(key >> 8 & 255) * a, float(key & 255) * a, 255 * a}};
}

// Back to a key; a mark's entry keeps some coverage, so ink never turns to paper.
TKey KeyOf(const TPremultiplied& p) {
    const float a = std::clamp(std::round(p.V[3] / 255), 1.0f, 255.0f);
    auto channel = [&](float v) {
        return TKey(std::clamp(std::round(v * 255 / p.V[3]), 0.0f, 255.0f));
    };
    return TKey(a) << 24 | channel(p.V[0]) << 16 | channel(p.V[1]) << 8 | channel(p.V[2]);
}

size_t Nearest(const TPremultiplied& p, const std::vector<TPremultiplied>& centres) {
    size_t best = 0;
    float bestDistance = HUGE_VALF;
    for (size_t k = 0; k < centres.size(); ++k) {
        float d = 0;
        for (int c = 0; c < 4; ++c) d += (p.V[c] - centres[k].V[c]) * (p.V[c] - centres[k].V[c]);
        if (d < bestDistance) bestDistance = d, best = k;
    }
    return best;
}

// More colours than entries: the colours of the mark go through the octree
// quantiser, and each pair of a quantised colour and a coverage level in
// use becomes an entry; when those are still too many, entries are chosen
// among them by use and refined.
void IndexReduced(const TWorkingImage& image, int limit, TIndexedImage& out) {
    const int width = image.Bitmap.Width(), height = image.Bitmap.Height();
    // The quantiser reads bitmaps: the mark's pixels, in order, as one row.
    size_t markPixels = 0;
    ForEachRow(image, [&](int, const uint8_t* bgr, const uint8_t* alpha) {
        for (int x = 0; x < width; ++x) markPixels += PixelAlpha(bgr, alpha, x) != 0;
    });
    TBitmap mark;
    mark.Allocate(static_cast<int>(markPixels), 1, pf24bit);
    uint8_t* to = mark.ScanLine(0);
    ForEachRow(image, [&](int, const uint8_t* bgr, const uint8_t* alpha) {
        for (int x = 0; x < width; ++x)
            if (PixelAlpha(bgr, alpha, x) != 0) to = std::copy_n(bgr + 3 * size_t(x), 3, to);
    });
    TColorQuantizer quantizer(limit, 8);
    {
        TDIBReader reader(mark, pf24bit);
        quantizer.FeedImage(reader);
    }
    std::vector<TRGBQuad> colors(quantizer.LeafTotal());
    quantizer.ReadColors(colors.data());
    std::vector<TPaletteEntry> entries;
    for (const TRGBQuad& c : colors) entries.push_back({c.rgbRed, c.rgbGreen, c.rgbBlue, 0});
    TFastColorLookup lookup(MakePalette(std::move(entries)));

    // Pixels per pair (quantised colour x 256 + coverage).
    std::vector<uint64_t> uses(colors.size() * 256, 0);
    auto forEachPair = [&](auto&& take) {
        ForEachRow(image, [&](int y, const uint8_t* bgr, const uint8_t* alpha) {
            for (int x = 0; x < width; ++x) {
                const uint32_t a = PixelAlpha(bgr, alpha, x);
                if (a == 0) continue;
                const uint8_t* p = bgr + 3 * size_t(x);
                take(size_t(y) * width + x, uint32_t{lookup.Map(p[2], p[1], p[0])} * 256 + a);
            }
        });
    };
    forEachPair([&](size_t, uint32_t pair) { ++uses[pair]; });
    std::vector<uint32_t> used;
    for (uint32_t pair = 0; pair < uses.size(); ++pair)
        if (uses[pair] != 0) used.push_back(pair);
    std::stable_sort(used.begin(), used.end(),
                     [&](uint32_t a, uint32_t b) { return uses[a] > uses[b]; });
    auto keyOf = [&](uint32_t pair) {
        const TRGBQuad& c = colors[pair / 256];
        return TKey{pair % 256} << 24 | TKey{c.rgbRed} << 16 | TKey{c.rgbGreen} << 8 | c.rgbBlue;
    };

    // Entry of each used pair: its own when they fit; else the most used
    // pairs are the first entries, and a few rounds move each entry to the
    // mean of the pairs nearest to it.
    std::vector<TKey> keys;
    std::vector<size_t> entryOf(used.size());
    for (size_t i = 0; i < used.size(); ++i) entryOf[i] = i;
    if (used.size() <= static_cast<size_t>(limit)) {
        for (uint32_t pair : used) keys.push_back(keyOf(pair));
    } else {
        std::vector<TPremultiplied> points, centres;
        for (uint32_t pair : used) points.push_back(Premultiplied(keyOf(pair)));
        centres.assign(points.begin(), points.begin() + limit);
        for (int round = 0;; ++round) {
            for (size_t i = 0; i < points.size(); ++i) entryOf[i] = Nearest(points[i], centres);
            if (round == RefineRounds) break;
            std::vector<TPremultiplied> sums(centres.size());
            std::vector<double> weights(centres.size(), 0);
            for (size_t i = 0; i < points.size(); ++i) {
                const double w = double(uses[used[i]]);
                for (int c = 0; c < 4; ++c) sums[entryOf[i]].V[c] += float(w * points[i].V[c]);
                weights[entryOf[i]] += w;
            }
            for (size_t k = 0; k < centres.size(); ++k)
                if (weights[k] > 0)
                    for (int c = 0; c < 4; ++c) centres[k].V[c] = float(sums[k].V[c] / weights[k]);
        }
        for (const TPremultiplied& centre : centres) keys.push_back(KeyOf(centre));
    }

    std::vector<uint8_t> indexOfEntry(keys.size());
    out.Entries.assign(1, Transparent);
    for (size_t k : OrderByAlpha(keys)) {
        indexOfEntry[k] = static_cast<uint8_t>(out.Entries.size());
        out.Entries.push_back(keys[k]);
    }
    std::vector<uint8_t> indexOfPair(uses.size(), 0);
    for (size_t i = 0; i < used.size(); ++i) indexOfPair[used[i]] = indexOfEntry[entryOf[i]];
    out.Indices.assign(size_t(width) * height, 0);
    forEachPair([&](size_t at, uint32_t pair) { out.Indices[at] = indexOfPair[pair]; });
}

}  // namespace

std::unique_ptr<TPNGObject> MakeIndexedPng(const TWorkingImage& image, int maxColors) {
    const int limit = std::clamp(maxColors, 2, 256) - 1;  // entry 0 is paper
    TIndexedImage indexed;
    if (!IndexExactly(image, limit, indexed)) IndexReduced(image, limit, indexed);

    const int count = static_cast<int>(indexed.Entries.size());
    const TPixelFormat format = count <= 2 ? pf1bit : count <= 16 ? pf4bit : pf8bit;
    const int bits = PixelFormatBits(format);
    const int width = image.Bitmap.Width(), height = image.Bitmap.Height();
    TBitmap bitmap;
    bitmap.Allocate(width, height, format);
    std::vector<TRGBQuad> table;
    for (TKey key : indexed.Entries)
        table.push_back({uint8_t(key), uint8_t(key >> 8), uint8_t(key >> 16), 0});
    bitmap.SetColorTable(table);
    // Indices packed with the leftmost pixel in the high bits.
    const int perByte = 8 / bits;
    for (int y = 0; y < height; ++y) {
        uint8_t* row = bitmap.ScanLine(y);
        const uint8_t* index = indexed.Indices.data() + size_t(y) * width;
        for (int x = 0; x < width; ++x) {
            const int shift = bits * (perByte - 1 - x % perByte);
            row[x / perByte] |= static_cast<uint8_t>(index[x] << shift);
        }
    }

    auto png = std::make_unique<TPNGObject>();
    png->ImportBitmap(bitmap, false, 0);
    png->ChunkList.Find<TChunkPLTE>()->EntryCount = count;
    int notOpaque = 0;
    while (notOpaque < count && AlphaOf(indexed.Entries[notOpaque]) < 255) ++notOpaque;
    auto* trns = static_cast<TChunktRNS*>(png->ChunkList.AddChunk(TChunktRNS::Class));
    std::fill(std::begin(trns->AlphaValues), std::end(trns->AlphaValues), 255);
    for (int i = 0; i < notOpaque; ++i)
        trns->AlphaValues[i] = static_cast<uint8_t>(AlphaOf(indexed.Entries[i]));
    trns->SetBodySize(static_cast<uint32_t>(notOpaque));
    trns->SingleKey = notOpaque == 1;
    return png;
}

std::unique_ptr<TPNGObject> MakeResultPng8(TWorkingImage& image, const TConversionOptions& options,
                                           int maxColors) {
    std::unique_ptr<TPNGObject> png = MakeIndexedPng(image, maxColors);
    AddDensityChunk(*png, image, options);
    return png;
}

}  // namespace clarovex
