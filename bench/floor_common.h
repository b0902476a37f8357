// Shared pieces of the floor programs: the least work the conversion must do,
// written as plainly and quickly as the libraries allow, so our batch run can
// be measured against it. Images here are top-down RGB rows, no padding.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace clarovex::floorbench {

struct RgbImage {
    int Width = 0;
    int Height = 0;
    std::vector<uint8_t> Pixels;  // Width * Height * 3
    uint8_t* Row(int y) { return Pixels.data() + static_cast<size_t>(y) * Width * 3; }
    const uint8_t* Row(int y) const { return Pixels.data() + static_cast<size_t>(y) * Width * 3; }
};

std::vector<uint8_t> ReadFile(const std::string& path);
std::string LowerExtension(const std::string& path);

// libjpeg-turbo at full size with the accurate integer IDCT, RGB out.
RgbImage DecodeJpeg(const std::vector<uint8_t>& data);
// 24-bit uncompressed BMP, bottom-up or top-down.
RgbImage DecodeBmp(const std::vector<uint8_t>& data);
// libpng, expanded to 8-bit RGB (alpha dropped).
RgbImage DecodePng(const std::vector<uint8_t>& data);
// By the file's extension.
RgbImage Decode(const std::vector<uint8_t>& data, const std::string& path);

// The batch rules, made with the settings keys' defaults.
struct Rules {
    Rules();
    int RGBLevel = 0;
    bool GreyToWhite = true;
    bool Stamp = false;
    int HueLo = 0;
    int HueHi = 0;
    int Brightness = 0;
    uint8_t StampRGB[3] = {};
};

// The batch pixel rules in plain C over RGB rows, in place.
void ApplyRules(RgbImage& image, const Rules& rules);

// Sub-filters each row and deflates at the level with zlib's other defaults;
// output goes into a small reused buffer. Returns the compressed size.
size_t SubDeflate(const RgbImage& image, int level);

using Clock = std::chrono::steady_clock;
inline double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}
inline double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Command line shared by the floors: IN [--runs N] [--stamp] [--level L].
struct Options {
    std::string Input;
    int Runs = 5;
    bool Stamp = false;
    int Level = 7;
    // floor_sub_deflate: also the Sub filter and zlib timed apart.
    bool Split = false;
};
Options ParseOptions(int argc, char** argv, const char* usage);

}  // namespace clarovex::floorbench
