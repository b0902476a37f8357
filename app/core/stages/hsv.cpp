// Colour to hue, saturation and value. Intermediates are formed in extended
// precision (long double, the 64-bit-significand format on x86-64) and
// rounded to double at fixed points only, because those points decide the
// pixels whose hue falls exactly on a range bound.
#include "app/core/stages/hsv.h"

#include <algorithm>

namespace clarovex {

namespace {

// S on the 0..255 scale, rounded to double.
double RawSaturation(int mx, int mn) {
    if (mx == 0) return 0;
    return static_cast<double>(255.0L * (mx - mn) / mx);
}

// Raw hue h (before the factor 60), mx > mn. The green and blue offsets are
// added in extended precision and the sum rounded once.
double RawHue(int r, int g, int b, int mx, int mn) {
    const long double d = mx - mn;
    if (r == mx) return static_cast<double>(static_cast<long double>(g - b) / d);
    if (g == mx) return static_cast<double>(static_cast<long double>(b - r) / d + 2.0L);
    return static_cast<double>(static_cast<long double>(r - g) / d + 4.0L);
}

double Hue(int r, int g, int b, int mx, int mn, double saturation) {
    const double h = saturation == 0 ? -1.0 : RawHue(r, g, b, mx, mn);
    double hue = static_cast<double>(60.0L * h);
    if (hue < 0) hue = static_cast<double>(hue + 360.0L);
    return hue;
}

}  // namespace

double HueOfChannels(int r, int g, int b) {
    const int mx = std::max({r, g, b});
    const int mn = std::min({r, g, b});
    return Hue(r, g, b, mx, mn, RawSaturation(mx, mn));
}

HsvTriple ColorToHsv(TColor color) {
    const int r = GetRValue(color), g = GetGValue(color), b = GetBValue(color);
    const int mx = std::max({r, g, b});
    const int mn = std::min({r, g, b});
    const double s = RawSaturation(mx, mn);
    HsvTriple result;
    result.Hue = Hue(r, g, b, mx, mn, s);
    result.Saturation = static_cast<double>(s * 100.0L / 255.0L);
    result.Value = static_cast<double>(mx * 100.0L / 255.0L);
    return result;
}

}  // namespace clarovex
