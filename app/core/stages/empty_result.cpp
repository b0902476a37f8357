// Empty result: counts the ink before and after the stages and names the
// likely cause when none is left.
#include "app/core/stages/empty_result.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>
#include <optional>
#include <vector>

#include "app/core/core_texts.h"
#include "app/core/pipeline.h"
#include "app/core/row_bands.h"
#include "app/core/stages/pixel_rules.h"

namespace clarovex {

namespace {

// A source with fewer dark samples than this has no ink to lose; its empty
// result is the paper it was.
constexpr uint64_t LeastDarkSamples = 16;
// Less than a thousandth of the source's dark pixels left counts as nothing:
// a few specks, not the mark. (A coloured stamp kept from a page of black
// print, which the grey rule removes on purpose, is far more than that.)
constexpr uint64_t LeftShare = 1000;

// Row y as blue-green-red bytes: the bitmap's own row when it is 24-bit,
// else a copy in `buffer`.
const uint8_t* RowBGR(const TBitmap& bitmap, int y, std::vector<uint8_t>& buffer) {
    if (bitmap.PixelFormat() == pf24bit) return bitmap.ScanLine(y);
    buffer.resize(size_t(bitmap.Width()) * 3);
    bitmap.ReadRowBGR(y, 0, bitmap.Width(), buffer.data());
    return buffer.data();
}

// Every second pixel of every second row from a megapixel on.
int SourceStep(int width, int height) {
    return int64_t{width} * height >= (int64_t{1} << 20) ? 2 : 1;
}

// The darkest channel's histogram of the sampled pixels, and of the pure
// greys their first channel's.
struct TInkHistograms {
    std::array<uint64_t, 256> Darkest{}, Grey{};
    bool AllGrey = true;

    void CountRow(const uint8_t* p, int width, int step) {
        for (int x = 0; x < width; x += step, p += 3 * step) {
            const bool grey = p[0] == p[1] && p[1] == p[2];
            ++Darkest[std::min({p[0], p[1], p[2]})];
            Grey[p[0]] += grey;
            AllGrey = AllGrey && grey;
        }
    }

    // Rows first..end-1: those of them a pass from the top samples.
    void Count(const TBitmap& bitmap, int step, int first, int end) {
        std::vector<uint8_t> buffer;
        for (int y = (first + step - 1) / step * step; y < end; y += step)
            CountRow(RowBGR(bitmap, y, buffer), bitmap.Width(), step);
    }

    void Add(const TInkHistograms& other) {
        for (int v = 0; v < 256; ++v) {
            Darkest[v] += other.Darkest[v];
            Grey[v] += other.Grey[v];
        }
        AllGrey = AllGrey && other.AllGrey;
    }

    // The paper is the darkest channel's highest light peak.
    TSourceInk Ink(int step) const {
        TSourceInk ink;
        ink.Step = step;
        int paper = 255;
        uint64_t height0 = 0;
        for (int v = 255; v >= 128; --v)
            if (Darkest[v] > height0) height0 = Darkest[v], paper = v;
        const int dark = paper * 85 / 100;
        for (int v = 0; v < 256; ++v) {
            ink.Samples += Darkest[v];
            if (v < dark) ink.Dark += Darkest[v], ink.DarkGrey += Grey[v];
        }
        ink.AllGrey = AllGrey && ink.Samples > 0;
        return ink;
    }
};

// Pixels of a hard-edged result's row that are not white.
uint64_t RowInk(const uint8_t* p, int width) {
    uint64_t n = 0;
    for (int x = 0; x < width; ++x, p += 3) n += (p[0] & p[1] & p[2]) != 255;
    return n;
}

}  // namespace

TSourceInk CountSourceInk(const TBitmap& bitmap) {
    const int width = bitmap.Width(), height = bitmap.Height();
    const int step = SourceStep(width, height);
    TInkHistograms all;
    if (bitmap.PixelFormat() == pf24bit) {
        std::mutex mutex;
        ForEachRowBand(height, width, [&](int first, int end) {
            TInkHistograms band;
            band.Count(bitmap, step, first, end);
            const std::lock_guard<std::mutex> lock(mutex);
            all.Add(band);
        });
    } else {
        all.Count(bitmap, step, 0, height);
    }
    return all.Ink(step);
}

TInkCounts ApplyPixelRulesCountingInk(TBitmap& bitmap, const PixelRules& rules) {
    if (bitmap.PixelFormat() != pf24bit) {
        // Other depths go through a copy of each row: the steps one by one.
        TInkCounts counts;
        counts.Source = CountSourceInk(bitmap);
        ApplyPixelRules(bitmap, rules);
        std::vector<uint8_t> buffer;
        for (int y = 0; y < bitmap.Height(); ++y)
            counts.Result += RowInk(RowBGR(bitmap, y, buffer), bitmap.Width());
        return counts;
    }
    const int width = bitmap.Width(), height = bitmap.Height();
    const int step = SourceStep(width, height);
    const std::array<int, 3> levels = {rules.RGBLevel, rules.RGBLevel, rules.RGBLevel};
    TInkHistograms all;
    uint64_t result = 0;
    std::mutex mutex;
    ForEachRowBand(height, width, [&](int first, int end) {
        TPixelRulesPass pass(rules, levels);
        TInkHistograms band;
        uint64_t ink = 0;
        for (int y = first; y < end; ++y) {
            uint8_t* row = bitmap.ScanLine(y);
            if (y % step == 0) band.CountRow(row, width, step);
            pass.Row(row, width);
            ink += RowInk(row, width);
        }
        const std::lock_guard<std::mutex> lock(mutex);
        all.Add(band);
        result += ink;
    });
    return {all.Ink(step), result};
}

uint64_t CountResultInk(const TWorkingImage& image, uint64_t enough) {
    const TBitmap& bitmap = image.Bitmap;
    const int width = bitmap.Width(), height = bitmap.Height();
    auto count = [&](int first, int end) {
        uint64_t n = 0;
        std::vector<uint8_t> buffer;
        for (int y = first; y < end && n < enough; ++y) {
            if (image.HasAlpha()) {
                const uint8_t* a = image.Alpha.data() + size_t(y) * width;
                for (int x = 0; x < width; ++x) n += a[x] != 0;
            } else {
                n += RowInk(RowBGR(bitmap, y, buffer), width);
            }
        }
        return n;
    };
    if (!image.HasAlpha() && bitmap.PixelFormat() != pf24bit) return count(0, height);
    // Each band stops at `enough` of its own: the sum reaches it exactly when
    // one pass in order would.
    std::atomic<uint64_t> total{0};
    ForEachRowBand(height, width, [&](int first, int end) { total += count(first, end); });
    return total;
}

void NoteEmptyResult(TWorkingImage& image, const TSourceInk& source,
                     const TConversionOptions& options, std::optional<uint64_t> resultInk) {
    const uint64_t sourceDark = source.Dark * uint64_t(source.Step) * uint64_t(source.Step);
    const bool hadInk = source.Dark >= LeastDarkSamples;
    // Enough ink left to count as a mark: at least one pixel, and with a
    // source that had ink, a thousandth of it.
    const uint64_t enough = std::max<uint64_t>(1, hadInk ? sourceDark / LeftShare : 1);
    if ((resultInk ? *resultInk : CountResultInk(image, enough)) >= enough) return;
    const TCleanOptions& clean = options.Clean;
    // The grey rule took the ink when most of it is pure grey and the level
    // alone would have left some (a negative level whitens everything).
    const bool greysWhitened = options.Rules.GreyToWhite && !clean.KeepGreys &&
                               clean.Edges == TEdges::edHard && options.Rules.RGBLevel >= 0 &&
                               source.DarkGrey * 2 >= source.Dark;
    if (!hadInk) {
        image.EmptyCause = texts::EmptyNoInk;
    } else if (greysWhitened && source.AllGrey) {
        image.EmptyCause = texts::EmptyAllGrey;
    } else if (greysWhitened) {
        image.EmptyCause = texts::EmptyGreyInk;
    } else {
        image.EmptyCause = texts::EmptyLevel;
    }
    image.Empty = true;
}

std::string ResultNote(const TWorkingImage& image) {
    if (image.Empty) return EmptyResultMessage(image);
    return image.Warnings.empty() ? std::string() : image.Warnings.front();
}

std::string EmptyResultMessage(const TWorkingImage& image) {
    return std::string(texts::NothingIsLeft) + "; " + image.EmptyCause;
}

}  // namespace clarovex
