// Inputs for the benchmarks, made in code at run time: a scan of off-white
// paper with noise, a blue round stamp and a dark signature (the same kind of
// picture scripts/make_scan.py writes), and its encodings as JPEG, BMP and PNG
// made with the reference libraries, so that a reader's benchmark does not
// depend on our own writer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/bitmap.h"

namespace clarovex::bench {

// A4 at 300 dpi, a 2 MP photo-sized page, and the crop the comparison uses.
inline constexpr int A4Width = 2480, A4Height = 3508;
inline constexpr int TwoMpWidth = 1632, TwoMpHeight = 1224;
inline constexpr int CropWidth = 1200, CropHeight = 900;

struct TRgbImage {
    int Width = 0, Height = 0;
    std::vector<uint8_t> Pixels;  // top-down rows of R, G, B
    const uint8_t* Row(int y) const { return Pixels.data() + static_cast<size_t>(y) * Width * 3; }
    double Megapixels() const { return double(Width) * Height / 1e6; }
};

// The scan, deterministic for a size; cached per size.
const TRgbImage& Scan(int width, int height);

// A 24-bit bitmap of the image.
std::unique_ptr<TBitmap> ToBitmap(const TRgbImage& image);
// The scan after the batch rules, as the PNG and GIF paths see it.
std::unique_ptr<TBitmap> ConvertedBitmap(int width, int height);

// Encodings (libjpeg at quality 90 with 4:2:0, a plain 24-bit BMP, libpng at
// its default level and filters).
std::vector<uint8_t> EncodeJpeg(const TRgbImage& image, int quality = 90);
std::vector<uint8_t> EncodeBmp(const TRgbImage& image);
enum class TPngKind { RGB, RGBA, Palette, Adam7 };
std::vector<uint8_t> EncodePng(const TRgbImage& image, TPngKind kind);

// A file of the bytes in a private temporary folder (removed at exit).
std::string TempFile(const std::string& name, const std::vector<uint8_t>& bytes);

}  // namespace clarovex::bench
