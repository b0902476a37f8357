// Soft alpha stage: how much ink covers each pixel, and the ink's own colour.
// A scanned pixel is the ink laid over the paper with some coverage a:
// C = a x I + (1 - a) x P. The coverage comes from the darkest channel
// measured against the paper; the ink colour I = P + (C - P) / a is what,
// composed over the paper, gives back the pixel, so no paper tint stays in
// the edge of a stroke.
#include "app/core/stages/soft_alpha.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "app/core/stages/recolour.h"

namespace clarovex {

namespace {

// Alpha of each paper-relative darkest-channel value.
std::array<uint8_t, 256> AlphaTable(int level, int solid, bool contrastRamp) {
    std::array<uint8_t, 256> table{};
    for (int m = 0; m < 256; ++m) {
        double alpha;
        if (m > level) {
            alpha = 0;
        } else if (m <= solid) {
            alpha = 1;
        } else if (contrastRamp) {
            // Ink as dark as the solid level laid over the paper with the
            // coverage the pixel's contrast needs: a faint stroke keeps a
            // coverage in proportion to its contrast.
            alpha = (255.0 - m) / (255.0 - solid);
        } else {
            const double ramp = double(level - m) / double(level - solid);
            // Less coverage than this would need an ink darker than black in
            // the darkest channel.
            const double least = (255.0 - m) / 255.0;
            alpha = std::min(1.0, std::max(ramp, least));
        }
        table[m] = static_cast<uint8_t>(std::lround(alpha * 255));
    }
    return table;
}

class TSoftPass {
public:
    TSoftPass(const PixelRules& rules, const TKeyLevels& levels)
        : levels_(levels),
          alphaOf_(AlphaTable(levels.Level, levels.Solid, levels.ContrastRamp)),
          recolour_(rules) {
        for (int a = 1; a < 256; ++a) reciprocal_[a] = std::lround(255.0 * 65536 / a);
    }

    bool Recolours() const { return recolour_.Active(); }

    // Alpha of a row, and its ink colours in place of the scanned ones
    // (white where there is no ink).
    void KeyAndDecontaminate(uint8_t* bgr, uint8_t* alpha, int width) const {
        const auto& rb = levels_.Relative[0];
        const auto& rg = levels_.Relative[1];
        const auto& rr = levels_.Relative[2];
        const int paperB = levels_.PaperBGR[0], paperG = levels_.PaperBGR[1],
                  paperR = levels_.PaperBGR[2];
        for (int x = 0; x < width; ++x, bgr += 3) {
            const int a = alphaOf_[std::min({rb[bgr[0]], rg[bgr[1]], rr[bgr[2]]})];
            alpha[x] = static_cast<uint8_t>(a);
            if (a == 255) continue;
            if (a == 0) {
                bgr[0] = bgr[1] = bgr[2] = 255;
                continue;
            }
            const int64_t r = reciprocal_[a];
            bgr[0] = Unpremultiplied(bgr[0], paperB, r);
            bgr[1] = Unpremultiplied(bgr[1], paperG, r);
            bgr[2] = Unpremultiplied(bgr[2], paperR, r);
        }
    }

    // Recolours row y from the ink around each pixel: the colour of the
    // pixel's 3 x 3 neighbourhood un-premultiplied, which a faint rim pixel
    // shares with the stroke it belongs to. `offsets` holds, per row above,
    // at and below, each pixel's C - P (0 where alpha is 0), `alphas` its alpha.
    void Recolour(uint8_t* bgr, const uint8_t* alpha, const int16_t* const offsets[3],
                  const uint8_t* const alphas[3], int width) {
        columns_.resize(size_t(width) + 2);
        for (int x = 0; x < width; ++x) {
            TSums& s = columns_[size_t(x) + 1];
            s = {};
            for (int r = 0; r < 3; ++r) {
                if (alphas[r] == nullptr) continue;
                for (int c = 0; c < 3; ++c) s.Offset[c] += offsets[r][3 * x + c];
                s.Alpha += alphas[r][x];
            }
        }
        columns_.front() = columns_.back() = {};
        const std::array<uint8_t, 3>& stamp = recolour_.StampBGR();
        for (int x = 0; x < width; ++x, bgr += 3) {
            if (alpha[x] == 0) continue;
            const TSums& a = columns_[x];
            const TSums& b = columns_[size_t(x) + 1];
            const TSums& c = columns_[size_t(x) + 2];
            const double scale = 255.0 / (a.Alpha + b.Alpha + c.Alpha);
            int ink[3];
            for (int k = 0; k < 3; ++k) {
                const double offset = double(a.Offset[k] + b.Offset[k] + c.Offset[k]);
                ink[k] = std::clamp(
                    static_cast<int>(std::lround(levels_.PaperBGR[k] + offset * scale)), 0, 255);
            }
            if (recolour_.InRange(ink[2], ink[1], ink[0]) ||
                recolour_.InRange(bgr[2], bgr[1], bgr[0])) {
                bgr[0] = stamp[0];
                bgr[1] = stamp[1];
                bgr[2] = stamp[2];
            }
        }
    }

    // A row as scanned: its C - P where it has ink, for the neighbourhood of
    // the recolour test; then its alpha and ink colours.
    void KeyKeepingOffsets(uint8_t* bgr, uint8_t* alpha, int16_t* offsets, int width) const {
        const auto& rb = levels_.Relative[0];
        const auto& rg = levels_.Relative[1];
        const auto& rr = levels_.Relative[2];
        const uint8_t* p = bgr;
        for (int x = 0; x < width; ++x, p += 3, offsets += 3) {
            const bool ink = alphaOf_[std::min({rb[p[0]], rg[p[1]], rr[p[2]]})] != 0;
            for (int c = 0; c < 3; ++c)
                offsets[c] = ink ? static_cast<int16_t>(p[c] - levels_.PaperBGR[c]) : 0;
        }
        KeyAndDecontaminate(bgr, alpha, width);
    }

private:
    // P + (C - P) / a, with 255 / a in 16 fraction bits.
    static uint8_t Unpremultiplied(int scanned, int paper, int64_t reciprocal) {
        const int64_t ink = paper + (((scanned - paper) * reciprocal + 32768) >> 16);
        return static_cast<uint8_t>(std::clamp<int64_t>(ink, 0, 255));
    }

    struct TSums {
        int32_t Offset[3] = {0, 0, 0};
        int32_t Alpha = 0;
    };

    const TKeyLevels& levels_;
    std::array<uint8_t, 256> alphaOf_;
    std::array<int64_t, 256> reciprocal_{};
    TRecolourTest recolour_;
    std::vector<TSums> columns_;
};

}  // namespace

void ApplySoftAlpha(TWorkingImage& image, const PixelRules& rules, const TKeyLevels& levels) {
    TBitmap& bitmap = image.Bitmap;
    const int width = bitmap.Width(), height = bitmap.Height();
    image.Alpha.assign(size_t(width) * height, 0);
    TSoftPass pass(rules, levels);
    auto alphaRow = [&](int y) { return image.Alpha.data() + size_t(y) * width; };

    if (!pass.Recolours()) {
        for (int y = 0; y < height; ++y) {
            pass.KeyAndDecontaminate(bitmap.ScanLine(y), alphaRow(y), width);
        }
        return;
    }

    // The recolour test of row y looks at rows y - 1 to y + 1 as scanned, so
    // it runs one row behind the keying; three rows of offsets are kept.
    std::vector<int16_t> ring[3];
    for (auto& r : ring) r.resize(size_t(width) * 3);
    auto recolourRow = [&](int y) {
        const int16_t* offsets[3];
        const uint8_t* alphas[3];
        for (int d = -1; d <= 1; ++d) {
            const bool inside = y + d >= 0 && y + d < height;
            offsets[d + 1] = ring[(y + d + 3) % 3].data();
            alphas[d + 1] = inside ? alphaRow(y + d) : nullptr;
        }
        pass.Recolour(bitmap.ScanLine(y), alphaRow(y), offsets, alphas, width);
    };
    for (int y = 0; y < height; ++y) {
        pass.KeyKeepingOffsets(bitmap.ScanLine(y), alphaRow(y), ring[y % 3].data(), width);
        if (y > 0) recolourRow(y - 1);
    }
    if (height > 0) recolourRow(height - 1);
}

}  // namespace clarovex
