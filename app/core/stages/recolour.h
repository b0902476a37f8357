// The recolour test of the pixel rules: is a colour dark enough and of the
// hue range, and the print colour it then becomes. Shared by the pixel rules'
// pass and by soft edges, which ask it about the ink's own colour.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "app/core/options.h"
#include "app/core/stages/hsv.h"
#include "platform/colors.h"

namespace clarovex {

class TRecolourTest {
public:
    explicit TRecolourTest(const PixelRules& rules) : hueLo_(rules.HueLo), hueHi_(rules.HueHi) {
        // Written through the canvas in the per-pixel form, so system colours resolve.
        const TColor stamp = ColorToRGB(rules.StampColor);
        stampBGR_ = {GetBValue(stamp), GetGValue(stamp), GetRValue(stamp)};
        // An empty hue range or a brightness of 0 or below recolours nothing.
        active_ = rules.Stamp && rules.HueLo <= rules.HueHi && rules.Brightness > 0;
        // Value depends on the largest channel only.
        for (int mx = 0; mx < 256; ++mx) {
            darkEnough_[mx] =
                ColorToHsv(RGB(static_cast<uint8_t>(mx), 0, 0)).Value < rules.Brightness;
        }
    }

    // Recolouring is on and can match a colour at all.
    bool Active() const { return active_; }
    const std::array<uint8_t, 3>& StampBGR() const { return stampBGR_; }

    bool InRange(int r, int g, int b) {
        if (!darkEnough_[std::max({r, g, b})]) return false;
        // Ink and paper come in runs of one colour: the last hue test is kept.
        const TColor color =
            RGB(static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b));
        if (color != lastColor_) {
            lastColor_ = color;
            const double hue = HueOfChannels(r, g, b);
            lastInRange_ = hueLo_ <= hue && hue <= hueHi_;
        }
        return lastInRange_;
    }

private:
    int32_t hueLo_, hueHi_;
    std::array<uint8_t, 3> stampBGR_{};
    bool active_ = false;
    std::array<bool, 256> darkEnough_{};
    TColor lastColor_ = -1;
    bool lastInRange_ = false;
};

}  // namespace clarovex
