// The chunk classes of the codec. Each keeps its reading and its writing side
// by side in its own .cpp file (chunk_ihdr.cpp, chunk_idat.cpp, ...).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/colors.h"
#include "platform/pixel_store.h"
#include "png/chunk.h"

namespace clarovex {

// The pixel storage described in the fields of a Windows BITMAPINFOHEADER,
// as a DIB section of it would be created. Computed on request
// (TChunkIHDR::DibHeader); nothing keeps a copy.
struct TBitmapInfoHeader {
    uint32_t biSize = 0;
    int32_t biWidth = 0;
    int32_t biHeight = 0;
    uint16_t biPlanes = 0;
    uint16_t biBitCount = 0;
    uint32_t biCompression = 0;
    uint32_t biSizeImage = 0;
    int32_t biXPelsPerMeter = 0;
    int32_t biYPelsPerMeter = 0;
    uint32_t biClrUsed = 0;
    uint32_t biClrImportant = 0;
};

// Colour types of the PNG standard.
enum : uint8_t {
    COLOR_GRAYSCALE = 0,
    COLOR_RGB = 2,
    COLOR_PALETTE = 3,
    COLOR_GRAYSCALEALPHA = 4,
    COLOR_RGBALPHA = 6,
};

// The header chunk. It owns the decoded image in this layout:
// - pixel rows bottom-up (the first row in memory is the image's bottom row),
//   RowStride = ((bits x Width + 31) div 32) x 4 bytes each;
// - 24-bit pixels blue, green, red; indexed pixels packed with the leftmost
//   pixel in the high bits;
// - AlphaPlane (colour types 4 and 6): Width x Height bytes, top-down, no padding;
// - LowBytePlane (depth 16): the pixel rows' geometry, low-order sample bytes;
// - indexed storage: 256 colour entries, of which the first ColorsUsed are
//   the image's palette (entries past it keep what an earlier palette left).
class TChunkIHDR : public TChunk {
public:
    static const TChunkClass Class;
    explicit TChunkIHDR(TPNGObject* owner);
    ~TChunkIHDR() override;

    void CopyChunk(const TChunk& source) override;
    bool ReadBody(TStream& stream, const TChunkType& type, uint32_t length) override;
    bool WriteBody(TStream& stream) override;

    // The seven IHDR fields.
    uint32_t Width = 0;
    uint32_t Height = 0;
    uint8_t BitDepth = 0;
    uint8_t ColorType = 0;
    uint8_t CompressionMethod = 0;
    uint8_t FilterMethod = 0;
    uint8_t InterlaceMethod = 0;

    // Pixel storage.
    bool IndexedDib = false;
    TRGBQuad Colors[256] = {};
    uint32_t ColorsUsed = 0;
    // The DIB section: RowStride x Height bytes.
    TPixelStore DibSection;
    TPixelStore AlphaStorage;
    TPixelStore LowByteStorage;

    uint8_t* PixelBits() { return DibSection.Empty() ? nullptr : DibSection.Data(); }
    uint8_t* AlphaPlane() { return AlphaStorage.Empty() ? nullptr : AlphaStorage.Data(); }
    uint8_t* LowBytePlane() { return LowByteStorage.Empty() ? nullptr : LowByteStorage.Data(); }
    int RowStride() const { return static_cast<int>(DibSection.Stride()); }
    // Stored bits per pixel, 0 for unusable fields.
    int StoredBits() const { return static_cast<int>(DibSection.Bits()); }
    // Indexed storage that was built has a palette: the colour entries in use.
    bool HasPalette() const { return IndexedDib && StoredBits() != 0; }
    // That palette as a palette object; none without one.
    HPALETTE Palette() const;
    TBitmapInfoHeader DibHeader() const;

    // Builds the pixel storage for the current fields. Raises
    // EPNGOutMemory when the pixel count exceeds the platform's limit.
    void BuildStorage();
    // Frees the section and the planes; the palette goes with them.
    void ReleaseImage();
    // A grey ramp of 2^depth entries (256 for depth 16) through DecodeGamma.
    HPALETTE MakeGreyPalette(int depth) const;
    // Copies the palette's entries (at most 256) into the colour entries and
    // makes them the ones in use.
    void CopyPaletteToColors(const HPALETTE& palette);
};

// The image data. Its reading is the streamed decoder, its writing
// the row encoder; the data never stays in Body.
class TChunkIDAT : public TChunk {
public:
    static const TChunkClass Class;
    explicit TChunkIDAT(TPNGObject* owner) : TChunk(owner, Class) {}
    bool ReadBody(TStream& stream, const TChunkType& type, uint32_t length) override;
    bool WriteBody(TStream& stream) override;
};

class TChunkPLTE : public TChunk {
public:
    static const TChunkClass Class;
    explicit TChunkPLTE(TPNGObject* owner) : TChunk(owner, Class) {}
    void CopyChunk(const TChunk& source) override;
    bool ReadBody(TStream& stream, const TChunkType& type, uint32_t length) override;
    bool WriteBody(TStream& stream) override;

    // Colour entry i of the header; raises EPngError "There is no
    // such palette entry." when i is not below EntryCount.
    TRGBQuad Item(int index) const;

    int32_t EntryCount = 0;
};

class TChunktRNS : public TChunk {
public:
    static const TChunkClass Class;
    explicit TChunktRNS(TPNGObject* owner) : TChunk(owner, Class) {}
    void CopyChunk(const TChunk& source) override;
    bool ReadBody(TStream& stream, const TChunkType& type, uint32_t length) override;
    bool WriteBody(TStream& stream) override;

    // Makes the colour (plain RGB) the key of the image.
    void SetKeyColor(TColor color);
    // The colour the chunk makes transparent.
    TColor KeyColorValue() const;

    bool SingleKey = false;
    uint8_t AlphaValues[256] = {};
};

class TChunkgAMA : public TChunk {
public:
    static const TChunkClass Class;
    explicit TChunkgAMA(TPNGObject* owner);
    void CopyChunk(const TChunk& source) override;
    bool ReadBody(TStream& stream, const TChunkType& type, uint32_t length) override;

    // gamma x 100000, big-endian in Body.
    uint32_t GammaValue();
    void SetGammaValue(uint32_t value);
};

class TChunkIEND : public TChunk {
public:
    static const TChunkClass Class;
    explicit TChunkIEND(TPNGObject* owner) : TChunk(owner, Class) {}
};

class TChunktIME : public TChunk {
public:
    static const TChunkClass Class;
    explicit TChunktIME(TPNGObject* owner) : TChunk(owner, Class) {}
    void CopyChunk(const TChunk& source) override;
    bool ReadBody(TStream& stream, const TChunkType& type, uint32_t length) override;
    bool WriteBody(TStream& stream) override;

    uint16_t Year = 0;
    uint8_t Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;
};

class TChunktEXt : public TChunk {
public:
    static const TChunkClass Class;
    explicit TChunktEXt(TPNGObject* owner, const TChunkClass& cls = Class) : TChunk(owner, cls) {}
    void CopyChunk(const TChunk& source) override;
    bool ReadBody(TStream& stream, const TChunkType& type, uint32_t length) override;
    bool WriteBody(TStream& stream) override;

    // Byte strings, no character set conversion.
    std::string Keyword;
    // The text; a zTXt inflates its data on the first request.
    const std::string& Text() const {
        if (textPending_) InflatePendingText();
        return text_;
    }
    void SetText(std::string text) {
        text_ = std::move(text);
        textPending_ = false;
        compressedText_ = {};
    }

protected:
    virtual void InflatePendingText() const {}

    mutable std::string text_;
    // The text is not inflated yet: it waits in compressedText_.
    mutable bool textPending_ = false;
    // A zTXt's zlib stream, kept from reading until the text is inflated; a
    // copy of the chunk takes it, so that Body stays the raw data read.
    mutable std::vector<uint8_t> compressedText_;
};

// Reading keeps the compressed text aside: nothing is inflated until the
// text is asked for (the program never asks), and then only within the
// image's text budget.
class TChunkzTXt : public TChunktEXt {
public:
    static const TChunkClass Class;
    explicit TChunkzTXt(TPNGObject* owner) : TChunktEXt(owner, Class) {}
    bool ReadBody(TStream& stream, const TChunkType& type, uint32_t length) override;
    bool WriteBody(TStream& stream) override;

private:
    void InflatePendingText() const override;
};

class TChunkpHYs : public TChunk {
public:
    static const TChunkClass Class;
    explicit TChunkpHYs(TPNGObject* owner) : TChunk(owner, Class) {}
    void CopyChunk(const TChunk& source) override;
    bool ReadBody(TStream& stream, const TChunkType& type, uint32_t length) override;
    bool WriteBody(TStream& stream) override;

    uint32_t PPUnitX = 0;
    uint32_t PPUnitY = 0;
    uint8_t UnitType = 0;
};

}  // namespace clarovex
