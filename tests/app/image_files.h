// Sources and oracles for the batch runs: BMP files written by hand, JPEG
// files through libjpeg's compressor and decompressor, and PNG files read
// back through libpng and checked chunk by chunk.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/colors.h"

namespace clarovex::test {

// An image as packed colours, rows top-down.
struct TImageRGB {
    int Width = 0, Height = 0;
    std::vector<TColor> Pixels;
    TColor At(int x, int y) const { return Pixels[static_cast<size_t>(y) * Width + x]; }
};

// A 24-bit bottom-up BMP with a BITMAPINFOHEADER.
std::vector<uint8_t> EncodeBmp24(const TImageRGB& image);
// What EncodeJpeg writes beside the pixels: libjpeg's JFIF header by
// default (unit 0, density 1:1), and an APP1 segment when given.
struct TJpegMarkers {
    bool Jfif = true;
    uint8_t DensityUnit = 0;
    uint16_t XDensity = 1, YDensity = 1;
    std::vector<uint8_t> App1;
};

// A baseline JPEG at the quality; grey writes one channel of the red values.
std::vector<uint8_t> EncodeJpeg(const TImageRGB& image, int quality, bool grey = false,
                                const TJpegMarkers& markers = {});
// libjpeg's own decoding with its defaults (full size, accurate DCT, fancy
// upsampling), as packed colours.
TImageRGB DecodeJpeg(const std::vector<uint8_t>& bytes);

// A PNG written by libpng from RGBA bytes (or grey bytes when grey).
std::vector<uint8_t> EncodePngWithLibpng(int width, int height, const std::vector<uint8_t>& samples,
                                         bool grey);

// A PNG as libpng decodes it, expanded to RGBA (the colour key becomes alpha 0).
struct TDecodedPng {
    int Width = 0, Height = 0;
    std::vector<uint8_t> Rgba;
    TColor Color(int x, int y) const;
    uint8_t Alpha(int x, int y) const;
};
TDecodedPng DecodePngWithLibpng(const std::vector<uint8_t>& bytes);

// A GIF as giflib reads it: the signature, the first frame's indices and
// colour table, and the transparent index of its graphic control block (-1
// when none).
struct TDecodedGif {
    std::string Version;
    int Width = 0, Height = 0, FrameCount = 0;
    std::vector<uint8_t> Indices;
    std::vector<TColor> Colors;
    int TransparentIndex = -1;
    int Index(int x, int y) const { return Indices[static_cast<size_t>(y) * Width + x]; }
};
TDecodedGif DecodeGifWithGiflib(const std::string& fileName);

// Checks the output layout: signature, IHDR (8-bit RGB, no interlace), tRNS
// keying white, IDAT chunks of at most 65535 bytes (all but the last
// exactly), IEND; every row Sub-filtered; the data stream equal to zlib's
// level 7 output with its other defaults.
testing::AssertionResult HasTransparentPngLayout(const std::vector<uint8_t>& bytes);

}  // namespace clarovex::test
