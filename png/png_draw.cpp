// Drawing a PNG: a plain stretched copy for opaque images, the
// colour-key result for a tRNS key, per-pixel blending for alpha.
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/bitmap.h"
#include "platform/pixel_store.h"
#include "platform/stretch.h"
#include "png/png_object.h"

namespace clarovex {

namespace {

// Top-down blue-green-red rows of the stored image: 24-bit rows are handed
// out as they are; indexed rows are looked up in the colour entries (one row
// converted at a time, the last one kept).
class TBgrRows {
public:
    explicit TBgrRows(const TPNGObject& image) : image_(image), header_(image.HeaderChunk()) {
        if (header_.IndexedDib) {
            row_.resize(size_t(header_.Width) * 3);
            for (int i = 0; i < 256; ++i) {
                const TRGBQuad& q = header_.Colors[i];
                lut_[i * 3] = q.rgbBlue;
                lut_[i * 3 + 1] = q.rgbGreen;
                lut_[i * 3 + 2] = q.rgbRed;
            }
        }
    }

    const uint8_t* Row(int y) {
        const uint8_t* stored = image_.PixelRow(y);
        if (!header_.IndexedDib) return stored;
        if (y == cached_) return row_.data();
        cached_ = y;
        switch (header_.StoredBits()) {
            case 8:
                Convert<8>(stored);
                break;
            case 4:
                Convert<4>(stored);
                break;
            case 1:
                Convert<1>(stored);
                break;
            default:
                // No usable storage: every pixel shows entry 0.
                for (uint32_t x = 0; x < header_.Width; ++x) std::memcpy(&row_[3 * x], lut_, 3);
                break;
        }
        return row_.data();
    }

private:
    template <unsigned Bits>
    void Convert(const uint8_t* stored) {
        uint8_t* out = row_.data();
        for (uint32_t x = 0; x < header_.Width; ++x, out += 3)
            std::memcpy(out, lut_ + PackedGet<Bits>(stored, x) * 3, 3);
    }

    const TPNGObject& image_;
    const TChunkIHDR& header_;
    std::vector<uint8_t> row_;
    uint8_t lut_[256 * 3] = {};
    int cached_ = -1;
};

// The palette index of pixel x of a stored row; 0 without usable storage.
inline unsigned StoredIndex(const uint8_t* row, uint32_t x, int bits) {
    switch (bits) {
        case 8:
        case 4:
        case 1:
            return PackedGet(row, x, static_cast<unsigned>(bits));
        default:
            return 0;
    }
}

// (x x a + (255 - a) x background + 255) div 256: exactly x at a = 255 and
// exactly the background at a = 0.
inline uint8_t Blend(unsigned x, unsigned a, unsigned background) {
    return static_cast<uint8_t>((x * a + (255 - a) * background + 255) >> 8);
}

inline void BlendPixel(uint8_t* d, const uint8_t* bgr, unsigned a) {
    d[0] = Blend(bgr[0], a, d[0]);
    d[1] = Blend(bgr[1], a, d[1]);
    d[2] = Blend(bgr[2], a, d[2]);
}

// One destination row d of span pixels over stored row src: pixel i shows
// source column column[i].

// Colour and alpha: alpha 0 leaves the background, 255 replaces it.
void BlendRgbaRow(uint8_t* d, const uint8_t* src, const uint8_t* alpha, const int* column,
                  int span) {
    for (int i = 0; i < span; ++i, d += 3) {
        const unsigned a = alpha[column[i]];
        if (a == 0) continue;
        const uint8_t* s = src + size_t(column[i]) * 3;
        if (a == 255)
            std::memcpy(d, s, 3);
        else
            BlendPixel(d, s, a);
    }
}

// Grey and alpha: the stored grey byte is used directly, not through the palette.
void BlendGreyAlphaRow(uint8_t* d, const uint8_t* src, const uint8_t* alpha, const int* column,
                       int span) {
    for (int i = 0; i < span; ++i, d += 3) {
        const uint8_t g = src[column[i]];
        const uint8_t grey[3] = {g, g, g};
        BlendPixel(d, grey, alpha[column[i]]);
    }
}

// The colour and alpha of every palette entry of a palette image with
// partial alpha: PLTE colours (black past its end), tRNS alpha (opaque
// without one).
struct TEntryBlend {
    uint8_t Alpha[256];
    uint8_t Color[256 * 3] = {};
    int Entries = 0;
};

TEntryBlend PaletteEntryBlend(const TPNGObject& image) {
    TEntryBlend blend;
    const TChunktRNS* trns = image.ChunkList.Find<TChunktRNS>();
    const TChunkPLTE* plte = image.ChunkList.Find<TChunkPLTE>();
    blend.Entries = plte ? std::min(plte->EntryCount, 256) : 0;
    for (int m = 0; m < 256; ++m) {
        blend.Alpha[m] = trns ? trns->AlphaValues[m] : 255;
        if (m < blend.Entries) {
            const TRGBQuad q = plte->Item(m);
            blend.Color[m * 3] = q.rgbBlue;
            blend.Color[m * 3 + 1] = q.rgbGreen;
            blend.Color[m * 3 + 2] = q.rgbRed;
        }
    }
    return blend;
}

// Palette indices with partial alpha per entry.
void BlendPaletteRow(uint8_t* d, const uint8_t* src, const int* column, int span, int bits,
                     const TEntryBlend& blend) {
    for (int i = 0; i < span; ++i, d += 3) {
        const unsigned m = StoredIndex(src, static_cast<uint32_t>(column[i]), bits);
        BlendPixel(d, blend.Color + m * 3, blend.Alpha[m]);
    }
}

}  // namespace

void TPNGObject::Draw(TCanvas& canvas, const TRect& rect) const {
    DrawImage(canvas, rect);
}

void TPNGObject::DrawImage(TCanvas& canvas, const TRect& rect) const {
    if (Empty()) return;
    if (!HasHeader()) throw EInvalidCast("Invalid class typecast");
    const TChunkIHDR& h = HeaderChunk();
    switch (TransparencyKind()) {
        case tkNone: {
            TBgrRows rows(*this);
            canvas.StretchBGR(rect, static_cast<int>(h.Width), static_cast<int>(h.Height),
                              [&rows](int y) { return rows.Row(y); });
            break;
        }
        case tkColorKey: {
            const TColor key = ColorToRGB(KeyColor());
            const uint8_t keyBGR[3] = {GetBValue(key), GetGValue(key), GetRValue(key)};
            TBgrRows rows(*this);
            canvas.StretchBGR(
                rect, static_cast<int>(h.Width), static_cast<int>(h.Height),
                [&rows](int y) { return rows.Row(y); }, keyBGR);
            break;
        }
        case tkAlphaChannel:
            DrawAlpha(canvas, rect);
            break;
    }
}

void TPNGObject::DrawAlpha(TCanvas& canvas, const TRect& rect) const {
    TBitmap* target = canvas.Bitmap();
    if (!target) return;
    const TChunkIHDR& h = HeaderChunk();
    const TStretchPlan plan(rect, static_cast<int>(h.Width), static_cast<int>(h.Height),
                            target->Width(), target->Height(), TStretchRule::srDividedScale);
    if (plan.Empty()) return;
    const int span = plan.Count();
    const int* column = plan.Columns().data();
    const int bits = h.StoredBits();

    switch (h.ColorType) {
        case COLOR_RGBALPHA:
            PaintStretched(*target, plan, true, [&](int r, uint8_t* d) {
                BlendRgbaRow(d, PixelRow(r), AlphaRow(r), column, span);
            });
            break;
        case COLOR_GRAYSCALEALPHA:
            PaintStretched(*target, plan, true, [&](int r, uint8_t* d) {
                BlendGreyAlphaRow(d, PixelRow(r), AlphaRow(r), column, span);
            });
            break;
        case COLOR_PALETTE: {
            const TEntryBlend blend = PaletteEntryBlend(*this);
            // An index without palette entry raises before anything is drawn.
            if (blend.Entries < (1 << bits))
                for (int y = plan.Y0(); y < plan.Y1(); ++y) {
                    const uint8_t* src = PixelRow(plan.SourceRow(y));
                    for (int i = 0; i < span; ++i)
                        if (static_cast<int>(StoredIndex(src, column[i], bits)) >= blend.Entries)
                            throw EPngError(PngTexts.NoSuchPaletteEntry);
                }
            PaintStretched(*target, plan, true, [&](int r, uint8_t* d) {
                BlendPaletteRow(d, PixelRow(r), column, span, bits, blend);
            });
            break;
        }
        default:
            // Nothing else has alpha; the rows are read and written back.
            PaintStretched(*target, plan, true, [](int, uint8_t*) {});
            break;
    }
}

}  // namespace clarovex
