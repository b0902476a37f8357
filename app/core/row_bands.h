// Rows of one image shared out among threads, for the passes whose result
// for a row depends on that row alone: the bands may run in any order, so
// the pixels come out as one pass in order would leave them.
#pragma once

#include <functional>

namespace clarovex {

// At most this many threads work on one image.
inline constexpr int MaxStageThreads = 8;

// The threads a pass may use on one image, as SetStageThreads (pipeline.h)
// left it.
int StageThreads();

// Calls pass(first, end) on bands of consecutive rows that together cover
// rows 0 to rows - 1, each row once, and returns when every band is done.
// An image of fewer than a quarter of a megapixel (width x rows) is one band
// in the calling thread. What a band raises is raised here (the first one,
// once all bands have ended).
void ForEachRowBand(int rows, int width, const std::function<void(int first, int end)>& pass);

}  // namespace clarovex
