// A packed colour of channel values that a test computes as int (0 to 255).
#pragma once

#include <cstdint>

#include "platform/colors.h"

namespace clarovex::test {

inline TColor Rgb(int r, int g, int b) {
    return RGB(static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b));
}

}  // namespace clarovex::test
