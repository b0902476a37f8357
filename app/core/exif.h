// What the conversion takes from a JPEG's EXIF data: the orientation of the
// primary image and its resolution. Parsed with libexif.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace clarovex {

struct TExifInfo {
    // 1 to 8 as the TIFF Orientation tag counts; 0 when absent or unusable.
    int Orientation = 0;
    // XResolution / YResolution in dots per inch; 0 when absent or unusable.
    double DpiX = 0, DpiY = 0;
    // Problems found; the data concerned is ignored.
    std::vector<std::string> Warnings;
};

// Reads an APP1 segment's data ("Exif\0\0" and the TIFF structure). Never
// raises: damaged data gives what could be read and a warning.
TExifInfo ReadExif(const std::vector<uint8_t>& data);

}  // namespace clarovex
