// The pixel pass: light pixels (and, in batch mode, pure greys) to white,
// dark pixels of a hue range to the print colour. It runs on rows of BGR
// bytes; each pixel depends only on its own colour as read, so the order of
// the pass does not change the result.
#include <algorithm>
#include <array>
#include <vector>

#include "app/core/conversion.h"
#include "app/core/hsv.h"
#include "platform/colors.h"

namespace clarovex {

namespace {

class TPixelPass {
public:
    explicit TPixelPass(const PixelRules& rules) : rules_(rules) {
        // Written through the canvas in the per-pixel form, so system colours resolve.
        const TColor stamp = ColorToRGB(rules.StampColor);
        stampBGR_ = {GetBValue(stamp), GetGValue(stamp), GetRValue(stamp)};
        // An empty hue range or a brightness of 0 or below recolours nothing.
        recolour_ = rules.Stamp && rules.HueLo <= rules.HueHi && rules.Brightness > 0;
        // Value depends on the largest channel only.
        for (int mx = 0; mx < 256; ++mx) {
            darkEnough_[mx] =
                ColorToHsv(RGB(static_cast<uint8_t>(mx), 0, 0)).Value < rules.Brightness;
        }
    }

    void Row(uint8_t* bgr, int width) {
        const int level = rules_.RGBLevel;
        for (int x = 0; x < width; ++x, bgr += 3) {
            const int b = bgr[0], g = bgr[1], r = bgr[2];
            bool white = rules_.GreyToWhite && r == g && r == b;
            if (r > level && g > level && b > level) white = true;
            if (recolour_ && InRange(r, g, b)) {
                bgr[0] = stampBGR_[0];
                bgr[1] = stampBGR_[1];
                bgr[2] = stampBGR_[2];
            } else if (white) {
                bgr[0] = bgr[1] = bgr[2] = 255;
            }
        }
    }

private:
    bool InRange(int r, int g, int b) {
        if (!darkEnough_[std::max({r, g, b})]) return false;
        // Ink and paper come in runs of one colour: the last hue test is kept.
        const TColor color =
            RGB(static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b));
        if (color != lastColor_) {
            lastColor_ = color;
            const double hue = HueOfChannels(r, g, b);
            lastInRange_ = rules_.HueLo <= hue && hue <= rules_.HueHi;
        }
        return lastInRange_;
    }

    PixelRules rules_;
    std::array<uint8_t, 3> stampBGR_{};
    bool recolour_ = false;
    std::array<bool, 256> darkEnough_{};
    TColor lastColor_ = -1;
    bool lastInRange_ = false;
};

}  // namespace

void ApplyPixelRules(TBitmap& bitmap, const PixelRules& rules) {
    TPixelPass pass(rules);
    const int width = bitmap.Width();
    if (bitmap.PixelFormat() == pf24bit) {
        for (int y = 0; y < bitmap.Height(); ++y) pass.Row(bitmap.ScanLine(y), width);
        return;
    }
    // Other depths go through a BGR copy of each row.
    std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
    for (int y = 0; y < bitmap.Height(); ++y) {
        bitmap.ReadRowBGR(y, 0, width, row.data());
        pass.Row(row.data(), width);
        bitmap.WriteRowBGR(y, 0, width, row.data());
    }
}

}  // namespace clarovex
