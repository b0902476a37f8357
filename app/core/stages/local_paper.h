// Local paper (Paper=local): the paper's colour estimated around every pixel
// and divided out, so that a page under a deep shadow, a vignette, a gutter's
// shade or a colour cast becomes white paper with its ink as on white.
#pragma once

#include "platform/bitmap.h"

namespace clarovex {

// The estimate: the page reduced to blocks (the mean of the brighter half of
// each block's pixels, per channel), a grey closing over a window of a
// twelfth of the page's longer side (darkness narrower than that, ink of any
// darkness and of any stroke width up to it, is closed over by the paper
// around it, while the edge of a shadow, wider than any stroke, stays where
// it is), a 3 x 3 mean, then interpolated between the blocks' centres.
// Every channel of every pixel is divided by it (times 255, at most 255).
void DivideLocalPaper(TBitmap& bitmap);

}  // namespace clarovex
