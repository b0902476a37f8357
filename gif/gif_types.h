// Small types shared by the GIF model and the palette code: versions,
// encoder kinds, reduction and dither settings, the problem event.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/colors.h"
#include "platform/graphics.h"

namespace clarovex {

enum TGIFVersion : uint8_t { verNone = 0, ver87a = 1, ver89a = 2 };

enum TGIFEncoderKind : uint8_t { ekLZW = 0, ekRLE = 1 };

// Colour reduction applied when a bitmap of more than 8 bits per pixel is
// imported into a frame.
enum TColorReduction : uint8_t {
    rdTrueColor = 0,
    rdSystem20 = 1,
    rdHalftone256 = 2,
    rdGrey4 = 3,
    rdBlackWhite = 4,
    rdGrey256 = 5,
    rdWebCube216 = 6,
    rdOctree = 7,
    rdOctreeSystem = 8,
    rdCallerPalette = 9,
};

// Pixel engine of a reduction: plain nearest colour or one of the
// error-diffusion kernels.
enum TDitherMode : uint8_t {
    dtNearest = 0,
    dtFloydSteinberg = 1,
    dtStucki = 2,
    dtSierra = 3,
    dtJarvisJudiceNinke = 4,
    dtStevensonArce = 5,
    dtBurkes = 6,
};

// Non-fatal problem: sender, severity (always 1 here), message.
using TGIFProblemEvent =
    std::function<void(TPersistent* sender, int severity, const std::string& message)>;

// Priority of a thread that paints an animation on its own.
enum TThreadPriority : uint8_t {
    tpIdle = 0,
    tpLowest = 1,
    tpLower = 2,
    tpNormal = 3,
    tpHigher = 4,
    tpHighest = 5,
    tpTimeCritical = 6,
};

// A painting or looping event: the image that paints.
using TGIFPaintEvent = std::function<void(TPersistent* sender)>;

// Severity of every problem the module reports.
inline constexpr int ProblemSeverity = 1;

// A colour as GIF tables hold it: red, green, blue in file order.
struct TGIFColor {
    uint8_t Red = 0, Green = 0, Blue = 0;
    friend bool operator==(const TGIFColor&, const TGIFColor&) = default;
};

inline constexpr TGIFColor SplitColor(TColor color) {
    return {GetRValue(color), GetGValue(color), GetBValue(color)};
}
inline constexpr TColor JoinColor(const TGIFColor& c) {
    return RGB(c.Red, c.Green, c.Blue);
}

// Interlaced rows are stored in four passes, each from its first row in
// steps down the frame:
//   pass 0: rows 0, 8, 16, ...   pass 1: rows 4, 12, 20, ...
//   pass 2: rows 2, 6, 10, ...   pass 3: rows 1, 3, 5, ...
struct TInterlacePass {
    int Start, Step;
};
inline constexpr TInterlacePass InterlacePasses[4] = {{0, 8}, {4, 8}, {2, 4}, {1, 2}};

// Version signature text ("87a", "89a"); empty for verNone.
const char* VersionText(TGIFVersion version);

}  // namespace clarovex
