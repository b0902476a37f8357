// Generated scans with their ground truth (scripts/make_scan.py --truth),
// and the measures the quality tests put on a conversion's result.
#pragma once

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "platform/colors.h"
#include "tests/app/image_files.h"

namespace clarovex::test {

struct TSpeck {
    int Size = 0;
    std::vector<std::pair<int, int>> Pixels;  // x, y
};

struct TScan {
    std::string File;
    int Width = 0, Height = 0;
    // Ink coverage 0..1 of each pixel, rows top-down.
    std::vector<float> Coverage;
    // The ink's colour of each covered pixel, red, green, blue.
    std::vector<uint8_t> Ink;
    TColor Paper = clWhite;
    std::vector<TSpeck> Specks;

    float CoverageAt(int x, int y) const { return Coverage[size_t(y) * Width + x]; }
};

// Runs the generator into `file` (its extension picks the format) with the
// arguments and reads the ground truth written beside it.
TScan MakeScan(const std::string& file, const std::vector<std::string>& arguments);

// Converts a file in process through the pipeline, as batch mode does, with
// settings given by key as the command line gives them; returns the written
// PNG as libpng decodes it (and its bytes, when asked).
TDecodedPng ConvertWithSettings(const std::string& source,
                                const std::vector<std::pair<std::string, std::string>>& settings,
                                const std::string& output, std::vector<uint8_t>* bytes = nullptr);

// Path of a program on PATH; empty when there is none.
std::string FindProgram(const std::string& name);

// The result composed over a page of one colour, against the true mark
// composed over the same page: the mean absolute error per channel over the
// mark's bounding box.
double CompositeError(const TDecodedPng& result, const TScan& scan, TColor page);

// Pixels of the mark's bounding box that, composed over the page, come out
// lighter (by luma) than both the page and the pixel's true ink by more than
// `tolerance` levels: the halo a paper-tinted edge leaves.
int HaloPixels(const TDecodedPng& result, const TScan& scan, TColor page, double tolerance);

// Shares of paper pixels (no coverage, no speck) that came out transparent
// and of ink pixels (coverage at least a quarter) that stayed.
struct TKeyShares {
    double PaperCleared = 0;
    double InkKept = 0;
};
// `transparent(x, y)` says whether the result is transparent there.
template <class Transparent>
TKeyShares KeyShares(const TScan& scan, Transparent&& transparent) {
    std::vector<bool> speck(scan.Coverage.size());
    for (const TSpeck& s : scan.Specks)
        for (const auto& [x, y] : s.Pixels) speck[size_t(y) * scan.Width + x] = true;
    double paper = 0, cleared = 0, ink = 0, kept = 0;
    for (int y = 0; y < scan.Height; ++y) {
        for (int x = 0; x < scan.Width; ++x) {
            const float c = scan.CoverageAt(x, y);
            const bool clear = transparent(x, y);
            if (c == 0 && !speck[size_t(y) * scan.Width + x]) {
                ++paper;
                cleared += clear;
            } else if (c >= 0.25f) {
                ++ink;
                kept += !clear;
            }
        }
    }
    return {paper > 0 ? cleared / paper : 0, ink > 0 ? kept / ink : 0};
}

}  // namespace clarovex::test
