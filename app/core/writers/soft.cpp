// Writers of soft edges: the RGBA PNG, and the bitmap a GIF is made from,
// kept apart from the colour-key writers of png.cpp and gif.cpp.
#include "app/core/writers/soft.h"

#include <cstring>

#include "platform/colors.h"
#include "png/png_object.h"

namespace clarovex {

std::unique_ptr<TPNGObject> MakeRgbaPng(const TWorkingImage& image) {
    const TBitmap& bitmap = image.Bitmap;
    const int width = bitmap.Width(), height = bitmap.Height();
    auto png = std::make_unique<TPNGObject>();
    // Identity gamma tables, as an import leaves them.
    png->DropAllChunks();
    auto header = std::make_unique<TChunkIHDR>(png.get());
    header->Width = static_cast<uint32_t>(width);
    header->Height = static_cast<uint32_t>(height);
    header->BitDepth = 8;
    header->ColorType = COLOR_RGBALPHA;
    header->BuildStorage();
    png->ChunkList.Append(std::move(header));
    png->ChunkList.Append(std::make_unique<TChunkIDAT>(png.get()));
    png->ChunkList.Append(std::make_unique<TChunkIEND>(png.get()));
    // The storage holds blue-green-red rows like the bitmap's and a top-down
    // alpha plane like the working image's.
    for (int y = 0; y < height; ++y)
        std::memcpy(png->PixelRow(y), bitmap.ScanLine(y), size_t(width) * 3);
    if (!image.Alpha.empty()) std::memcpy(png->AlphaRow(0), image.Alpha.data(), image.Alpha.size());
    // A quarter more bytes than an RGB image: zlib's fast matching (level 3)
    // keeps the write as quick as the hard key's at level 7, for files about
    // a third larger than level 7 would make.
    png->DeflateLevel = 3;
    png->SetTransparent(true);
    return png;
}

void SoftEdgesForGif(const TWorkingImage& image, const std::optional<TColor>& matte,
                     TBitmap& result) {
    const TBitmap& bitmap = image.Bitmap;
    const int width = bitmap.Width(), height = bitmap.Height();
    // Each pixel is read before it is written: the result may be the image's own bitmap.
    if (&result != &bitmap) result.Allocate(width, height, pf24bit);
    std::array<int, 3> matteBGR{};
    if (matte) {
        const TColor rgb = ColorToRGB(*matte);
        matteBGR = {GetBValue(rgb), GetGValue(rgb), GetRValue(rgb)};
    }
    for (int y = 0; y < height; ++y) {
        const uint8_t* from = bitmap.ScanLine(y);
        const uint8_t* alpha = image.Alpha.data() + size_t(y) * width;
        uint8_t* to = result.ScanLine(y);
        for (int x = 0; x < width; ++x, from += 3, to += 3) {
            const int a = alpha[x];
            // White is the GIF's transparent colour.
            if (a == 0 || (!matte && a < 128)) {
                to[0] = to[1] = to[2] = 255;
            } else if (!matte || a == 255) {
                std::memcpy(to, from, 3);
            } else {
                for (int c = 0; c < 3; ++c)
                    to[c] =
                        static_cast<uint8_t>((from[c] * a + matteBGR[c] * (255 - a) + 127) / 255);
            }
        }
    }
}

}  // namespace clarovex
