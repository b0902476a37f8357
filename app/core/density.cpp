/*
 * Converts the densities that source files state into dots per inch, and back into the whole
 * pixels per metre of a PNG pHYs chunk. The readers return a zero TDensity, which Known() rejects,
 * as soon as one axis is missing or the unit is unusable, so a half-known density never gets
 * through. AddDensityChunk takes the image's density in the other direction.
 */
#include "app/core/density.h"

#include <algorithm>
#include <cmath>

#include "app/core/core_texts.h"
#include "app/core/pipeline.h"
#include "png/png_object.h"

namespace clarovex {

TDensity DensityOfJfif(const TJfifDensity& jfif) {
    if (!jfif.Present || jfif.X == 0 || jfif.Y == 0) return {};
    switch (jfif.Unit) {
        case 1:
            return {double(jfif.X), double(jfif.Y)};
        case 2:
            // An inch is 2.54 cm, so 118 dots per centimetre become 299.72 dpi.
            return {jfif.X * 2.54, jfif.Y * 2.54};
    }
    return {};
}

TDensity DensityOfPixelsPerMetre(uint32_t x, uint32_t y) {
    if (x == 0 || y == 0) return {};
    return {x * MetresPerInch, y * MetresPerInch};
}

TDensity DensityOfBmp(const TBitmap& bitmap) {
    const int32_t x = bitmap.ReadPixelsPerMetreX(), y = bitmap.ReadPixelsPerMetreY();
    // Tested while still signed: a negative value cast to uint32_t would pass as a huge density.
    if (x <= 0 || y <= 0) return {};
    return DensityOfPixelsPerMetre(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
}

TDensity DensityOfPng(const TPNGObject& png) {
    const TChunkpHYs* phys = png.ChunkList.Find<TChunkpHYs>();
    if (phys == nullptr || phys->UnitType != 1) return {};
    return DensityOfPixelsPerMetre(phys->PPUnitX, phys->PPUnitY);
}

uint32_t PixelsPerMetre(double dpi) {
    // 300 dpi / 0.0254 is 11811.02, stored as 11811, which reads back as 299.9994 dpi.
    const double ppm = std::round(dpi / MetresPerInch);
    return ppm < 1 ? 1 : ppm > MaxPixelsPerMetre ? MaxPixelsPerMetre : static_cast<uint32_t>(ppm);
}

void NoteWarning(TWorkingImage& image, const std::string& warning) {
    // Writers may run more than once for one result (MaxBytes).
    if (std::find(image.Warnings.begin(), image.Warnings.end(), warning) == image.Warnings.end())
        image.Warnings.push_back(warning);
}

void AddDensityChunk(TPNGObject& png, TWorkingImage& image, const TConversionOptions& options) {
    if (!options.WritesDensity()) return;
    if (image.DpiX <= 0 || image.DpiY <= 0) {
        NoteWarning(image, texts::NoSourceDensity);
        return;
    }
    // PNG numbers stop at 2^31 - 1: a density beyond is not written at all.
    if (std::round(std::max(image.DpiX, image.DpiY) / MetresPerInch) > MaxPixelsPerMetre) {
        NoteWarning(image, texts::DensityOutOfRange);
        return;
    }
    auto* phys = static_cast<TChunkpHYs*>(png.ChunkList.AddChunk(TChunkpHYs::Class));
    phys->PPUnitX = PixelsPerMetre(image.DpiX);
    phys->PPUnitY = PixelsPerMetre(image.DpiY);
    phys->UnitType = 1;
}

}  // namespace clarovex
