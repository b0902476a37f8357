// The JPEG graphic over libjpeg: full size, accurate integer IDCT, fancy
// upsampling; colour files give 24-bit colour, greyscale files 8-bit grey.
#pragma once

#include <memory>
#include <vector>

#include "platform/bitmap.h"

namespace clarovex {

// The density of a JFIF header: unit 0 gives only the pixels' aspect ratio,
// 1 dots per inch, 2 dots per centimetre.
struct TJfifDensity {
    bool Present = false;
    uint8_t Unit = 0;
    uint16_t X = 0, Y = 0;
};

class TJPEGImage : public TGraphic {
public:
    std::string ClassName() const override { return "TJPEGImage"; }
    std::unique_ptr<TGraphic> NewInstance() const override {
        return std::make_unique<TJPEGImage>();
    }

    void Assign(const TPersistent* source) override;
    void Draw(TCanvas& canvas, const TRect& rect) const override;
    bool Empty() const override { return data_.empty(); }
    int Width() const override { return width_; }
    int Height() const override { return height_; }
    void SetWidth(int) override {}
    void SetHeight(int) override {}

    // Reads the whole stream and its header; raises EJPEGError with libjpeg's
    // own text for a damaged file (never exits the process).
    void LoadFromStream(TStream& stream) override;
    // Writes the compressed bytes as loaded.
    void SaveToStream(TStream& stream) override;

    // Decodes at full size unless already decoded (the decoded bitmap is a
    // cache: a const image may fill it).
    void DIBNeeded() const;
    // The decoded image (decodes on first use): pf24bit, or pf8bit grey.
    TBitmap& Bitmap();
    bool Grayscale() const { return grayscale_; }
    // From the header read by LoadFromStream.
    const TJfifDensity& JfifDensity() const { return jfif_; }
    // The data of the first APP1 segment that holds EXIF ("Exif\0\0" and
    // the TIFF structure); empty when there is none.
    const std::vector<uint8_t>& ExifData() const { return exif_; }

protected:
    void AssignTo(TPersistent& dest) const override;

private:
    std::vector<uint8_t> data_;
    int width_ = 0, height_ = 0;
    bool grayscale_ = false;
    TJfifDensity jfif_;
    std::vector<uint8_t> exif_;
    mutable std::unique_ptr<TBitmap> bitmap_;
};

}  // namespace clarovex
