// A folder to run the program in, sources written into it, and the listing
// and bytes of what a run left behind.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "tests/app/image_files.h"
#include "tests/cli/cli_support.h"

namespace clarovex::test {

// A small scan: light noisy paper, a blue ink patch, a dark stroke; the seed
// varies the noise and where the marks are.
TImageRGB ScanImage(int width, int height, uint32_t seed);

// One colour per column of the batch tests' palette; row two repeats row one.
TImageRGB PaletteImage();
inline constexpr int PaletteLight = 0;     // (230, 240, 250)
inline constexpr int PaletteBlueInk = 4;   // (30, 40, 150): hue 234, value 59
inline constexpr int PaletteBlueGrey = 8;  // (150, 160, 170): hue 210, value 67

// The file in the format its extension names (.bmp, .jpg/.jpeg, .png).
void WriteSource(const std::string& path, const TImageRGB& image);

// One object per line, as --json prints them.
std::vector<nlohmann::json> JsonLines(const std::string& text);

class TCommandLineTest : public testing::Test {
protected:
    std::string Path(const std::string& relative) const { return dir_.File(relative); }
    void Write(const std::string& relative, const TImageRGB& image);
    void WriteText(const std::string& relative, const std::string& text);

    // The built program, run in the test's folder.
    TProgramResult Run(std::vector<std::string> arguments,
                       const std::map<std::string, std::string>& environment = {});
    TRunSetup Setup(std::vector<std::string> arguments) const;

    // Every file below the folder (relative names), hidden ones included.
    std::set<std::string> Files() const;

    TTempDir dir_;
};

}  // namespace clarovex::test
