// Writer: the result as an indexed PNG (colour type 3).
#pragma once

#include <memory>

#include "app/core/options.h"

namespace clarovex {

class TPNGObject;
struct TWorkingImage;

// A palette of at most maxColors entries (2 to 256) made of the result's
// colours, reduced with the octree quantiser when there are more. Entry 0
// is the transparent white; with an alpha plane every level of coverage in
// use gets entries of its own. The tRNS chunk lists the entries that are not
// opaque, which come first. The bit depth is the smallest of 1, 4 and 8
// that holds the palette.
std::unique_ptr<TPNGObject> MakeIndexedPng(const TWorkingImage& image, int maxColors = 256);

// The same with the options' density (pHYs).
std::unique_ptr<TPNGObject> MakeResultPng8(TWorkingImage& image, const TConversionOptions& options,
                                           int maxColors = 256);

}  // namespace clarovex
