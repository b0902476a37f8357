// Row access to platform bitmaps: TDIBReader converts a bitmap to a row
// format and hands out its rows; TDIBWriter builds an uncompressed bitmap in
// memory and loads it into the target when it is destroyed.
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
    // non-zero ("Invalid image dimensions"). No memory is taken yet.
    TDIBWriter(TBitmap& target, TPixelFormat format, int width, int height, HPALETTE palette);
    // Commits the rows into the target, then releases the blocks.
    ~TDIBWriter() override;

    // Builds the blocks on first use; "Scan line index out of range" outside the rows.
    uint8_t* RowAddress(int y) override;

    int DibWidth() const { return dibWidth_; }
    int DibHeight() const { return dibHeight_; }
    size_t InfoSize() const { return infoSize_; }
    size_t PixelBlockSize() const { return pixelBlockSize_; }
    size_t RowStride() const { return stride_; }

    // Writes the bitmap file into the target now (the destructor does this).
    void CommitToBitmap();

private:
    void BuildPixelBlock();
    void ReleasePixelBlock();

    int dibWidth_, dibHeight_;
    HPALETTE dibPalette_;
    std::unique_ptr<uint8_t[]> infoBlock_;
    size_t infoSize_ = 0;
    std::unique_ptr<uint8_t[]> pixelBlock_;
    size_t pixelBlockSize_ = 0;
    size_t stride_ = 0;
};

}  // namespace clarovex
