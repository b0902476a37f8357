// What a source's header says of the pixels it decodes to, read without
// decoding any: the size of its largest page, so that what converting it
// costs is known before it starts.
#pragma once

#include <cstdint>

namespace clarovex {

struct TSourceProbe {
    // The largest page (by pixels) as its reader would give it.
    int64_t Width = 0, Height = 0;
    int Pages = 0;
};

}  // namespace clarovex
