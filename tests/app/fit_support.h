// Helpers of the document-fit tests: EXIF blocks built by hand, what libpng
// reads from a PNG's header chunks, working images made in code, and the
// PDF tools used as oracles.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/core/pipeline.h"

namespace clarovex::test {

// The entries of IFD 0 an EXIF block gets; 0 (or a zero denominator of
// 0/0) leaves an entry out.
struct TExifFields {
    bool BigEndian = false;
    int Orientation = 0;
    uint32_t XNumerator = 0, XDenominator = 0;
    uint32_t YNumerator = 0, YDenominator = 0;
    int ResolutionUnit = 0;
};
// "Exif\0\0" and a TIFF structure with one IFD: the data of an APP1 segment.
std::vector<uint8_t> ExifBlock(const TExifFields& fields);

// The header chunks of a PNG as libpng reads them.
struct TPngFacts {
    int ColorType = -1, BitDepth = 0;
    bool HasPhys = false;
    uint32_t PhysX = 0, PhysY = 0;
    int PhysUnit = -1;
    int PaletteSize = 0, TrnsSize = 0;
};
TPngFacts ReadPngFacts(const std::vector<uint8_t>& png);

// A w x h working image; pixel(x, y, bgr) fills each pixel and, when alpha is
// given, alpha(x, y) gives the coverage plane.
void MakeImage(TWorkingImage& image, int width, int height,
               const std::function<void(int, int, uint8_t*)>& pixel,
               const std::function<uint8_t(int, int)>& alpha = nullptr);
// Pixel (x, y) as red + 256 green + 65536 blue.
TColor PixelOf(const TWorkingImage& image, int x, int y);

// A program on PATH, or "" when it is not installed.
std::string FindTool(const std::string& name);

}  // namespace clarovex::test
