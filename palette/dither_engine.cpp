#include "palette/dither_engine.h"

#include <typeinfo>

namespace clarovex {

uint8_t TDitherEngine::MapPixel(uint8_t red, uint8_t green, uint8_t blue, uint8_t& outRed,
                                uint8_t& outGreen, uint8_t& outBlue) {
    const uint8_t index = ColorLookup.NearestIndex(red, green, blue, outRed, outGreen, outBlue);
    StepColumn();
    return index;
}

void TDitherEngine::EndRow() {
    Heading = -Heading;
    CurrentColumn = Heading == 1 ? 0 : RowWidth - 1;
}

void TDitherEngine::MapRow(const uint8_t* sourceRow, uint8_t* indexRow) {
    // Only the plain engine may hand the row over whole: a subclass that has
    // its own MapPixel but no MapRow still gets its pixels one by one.
    if (typeid(*this) != typeid(TDitherEngine)) {
        MapRowByPixel(sourceRow, indexRow);
        return;
    }
    if (CurrentColumn < 0 || CurrentColumn >= RowWidth) return;
    const int count = Heading > 0 ? RowWidth - CurrentColumn : CurrentColumn + 1;
    ColorLookup.LookupRow(sourceRow + 3 * CurrentColumn, indexRow + CurrentColumn, count, Heading);
    CurrentColumn += count * Heading;
}

void TDitherEngine::MapRowByPixel(const uint8_t* sourceRow, uint8_t* indexRow) {
    uint8_t r, g, b;
    while (CurrentColumn >= 0 && CurrentColumn < RowWidth) {
        const int column = CurrentColumn;
        const uint8_t* p = sourceRow + 3 * column;
        indexRow[column] = MapPixel(p[2], p[1], p[0], r, g, b);
    }
}

}  // namespace clarovex
