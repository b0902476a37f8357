// Ordering a colour table by use: most used entries first, pixels remapped,
// unused entries dropped.
#pragma once

#include <cstdint>

#include "gif/gif_colormap.h"

namespace clarovex {

// Use count of one table entry while packing by use.
struct TUseCounter {
    uint32_t Uses = 0;
    uint32_t OldIndex = 0;
};

// Orders counters[lo..hi] by descending use with the quicksort whose tie
// order decides the table positions (and so the file's bytes).
void SortByUses(TUseCounter* counters, int lo, int hi);

// Packs a frame's own table. False when there is nothing to order (one entry
// or none); true otherwise, the table then marked as sorted by use.
bool PackByUse(TGIFLocalColorMap& table);
// Packs the global table over the frames that use it; false too for a table
// of no image or of an image without frames.
bool PackByUse(TGIFGlobalColorMap& table);

}  // namespace clarovex
