// The transparency chunk: a colour key for grey and colour images, per-entry
// alpha for palette images.
#include <algorithm>
#include <cstring>

#include "png/chunks.h"
#include "png/png_object.h"

namespace clarovex {

// Keeps transparency in one byte table whose meaning depends on the header's colour type: an alpha
// per entry for palette images, two-byte samples with the low byte at odd indexes for grey and
// RGB. ReadBody and SetKeyColor fill the table, KeyColorValue turns it back into a colour, and
// WriteBody puts it into the body. The body size tells how much of the table counts, so the two
// must change together.
const TChunkClass TChunktRNS::Class = {
    "TChunktRNS", &TChunk::Class,
    [](TPNGObject* owner) { return std::unique_ptr<TChunk>(std::make_unique<TChunktRNS>(owner)); }};

void TChunktRNS::CopyChunk(const TChunk& source) {
    if (source.IsA(Class)) {
        const auto& src = static_cast<const TChunktRNS&>(source);
        std::memcpy(AlphaValues, src.AlphaValues, sizeof AlphaValues);
        SingleKey = src.SingleKey;
    }
    // Runs for a source of this class too, because WriteBody and KeyColorValue also depend on the
    // body size, which the table does not record.
    TChunk::CopyChunk(source);
}

bool TChunktRNS::ReadBody(TStream& stream, const TChunkType& type, uint32_t length) {
    ReadRawBody(stream, type, length);
    if (length > 256) throw EPNGInvalidPalette();
    // Filling before the copy makes palette entries beyond the body opaque: a 3-byte body leaves
    // entries 3 and up at 255.
    std::memset(AlphaValues, 255, sizeof AlphaValues);
    std::memcpy(AlphaValues, Body(), length);
    TChunkIHDR* header = OwnerHeader();
    if (!header) return true;
    switch (header->ColorType) {
        case COLOR_GRAYSCALE:
        case COLOR_RGB:
            SingleKey = true;
            break;
        case COLOR_PALETTE: {
            // One entry that is not opaque, whatever its alpha, is a colour key.
            uint32_t notOpaque = 0;
            // Alphas 255, 0, 255 count one and set SingleKey; 0, 128 count two and clear it.
            for (uint32_t i = 0; i < length; ++i) notOpaque += Body()[i] != 255;
            SingleKey = notOpaque == 1;
            break;
        }
        default:
            break;
    }
    return true;
}

bool TChunktRNS::WriteBody(TStream& stream) {
    if (BodySize() <= 256) std::memcpy(Body(), AlphaValues, BodySize());
    return TChunk::WriteBody(stream);
}

void TChunktRNS::SetKeyColor(TColor color) {
    // The zeros serve as high sample bytes for grey and RGB, and as the transparent alpha for a
    // palette entry.
    std::memset(AlphaValues, 0, sizeof AlphaValues);
    SingleKey = true;
    TChunkIHDR* header = OwnerHeader();
    if (!header) return;
    const uint8_t r = GetRValue(color), g = GetGValue(color), b = GetBValue(color);
    switch (header->ColorType) {
        case COLOR_GRAYSCALE:
            SetBodySize(2);
            AlphaValues[1] = r;
            break;
        case COLOR_RGB:
            // Red 255, green 128, blue 0 become the bytes 0, 255, 0, 128, 0, 0.
            SetBodySize(6);
            AlphaValues[1] = r;
            AlphaValues[3] = g;
            AlphaValues[5] = b;
            break;
        case COLOR_PALETTE: {
            const uint32_t count = std::min<uint32_t>(header->ColorsUsed, 256);
            for (uint32_t i = 0; i < count; ++i) {
                const TRGBQuad& c = header->Colors[i];
                if (c.rgbBlue == b && c.rgbGreen == g && c.rgbRed == r) {
                    // The first match wins. At index 2 the table starts 255, 255, 0 and the body
                    // ends there, at 3 bytes.
                    std::memset(AlphaValues, 255, i);
                    SetBodySize(i + 1);
                    return;
                }
            }
            // No entry has the colour: the chunk names no transparent entry.
            SetBodySize(0);
            break;
        }
        default:
            break;
    }
}

TColor TChunktRNS::KeyColorValue() const {
    TChunkIHDR* header = OwnerHeader();
    if (!header) return 0;
    switch (header->ColorType) {
        case COLOR_GRAYSCALE: {
            // The sample is an index into the grey palette: at 4 bits, sample 5 finds the level
            // 85, passed through the decode gamma.
            uint8_t v = header->Colors[AlphaValues[1]].rgbRed;
            return RGB(v, v, v);
        }
        case COLOR_RGB: {
            const uint8_t* gamma = OwnerImage()->DecodeGamma;
            return RGB(gamma[AlphaValues[1]], gamma[AlphaValues[3]], gamma[AlphaValues[5]]);
        }
        case COLOR_PALETTE: {
            const uint32_t n = std::min<uint32_t>(BodySize(), 256);
            for (uint32_t i = 0; i < n; ++i) {
                // Partly transparent entries are passed over; the first alpha of 0 gives the key.
                if (AlphaValues[i] != 0) continue;
                const TChunkPLTE* plte = OwnerImage()->ChunkList.Find<TChunkPLTE>();
                if (!plte) throw EPngError(PngTexts.NoSuchPaletteEntry);
                TRGBQuad c = plte->Item(static_cast<int>(i));
                return RGB(c.rgbRed, c.rgbGreen, c.rgbBlue);
            }
            // With no such entry the result is 0, the same value as black.
            return 0;
        }
        default:
            return 0;
    }
}

}  // namespace clarovex
