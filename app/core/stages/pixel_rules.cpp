// The pixel pass: light pixels (and, in batch mode, pure greys) to white,
// dark pixels of a hue range to the print colour. It runs on rows of BGR
// bytes; each pixel depends only on its own colour as read, so the order of
// the pass does not change the result, and bands of rows go to threads.
#include "app/core/stages/pixel_rules.h"

#include <array>
#include <vector>

#include "app/core/row_bands.h"
#include "app/core/stages/recolour.h"

namespace clarovex {

namespace {

class TPixelPass {
public:
    TPixelPass(const PixelRules& rules, const std::array<int, 3>& levels)
        : greyToWhite_(rules.GreyToWhite), levels_(levels), recolour_(rules) {}

    void Row(uint8_t* bgr, int width) {
        // One level for all channels (RGBLevel on white paper): its own loop.
        if (levels_[0] == levels_[1] && levels_[1] == levels_[2]) {
            const int level = levels_[0];
            Row(bgr, width,
                [level](int r, int g, int b) { return r > level && g > level && b > level; });
        } else {
            const int levelB = levels_[0], levelG = levels_[1], levelR = levels_[2];
            Row(bgr, width,
                [=](int r, int g, int b) { return r > levelR && g > levelG && b > levelB; });
        }
    }

private:
    template <class Light>
    void Row(uint8_t* bgr, int width, Light light) {
        const bool recolour = recolour_.Active();
        for (int x = 0; x < width; ++x, bgr += 3) {
            const int b = bgr[0], g = bgr[1], r = bgr[2];
            bool white = greyToWhite_ && r == g && r == b;
            if (light(r, g, b)) white = true;
            if (recolour && recolour_.InRange(r, g, b)) {
                const std::array<uint8_t, 3>& stamp = recolour_.StampBGR();
                bgr[0] = stamp[0];
                bgr[1] = stamp[1];
                bgr[2] = stamp[2];
            } else if (white) {
                bgr[0] = bgr[1] = bgr[2] = 255;
            }
        }
    }

    bool greyToWhite_;
    std::array<int, 3> levels_;
    TRecolourTest recolour_;
};

}  // namespace

struct TPixelRulesPass::TPass : TPixelPass {
    using TPixelPass::TPixelPass;
};

TPixelRulesPass::TPixelRulesPass(const PixelRules& rules, const std::array<int, 3>& channelLevels)
    : pass_(std::make_unique<TPass>(rules, channelLevels)) {}

TPixelRulesPass::~TPixelRulesPass() = default;

void TPixelRulesPass::Row(uint8_t* bgr, int width) {
    pass_->Row(bgr, width);
}

void ApplyPixelRules(TBitmap& bitmap, const PixelRules& rules) {
    ApplyPixelRules(bitmap, rules, {rules.RGBLevel, rules.RGBLevel, rules.RGBLevel});
}

void ApplyPixelRules(TBitmap& bitmap, const PixelRules& rules,
                     const std::array<int, 3>& channelLevels) {
    const int width = bitmap.Width();
    if (bitmap.PixelFormat() == pf24bit) {
        ForEachRowBand(bitmap.Height(), width, [&](int first, int end) {
            TPixelPass pass(rules, channelLevels);
            for (int y = first; y < end; ++y) pass.Row(bitmap.ScanLine(y), width);
        });
        return;
    }
    TPixelPass pass(rules, channelLevels);
    // Other depths go through a BGR copy of each row.
    std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
    for (int y = 0; y < bitmap.Height(); ++y) {
        bitmap.ReadRowBGR(y, 0, width, row.data());
        pass.Row(row.data(), width);
        bitmap.WriteRowBGR(y, 0, width, row.data());
    }
}

}  // namespace clarovex
