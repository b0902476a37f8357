// The platform bitmap and its canvas. A bitmap is a device-independent pixel
// store: rows bottom-up (the first row in memory is the bottom row), each row
// padded to a multiple of 4 bytes, 24-bit pixels in blue-green-red order,
// indexed pixels packed with the leftmost pixel in the high bits.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/graphics.h"
#include "platform/pixel_store.h"

namespace clarovex {

enum TPixelFormat {
    pfDevice,
    pf1bit,
    pf4bit,
    pf8bit,
    pf15bit,
    pf16bit,
    pf24bit,
    pf32bit,
    pfCustom
};
enum TTransparentMode { tmAuto, tmFixed };

// Bits per pixel of a format (pfDevice counts as 24, pfCustom as 0).
int PixelFormatBits(TPixelFormat format);

class TBitmap;

// Drawing surface of a bitmap. Results are those of the usual raster
// operations: copies are nearest-neighbour when stretched.
class TCanvas {
public:
    explicit TCanvas(TBitmap* bitmap) : bitmap_(bitmap) {}
    TBitmap* Bitmap() const { return bitmap_; }

    // Packed colour of a pixel; -1 (CLR_INVALID) outside the bitmap.
    TColor Pixels(int x, int y) const;
    // Writes ColorToRGB(color); ignored outside the bitmap.
    void SetPixels(int x, int y, TColor color);

    TColor BrushColor = clWhite;
    void FillRect(const TRect& rect);
    TRect ClipRect() const;

    // graphic.Draw(*this, rect) with rect at (x, y) of the graphic's own size.
    void Draw(int x, int y, const TGraphic& graphic);
    void StretchDraw(const TRect& rect, const TGraphic& graphic);
    // Copies (stretching) a rectangle of another canvas.
    void CopyRect(const TRect& dest, const TCanvas& source, const TRect& sourceRect);

    // Draws a srcWidth x srcHeight image, given as top-down rows of BGR bytes
    // by sourceRow(y), stretched nearest-neighbour into dest and clipped to the
    // bitmap. A rectangle with right < left or bottom < top mirrors, as a
    // stretch copy does. When key is given, source pixels equal to it (BGR)
    // leave the destination unchanged (the colour-key mask result).
    void StretchBGR(const TRect& dest, int srcWidth, int srcHeight,
                    const std::function<const uint8_t*(int y)>& sourceRow,
                    const uint8_t* keyBGR = nullptr);

private:
    TBitmap* bitmap_;
};

class TBitmap : public TGraphic {
public:
    TBitmap();
    ~TBitmap() override;
    std::string ClassName() const override { return "TBitmap"; }
    std::unique_ptr<TGraphic> NewInstance() const override { return std::make_unique<TBitmap>(); }

    // Copies a bitmap; takes a JPEG's decoded image; any other graphic copies
    // itself into this bitmap through its AssignTo.
    void Assign(const TPersistent* source) override;

    void Draw(TCanvas& canvas, const TRect& rect) const override;
    bool Empty() const override { return Width() == 0 || Height() == 0; }
    int Width() const override { return store_.Width(); }
    int Height() const override { return store_.Height(); }
    // A new size keeps the old pixels in the overlap and fills the rest white.
    void SetWidth(int width) override { SetSize(width, Height()); }
    void SetHeight(int height) override { SetSize(Width(), height); }
    void SetSize(int width, int height);

    TPixelFormat PixelFormat() const { return format_; }
    // Converts the pixels to the new format keeping their look: indexed
    // targets map to the nearest entry of a default table (pf1bit black and
    // white, pf4bit the 16 VGA colours, pf8bit the halftone palette) unless
    // the bitmap already has a table of the right size.
    void SetPixelFormat(TPixelFormat format);
    // The same with the colour table given for an indexed format: each pixel
    // becomes its nearest entry, so colours the table holds survive exactly
    // (setting the table afterwards would change the look instead).
    void SetPixelFormat(TPixelFormat format, std::vector<TRGBQuad> table);
    int BitsPerPixel() const { return PixelFormatBits(format_); }

    // Row y counted from the top; raises EInvalidGraphicOperation
    // "Scan line index out of range" outside 0..Height-1.
    uint8_t* ScanLine(int y);
    const uint8_t* ScanLine(int y) const;
    int RowStride() const { return static_cast<int>(store_.Stride()); }
    // The whole pixel buffer, bottom row first.
    uint8_t* Bits() { return store_.Data(); }
    const uint8_t* Bits() const { return store_.Data(); }
    const TPixelStore& Store() const { return store_; }

    // Colour table of an indexed bitmap (at most 2^bits entries; may be shorter).
    const std::vector<TRGBQuad>& ColorTable() const { return colorTable_; }
    void SetColorTable(std::vector<TRGBQuad> table);
    HPALETTE Palette() const override;
    void SetPalette(HPALETTE palette) override;

    // Colour of one pixel as a packed colour (indexed pixels through the table).
    TColor PixelColor(int x, int y) const;
    // Stores a plain colour (indexed formats: nearest table entry).
    void SetPixelColor(int x, int y, TColor color);
    // Converts row y (from the top), pixels x0..x0+count-1, to BGR bytes and back.
    void ReadRowBGR(int y, int x0, int count, uint8_t* bgr) const;
    void WriteRowBGR(int y, int x0, int count, const uint8_t* bgr);

    bool Transparent() const override { return TGraphic::Transparent(); }
    // clDefault means the colour of the bottom-left pixel.
    TColor TransparentColor() const;
    void SetTransparentColor(TColor color);
    TTransparentMode TransparentMode() const { return transparentMode_; }
    void SetTransparentMode(TTransparentMode mode) { transparentMode_ = mode; }
    // A pf1bit mask (table black, white) of the same size: 1 where the pixel
    // equals the colour, 0 elsewhere.
    std::unique_ptr<TBitmap> CreateMask(TColor color) const;

    TCanvas& Canvas() { return canvas_; }

    // BMP reading and writing (bmp.cpp).
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) override;
    // The resolution the last BMP read states, in pixels per metre across
    // and down, as the file holds the values (signed); 0 and 0 when its
    // header has no resolution fields (shorter than 40 bytes).
    int32_t ReadPixelsPerMetreX() const { return readPixelsPerMetreX_; }
    int32_t ReadPixelsPerMetreY() const { return readPixelsPerMetreY_; }

    // Replaces the bitmap by a new one of the given geometry; pixels are zero
    // and the table is the format's default (used by decoders).
    void Allocate(int width, int height, TPixelFormat format);
    // Takes over the pixels, table and transparency of source, which becomes
    // empty: an Assign without the copy.
    void TakeContents(TBitmap& source);
    // Gives the pixel store away as it is (bottom-up rows of the format's
    // bits, padded to 4 bytes); the bitmap is left empty in its format.
    TPixelStore ReleaseStore();
    // Takes `store` (laid out as Allocate lays out `format`) as its pixels,
    // with the format's default table. False, nothing changed, when the
    // store's layout is not that.
    [[nodiscard]] bool AdoptStore(TPixelStore& store, TPixelFormat format);

private:
    void CopyFrom(const TBitmap& source);
    // Fills the pixels of this bitmap (already allocated at the source's size)
    // with the source's colours, each the nearest in this bitmap's format.
    void CopyPixelsLooking(const TBitmap& source);

    TPixelFormat format_ = pfDevice;
    // Zeroed, so a large fresh bitmap costs no fill pass: its pages are
    // touched only when the pixels are written.
    TPixelStore store_;
    std::vector<TRGBQuad> colorTable_;
    TColor transparentColor_ = clDefault;
    TTransparentMode transparentMode_ = tmAuto;
    int32_t readPixelsPerMetreX_ = 0;
    int32_t readPixelsPerMetreY_ = 0;
    TCanvas canvas_;
};

// Default colour tables of the indexed formats.
std::vector<TRGBQuad> DefaultColorTable(TPixelFormat format);
std::vector<TRGBQuad> PaletteToColorTable(const HPALETTE& palette);
HPALETTE ColorTableToPalette(const std::vector<TRGBQuad>& table);

// The image control: paints its picture at natural size from the top-left.
class TPicture;

}  // namespace clarovex
