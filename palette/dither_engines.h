// The error-diffusion engines. Each maps a pixel through the lookup, takes
// per channel the difference between the corrected colour and the palette
// colour chosen, and spreads it over pixels not yet visited. Rows run in the
// base engine's serpentine order and kernels are mirrored on right-to-left
// rows. Integer arithmetic only: a pixel reads its sum S as
// v = c + (S + D div 2) div D (truncating toward zero), clamped to 0..255,
// and the error spread is v minus the chosen colour.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "palette/dither_engine.h"

namespace clarovex {

// The pixel and row entry points of every engine that diffuses, written once
// over the engine's own Map(lookup, in, out), a template on the lookup's
// class: rows choose the lookup's final class once, so its per-pixel call is
// a direct one. in and out are red, green, blue.
template <class Engine>
class TDiffusingEngine : public TDitherEngine {
public:
    using TDitherEngine::TDitherEngine;

    uint8_t MapPixel(uint8_t red, uint8_t green, uint8_t blue, uint8_t& outRed, uint8_t& outGreen,
                     uint8_t& outBlue) override;
    void MapRow(const uint8_t* sourceRow, uint8_t* indexRow) override;
};

// Floyd-Steinberg, over 16:
//          X   7
//      3   5   1
// One next-row buffer per channel of RowWidth + 2 entries (entry x + 1 for
// column x, the two margins absorb what falls outside the row), filled one
// column behind the pixel from the three running terms.
class TFloydSteinbergDitherer final : public TDiffusingEngine<TFloydSteinbergDitherer> {
public:
    TFloydSteinbergDitherer(int rowWidth, TColorLookup& lookup);

    void EndRow() override;

private:
    friend class TDiffusingEngine<TFloydSteinbergDitherer>;
    template <class Lookup>
    uint8_t Map(Lookup& lookup, const uint8_t (&in)[3], uint8_t (&out)[3]);

    struct TChannel {
        std::unique_ptr<int32_t[]> Below;
        int32_t CarryAhead = 0;    // 7 x the previous pixel's error
        int32_t LastError = 0;     // the previous pixel's error
        int32_t PendingBelow = 0;  // next-row sum of the previous pixel's column so far
    };
    std::array<TChannel, 3> channels_;
    // Entry of the column behind the current pixel.
    int position_ = 0;
};

// One weight of a kernel: Dx columns ahead in the direction of travel
// (negative: behind), Dy rows below the current one.
struct TKernelTap {
    int8_t Dx;
    int8_t Dy;
    int16_t Weight;
};

// A kernel and the row buffers it needs: Rows buffers (the current row and
// those below) of RowWidth + 2 x Margin entries, entry x + Margin for column x.
struct TDiffusionKernel {
    int Divisor;
    int Rows;
    int Margin;
    std::span<const TKernelTap> Taps;
};

// The engines whose kernel is a table of taps. Buffers are zero at creation;
// EndRow clears the current row's buffer and rotates it to the bottom.
class TKernelDitherer : public TDiffusingEngine<TKernelDitherer> {
public:
    TKernelDitherer(int rowWidth, TColorLookup& lookup, const TDiffusionKernel& kernel);

    void EndRow() override;

    int KernelDivisor() const { return kernel_.Divisor; }
    // 2 x Heading, the step to the entry two columns ahead.
    int Heading2() const { return 2 * Heading; }

private:
    friend class TDiffusingEngine<TKernelDitherer>;
    template <class Lookup>
    uint8_t Map(Lookup& lookup, const uint8_t (&in)[3], uint8_t (&out)[3]);

    static constexpr int MaxRows = 4;

    const TDiffusionKernel& kernel_;
    int stride_;
    std::unique_ptr<int32_t[]> storage_;
    // rows_[channel][k]: the buffer of the row k below the current one.
    int32_t* rows_[3][MaxRows] = {};
    // Entry of the current pixel's column, the same in every buffer.
    int position_;
};

// The 5 x 3 family: the current row and two below, two-entry margins.
class T5by3Ditherer : public TKernelDitherer {
protected:
    using TKernelDitherer::TKernelDitherer;
};

// Stucki, over 42:
//              X   8   4
//      2   4   8   4   2
//      1   2   4   2   1
class TStuckiDitherer final : public T5by3Ditherer {
public:
    TStuckiDitherer(int rowWidth, TColorLookup& lookup);
};

// Sierra, over 32:
//              X   5   3
//      2   4   5   4   2
//          2   3   2
class TSierraDitherer final : public T5by3Ditherer {
public:
    TSierraDitherer(int rowWidth, TColorLookup& lookup);
};

// Jarvis, Judice and Ninke, over 48:
//              X   7   5
//      3   5   7   5   3
//      1   3   5   3   1
class TJaJuNiDitherer final : public T5by3Ditherer {
public:
    TJaJuNiDitherer(int rowWidth, TColorLookup& lookup);
};

// Stevenson and Arce, over 200, four rows and three-entry margins:
//                  X      32
//     12      26      30      16
//         12      26      12
//      5      12      12       5
class TSteveArcheDitherer final : public TKernelDitherer {
public:
    TSteveArcheDitherer(int rowWidth, TColorLookup& lookup);
};

// Burkes, over 32, the current row and one below:
//              X   8   4
//      2   4   8   4   2
class TBurkesDitherer final : public TKernelDitherer {
public:
    TBurkesDitherer(int rowWidth, TColorLookup& lookup);
};

// Defined once, in dither_engines.cpp.
extern template class TDiffusingEngine<TFloydSteinbergDitherer>;
extern template class TDiffusingEngine<TKernelDitherer>;

}  // namespace clarovex
