#include "app/core/stages/resample.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "app/core/core_texts.h"
#include "app/core/stages/crop.h"
#include "app/core/working_image.h"
#include "platform/limits.h"

namespace clarovex {

namespace {

// Which source pixels a target pixel covers along one axis, and how much of
// each. Counted in units of 1/(from x to) of the axis, source pixel i spans
// [i x to, (i+1) x to) and target pixel j spans [j x from, (j+1) x from):
// the weights are whole numbers and those of one target pixel add up to `from`.
struct TAxisWeights {
    std::vector<int> First;     // first source pixel of target pixel j
    std::vector<size_t> Start;  // index of its first weight; Start[to] ends the last
    std::vector<uint32_t> Weight;
};

TAxisWeights AxisWeights(int from, int to) {
    TAxisWeights axis;
    axis.First.resize(to);
    axis.Start.resize(static_cast<size_t>(to) + 1);
    axis.Weight.reserve(static_cast<size_t>(from) + to);
    const uint64_t f = static_cast<uint64_t>(from), t = static_cast<uint64_t>(to);
    for (uint64_t j = 0; j < t; ++j) {
        const uint64_t lo = j * f, hi = lo + f;
        axis.First[j] = static_cast<int>(lo / t);
        axis.Start[j] = axis.Weight.size();
        for (uint64_t i = lo / t; i * t < hi; ++i) {
            const uint64_t w = std::min(hi, (i + 1) * t) - std::max(lo, i * t);
            axis.Weight.push_back(static_cast<uint32_t>(w));
        }
    }
    axis.Start[to] = axis.Weight.size();
    return axis;
}

// Sums over one source row for every target column: blue, green and red
// each times the pixel's coverage, and the coverage (0..255; while edges
// are hard 255 for ink and 0 for white), weighted.
void HorizontalSums(const uint8_t* bgr, const uint8_t* alpha, const TAxisWeights& axis,
                    int targetWidth, uint64_t* sums) {
    for (int x = 0; x < targetWidth; ++x, sums += 4) {
        uint64_t b = 0, g = 0, r = 0, a = 0;
        int i = axis.First[x];
        for (size_t k = axis.Start[x]; k < axis.Start[x + 1]; ++k, ++i) {
            const uint8_t* p = bgr + 3 * static_cast<size_t>(i);
            const uint32_t cover = alpha ? alpha[i] : ((p[0] & p[1] & p[2]) == 255 ? 0u : 255u);
            const uint64_t w = uint64_t{axis.Weight[k]} * cover;
            b += w * p[0];
            g += w * p[1];
            r += w * p[2];
            a += w;
        }
        sums[0] = b, sums[1] = g, sums[2] = r, sums[3] = a;
    }
}

uint8_t RoundedQuotient(uint64_t num, uint64_t den) {
    return static_cast<uint8_t>((num + den / 2) / den);
}

}  // namespace

bool AsksForSize(const TConversionOptions& options) {
    return options.Width.Given() || options.Height.Given() || options.MaxWidth > 0 ||
           options.MaxHeight > 0;
}

TResamplePlan PlanTargetSize(int width, int height, double dpiX, double dpiY,
                             const TConversionOptions& options) {
    TResamplePlan plan{width, height, dpiX, dpiY};
    if (width <= 0 || height <= 0 || !AsksForSize(options)) return plan;
    const double baseX = dpiX > 0 ? dpiX : AssumedDpi, baseY = dpiY > 0 ? dpiY : AssumedDpi;

    // The scale of the pixel count each target asks for; the smallest wins.
    double scale = HUGE_VAL;
    bool physical = false;
    bool alongWidth = true;
    double inches = 0;  // the physical length of the side that decided
    auto consider = [&](const TLength& target, int side, double dpi, bool across) {
        if (!target.Given()) return;
        const double s = target.Pixels(dpi) / side;
        if (s < scale)
            scale = s, physical = target.Physical, alongWidth = across, inches = target.Value;
    };
    consider(options.Width, width, baseX, true);
    consider(options.Height, height, baseY, false);
    double pixelScale = 1;
    if (scale != HUGE_VAL) {
        // No pixels are made up for a physical size: the density drops
        // instead, unless the density to write is given.
        pixelScale = physical && options.Dpi <= 0 ? std::min(scale, 1.0) : scale;
    }
    if (options.MaxWidth > 0) pixelScale = std::min(pixelScale, double(options.MaxWidth) / width);
    if (options.MaxHeight > 0)
        pixelScale = std::min(pixelScale, double(options.MaxHeight) / height);

    const double w = std::max(1.0, std::round(width * pixelScale));
    const double h = std::max(1.0, std::round(height * pixelScale));
    if (w * h > double(MaxPixelCount)) {
        throw EConversionError(Format(texts::TargetTooLarge, static_cast<long long>(w),
                                      static_cast<long long>(h),
                                      static_cast<unsigned long long>(MaxPixelCount)));
    }
    plan.Width = static_cast<int>(w);
    plan.Height = static_cast<int>(h);
    // Density = pixels over the physical size; unknown stays unknown unless
    // a physical size was asked for. A physical size gives one density for
    // both axes, from the side it measures: the other side's rounding to
    // whole pixels must not make it non-square.
    if (physical) {
        plan.DpiX = plan.DpiY = (alongWidth ? w : h) / inches;
    } else {
        if (dpiX > 0) plan.DpiX = baseX * (w / width);
        if (dpiY > 0) plan.DpiY = baseY * (h / height);
    }
    // A density given is the one written, whatever the size.
    if (options.Dpi > 0) plan.DpiX = plan.DpiY = options.Dpi;
    return plan;
}

void ResampleImage(TWorkingImage& image, int width, int height) {
    const TBitmap& source = image.Bitmap;
    const int sw = source.Width(), sh = source.Height();
    if (source.Empty() || (sw == width && sh == height)) return;
    const TAxisWeights across = AxisWeights(sw, width);
    const TAxisWeights down = AxisWeights(sh, height);
    const bool soft = image.HasAlpha();
    // Every target pixel's weights add up to sw x sh; coverage counts up to 255.
    const uint64_t den = uint64_t(sw) * uint64_t(sh);

    TBitmap result;
    result.Allocate(width, height, pf24bit);
    std::vector<uint8_t> alpha(soft ? size_t(width) * height : 0);
    std::vector<uint64_t> rowSums(4 * size_t(width)), sums(4 * size_t(width));
    int summedRow = -1;
    for (int y = 0; y < height; ++y) {
        std::fill(sums.begin(), sums.end(), 0);
        int sy = down.First[y];
        for (size_t k = down.Start[y]; k < down.Start[y + 1]; ++k, ++sy) {
            // A source row on the border of two target rows is summed once.
            if (sy != summedRow) {
                HorizontalSums(source.ScanLine(sy),
                               soft ? image.Alpha.data() + size_t(sy) * sw : nullptr, across, width,
                               rowSums.data());
                summedRow = sy;
            }
            const uint64_t w = down.Weight[k];
            for (size_t i = 0; i < sums.size(); ++i) sums[i] += w * rowSums[i];
        }

        uint8_t* out = result.ScanLine(y);
        for (int x = 0; x < width; ++x, out += 3) {
            const uint64_t* s = sums.data() + 4 * size_t(x);
            const uint64_t cover = s[3];
            // Hard edges: ink when it covers at least half the pixel.
            const bool ink = soft ? RoundedQuotient(cover, den) > 0 : 2 * cover >= 255 * den;
            if (soft) alpha[size_t(y) * width + x] = RoundedQuotient(cover, den);
            if (!ink || cover == 0) {
                out[0] = out[1] = out[2] = 255;
                continue;
            }
            for (int c = 0; c < 3; ++c) out[c] = RoundedQuotient(s[c], cover);
            // Ink rounded to pure white would turn transparent.
            if (!soft && (out[0] & out[1] & out[2]) == 255) out[0] = 254;
        }
    }
    if (image.SourceArea.Width() <= 0) image.SourceArea = Rect(0, 0, sw, sh);
    image.Bitmap.TakeContents(result);
    if (soft) image.Alpha = std::move(alpha);
}

void ResampleToTarget(TWorkingImage& image, const TConversionOptions& options) {
    const TResamplePlan plan = PlanTargetSize(image.Bitmap.Width(), image.Bitmap.Height(),
                                              image.DpiX, image.DpiY, options);
    ResampleImage(image, plan.Width, plan.Height);
    image.DpiX = plan.DpiX;
    image.DpiY = plan.DpiY;
}

}  // namespace clarovex
