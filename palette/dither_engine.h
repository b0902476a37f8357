// Pixel engines of a colour reduction. The plain engine maps each pixel to
// its nearest palette colour; the error-diffusion engines derive from it.
// Rows are walked in serpentine order: row 0 left to right, row 1 right to
// left, and so on.
#pragma once

#include <cstdint>
#include <memory>

#include "gif/gif_types.h"
#include "palette/color_lookup.h"

namespace clarovex {

class TDitherEngine {
public:
    TDitherEngine(int rowWidth, TColorLookup& lookup) : ColorLookup(lookup), RowWidth(rowWidth) {}
    virtual ~TDitherEngine() = default;
    TDitherEngine(const TDitherEngine&) = delete;
    TDitherEngine& operator=(const TDitherEngine&) = delete;

    // The lookup's index for the pixel; writes that entry's colour; then StepColumn.
    virtual uint8_t MapPixel(uint8_t red, uint8_t green, uint8_t blue, uint8_t& outRed,
                             uint8_t& outGreen, uint8_t& outBlue);
    // Reverses Heading and puts CurrentColumn at the start of the next row.
    virtual void EndRow();
    // Maps one row of RowWidth blue-green-red pixels into indices, starting at
    // CurrentColumn and moving by Heading (the caller then calls EndRow). The
    // plain engine hands the whole row to the lookup at once; an engine that
    // diffuses overrides it or uses MapRowByPixel.
    virtual void MapRow(const uint8_t* sourceRow, uint8_t* indexRow);

    void StepColumn() { CurrentColumn += Heading; }

    int Heading = 1;
    int CurrentColumn = 0;
    TColorLookup& ColorLookup;
    const int RowWidth;

protected:
    // MapRow through MapPixel, one pixel at a time.
    void MapRowByPixel(const uint8_t* sourceRow, uint8_t* indexRow);
};

// The engine of a dither method for rows of rowWidth pixels; nullptr for a
// value outside 0..6.
std::unique_ptr<TDitherEngine> CreateDitherEngine(TDitherMode method, int rowWidth,
                                                  TColorLookup& lookup);

}  // namespace clarovex
