// Drawing a PNG: a plain stretched copy for opaque images, the
// colour-key result for a tRNS key, per-pixel blending for alpha.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/bitmap.h"
#include "png/png_object.h"

namespace clarovex {

namespace {

// Top-down blue-green-red rows of the stored image: 24-bit rows are handed
// out as they are; indexed rows are looked up in the DibInfo colour entries
// (one row converted at a time, the last one kept).
class TBgrRows {
public:
    explicit TBgrRows(const TPNGObject& image) : image_(image), header_(image.HeaderChunk()) {
        if (header_.IndexedDib) {
            row_.resize(size_t(header_.Width) * 3);
            for (int i = 0; i < 256; ++i) {
                const TRGBQuad& q = header_.DibInfo.Colors[i];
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
        const int bits = header_.StoredBits();
        const uint32_t w = header_.Width;
        uint8_t* out = row_.data();
        for (uint32_t x = 0; x < w; ++x, out += 3) {
            unsigned i;
            if (bits == 8)
                i = stored[x];
            else if (bits == 4)
                i = (stored[x >> 1] >> ((1 - (x & 1)) * 4)) & 15;
            else if (bits == 1)
                i = (stored[x >> 3] >> (7 - (x & 7))) & 1;
            else
                i = 0;
            std::memcpy(out, lut_ + i * 3, 3);
        }
        return row_.data();
    }

private:
    const TPNGObject& image_;
    const TChunkIHDR& header_;
    std::vector<uint8_t> row_;
    uint8_t lut_[256 * 3] = {};
    int cached_ = -1;
};

inline unsigned StoredIndex(const uint8_t* row, uint32_t x, int bits) {
    switch (bits) {
        case 8:
            return row[x];
        case 4:
            return (row[x >> 1] >> ((1 - (x & 1)) * 4)) & 15;
        case 1:
            return (row[x >> 3] >> (7 - (x & 7))) & 1;
        default:
            return 0;
    }
}

// (x x a + (255 - a) x background + 255) div 256: exactly x at a = 255 and
// exactly the background at a = 0.
inline uint8_t Blend(unsigned x, unsigned a, unsigned background) {
    return static_cast<uint8_t>((x * a + (255 - a) * background + 255) >> 8);
}

}  // namespace

void TPNGObject::Draw(TCanvas& canvas, const TRect& rect) {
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
    if (rect.Right == rect.Left || rect.Bottom == rect.Top) return;
    const int left = std::min(rect.Left, rect.Right), right = std::max(rect.Left, rect.Right);
    const int top = std::min(rect.Top, rect.Bottom), bottom = std::max(rect.Top, rect.Bottom);
    const int W = right - left, H = bottom - top;
    const TChunkIHDR& h = HeaderChunk();
    const int width = static_cast<int>(h.Width), height = static_cast<int>(h.Height);
    if (width == 0 || height == 0) return;
    TBitmap* target = canvas.Bitmap();
    if (!target) return;

    const bool stretching = W != width || H != height;
    const double hScale = stretching ? static_cast<double>(W) / width : 1.0;
    const double vScale = stretching ? static_cast<double>(H) / height : 1.0;

    // The part of the rectangle that lies on the bitmap; the rest would be
    // clipped away when the section is copied back.
    const int x0 = std::max(left, 0), x1 = std::min(right, target->Width());
    const int y0 = std::max(top, 0), y1 = std::min(bottom, target->Height());
    if (x0 >= x1 || y0 >= y1) return;
    const int span = x1 - x0;

    std::vector<uint32_t> column(static_cast<size_t>(span));
    for (int i = 0; i < span; ++i) {
        const int dx = x0 - left + i;
        column[i] = static_cast<uint32_t>(stretching ? std::trunc(dx / hScale) : dx);
        if (column[i] >= h.Width) column[i] = h.Width - 1;
    }
    auto sourceRowOf = [&](int y) {
        const int dy = y - top;
        uint32_t r = static_cast<uint32_t>(stretching ? std::trunc(dy / vScale) : dy);
        return std::min(r, h.Height - 1);
    };

    // Palette images with partial alpha: alpha and colour per index. An index
    // without palette entry raises before anything is drawn.
    const bool palette = h.ColorType == COLOR_PALETTE;
    uint8_t entryAlpha[256];
    uint8_t entryColor[256 * 3] = {};
    if (palette) {
        const TChunktRNS* trns = ChunkList.Find<TChunktRNS>();
        const TChunkPLTE* plte = ChunkList.Find<TChunkPLTE>();
        const int entries = plte ? std::min(plte->EntryCount, 256) : 0;
        for (int m = 0; m < 256; ++m) {
            entryAlpha[m] = trns ? trns->AlphaValues[m] : 255;
            if (m < entries) {
                const TRGBQuad q = plte->Item(m);
                entryColor[m * 3] = q.rgbBlue;
                entryColor[m * 3 + 1] = q.rgbGreen;
                entryColor[m * 3 + 2] = q.rgbRed;
            }
        }
        const int bits = h.StoredBits();
        if (entries < (1 << bits)) {
            for (int y = y0; y < y1; ++y) {
                const uint8_t* src = PixelRow(static_cast<int>(sourceRowOf(y)));
                for (int i = 0; i < span; ++i)
                    if (static_cast<int>(StoredIndex(src, column[i], bits)) >= entries)
                        throw EPngError(PngTexts.NoSuchPaletteEntry);
            }
        }
    }

    std::vector<uint8_t> line(size_t(span) * 3);
    const int bits = h.StoredBits();
    for (int y = y0; y < y1; ++y) {
        const uint32_t r = sourceRowOf(y);
        const uint8_t* src = PixelRow(static_cast<int>(r));
        const uint8_t* alpha =
            h.ColorType == COLOR_PALETTE ? nullptr : AlphaRow(static_cast<int>(r));
        target->ReadRowBGR(y, x0, span, line.data());
        uint8_t* d = line.data();
        if (h.ColorType == COLOR_RGBALPHA) {
            for (int i = 0; i < span; ++i, d += 3) {
                const uint32_t c = column[i];
                const unsigned a = alpha[c];
                if (a == 0) continue;
                const uint8_t* s = src + size_t(c) * 3;
                if (a == 255) {
                    d[0] = s[0];
                    d[1] = s[1];
                    d[2] = s[2];
                } else {
                    d[0] = Blend(s[0], a, d[0]);
                    d[1] = Blend(s[1], a, d[1]);
                    d[2] = Blend(s[2], a, d[2]);
                }
            }
        } else if (h.ColorType == COLOR_GRAYSCALEALPHA) {
            // The stored grey byte is used directly, not through the palette.
            for (int i = 0; i < span; ++i, d += 3) {
                const uint32_t c = column[i];
                const unsigned a = alpha[c], g = src[c];
                d[0] = Blend(g, a, d[0]);
                d[1] = Blend(g, a, d[1]);
                d[2] = Blend(g, a, d[2]);
            }
        } else if (palette) {
            for (int i = 0; i < span; ++i, d += 3) {
                const unsigned m = StoredIndex(src, column[i], bits);
                const unsigned a = entryAlpha[m];
                const uint8_t* s = entryColor + m * 3;
                d[0] = Blend(s[0], a, d[0]);
                d[1] = Blend(s[1], a, d[1]);
                d[2] = Blend(s[2], a, d[2]);
            }
        }
        target->WriteRowBGR(y, x0, span, line.data());
    }
}

}  // namespace clarovex
