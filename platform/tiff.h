// TIFF pages over libtiff: every photometric interpretation its RGBA
// reader knows (1-bit with fax G3/G4, grey, RGB, palette, CMYK, YCbCr,
// 16 bits a sample), stripped or tiled, read into a 24-bit bitmap.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/bitmap.h"
#include "platform/source_probe.h"

namespace clarovex {

// What a page states beside its pixels.
struct TTiffPageInfo {
    // XResolution/YResolution in dots per inch; 0 when absent, unusable or
    // without a unit (ResolutionUnit 1).
    double DpiX = 0, DpiY = 0;
    // The Orientation tag, 1 to 8; 0 when absent or out of range. The pixels
    // are given as stored.
    int Orientation = 0;
};

// More pages than this are refused: no scanner writes them, and each one
// costs a directory read.
inline constexpr int MaxTiffPages = 1000;
// libtiff is told to allocate no more than this at once (a strip, a tile,
// a tag's data); a larger strip or tile is refused before it is read.
inline constexpr size_t MaxTiffAllocation = size_t{256} << 20;

// The number of pages (image directories) of the file. Raises
// EInvalidGraphic "TIFF image is not valid: <reason>" for a file libtiff
// cannot open, and for more than MaxTiffPages pages.
int CountTiffPages(const uint8_t* data, size_t size);

// Reads page `page` (from 0) into `bitmap` as pf24bit, stored rows top-down
// whatever the orientation; alpha is drawn onto white. Before anything is
// decoded: the pixel limit, and the strip or tile size against
// MaxTiffAllocation. Damaged data raises EInvalidGraphic with libtiff's own
// text. On failure the bitmap keeps what it held.
void ReadTiffPage(const uint8_t* data, size_t size, int page, TBitmap& bitmap,
                  TTiffPageInfo* info = nullptr);

// The pages of the open file `fd` and the largest one's size, from the
// directories alone, read through the descriptor (no strip or tile is read,
// the file is not mapped). The same refusals as CountTiffPages; a directory
// that cannot be read ends the pages looked at.
TSourceProbe ProbeTiffFile(int fd);

// True when the bytes start like a TIFF file ("II*\0", "MM\0*", or BigTIFF's).
bool LooksLikeTiff(const uint8_t* head, size_t size);

}  // namespace clarovex
