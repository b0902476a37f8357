// Row access to platform bitmaps: TDIBReader converts a bitmap to a row
// format and hands out its rows; TDIBWriter fills a new bitmap of a row
// format row by row and hands it to the target when it is destroyed.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/bitmap.h"

namespace clarovex {

class TDIB {
public:
    TDIB(TBitmap& target, TPixelFormat format) : TargetBitmap(target), RowFormat(format) {}
    virtual ~TDIB() = default;
    TDIB(const TDIB&) = delete;
    TDIB& operator=(const TDIB&) = delete;

    // First byte of row y, row 0 being the top row.
    virtual uint8_t* RowAddress(int y) = 0;

    TBitmap& TargetBitmap;
    const TPixelFormat RowFormat;
};

// Sets the bitmap's pixel format to the row format (converting it in place).
class TDIBReader final : public TDIB {
public:
    TDIBReader(TBitmap& target, TPixelFormat format);
    uint8_t* RowAddress(int y) override { return TargetBitmap.ScanLine(y); }
};

class TDIBWriter final : public TDIB {
public:
    // format pf8bit or pf24bit ("Unsupported PixelFormat"); width and height
    // non-zero ("Invalid image dimensions"). No memory is taken yet. An 8-bit
    // bitmap gets a colour table of 256 entries: the palette's, then black.
    TDIBWriter(TBitmap& target, TPixelFormat format, int width, int height, HPALETTE palette);
    // Commits the rows into the target.
    ~TDIBWriter() override;

    // Builds the rows on first use; "Scan line index out of range" outside them.
    uint8_t* RowAddress(int y) override;

    int DibWidth() const { return dibWidth_; }
    int DibHeight() const { return dibHeight_; }
    // Once the rows exist: the bytes of the bitmap information header a file
    // of them would have (40, and 1024 more for the colour table of 8-bit
    // rows), of the rows, and of one row; 0 before.
    size_t InfoSize() const;
    size_t PixelBlockSize() const { return rows_ ? rows_->Store().Size() : 0; }
    size_t RowStride() const { return rows_ ? rows_->Store().Stride() : 0; }

    // Hands the rows to the target now (the destructor does this): the
    // target becomes that bitmap, its transparency settings the defaults.
    void CommitToBitmap();

private:
    void BuildRows();

    int dibWidth_, dibHeight_;
    HPALETTE dibPalette_;
    std::unique_ptr<TBitmap> rows_;
};

}  // namespace clarovex
