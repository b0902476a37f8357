/*
 * Makes a generated scan with known ink, paper and specks, converts files in process, and measures
 * how far a result strays from the truth. MakeScan runs the generator and loads the files written
 * beside the scan into a TScan; ConvertWithSettings gives the decoded PNG to hold against it.
 * CompositeError and HaloPixels share the box from MarkBox and the blending in Composites. Both
 * look up the result by the scan's coordinates, so the result must have the scan's size for the
 * pixels to correspond.
 */
#include "tests/app/scan_truth.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>

#include "app/core/file_names.h"
#include "app/core/pipeline.h"
#include "app/core/settings.h"
#include "tests/support/test_files.h"

namespace clarovex::test {

namespace {

// A two-dimensional float32 array in NumPy's .npy format, C order.
std::vector<float> ReadNpyFloats(const std::string& fileName, int& rows, int& columns) {
    const std::vector<uint8_t> bytes = ReadFileBytes(fileName);
    // Ten bytes hold the magic, the two version bytes and the two-byte length of a version 1
    // header.
    if (bytes.size() < 10 || std::memcmp(bytes.data(), "\x93NUMPY", 6) != 0)
        throw std::runtime_error(fileName + ": not an .npy file");
    const bool wideHeader = bytes[6] >= 2;
    // The length is little-endian: bytes 118 and 0 give 118, and the data then starts at 10 + 118
    // = 128. Widening each byte before the shift keeps a high byte shifted by 24 out of int's sign
    // bit.
    const size_t headerSize = wideHeader ? (size_t(bytes[8]) | size_t(bytes[9]) << 8 |
                                            size_t(bytes[10]) << 16 | size_t(bytes[11]) << 24)
                                         : (size_t(bytes[8]) | size_t(bytes[9]) << 8);
    const size_t start = (wideHeader ? 12 : 10) + headerSize;
    const std::string header(bytes.begin() + (wideHeader ? 12 : 10), bytes.begin() + start);
    // '<f4' is a little-endian four-byte float, which the memcpy below takes over unconverted, so
    // the host must be little-endian too.
    if (header.find("'<f4'") == std::string::npos ||
        header.find("'fortran_order': False") == std::string::npos)
        throw std::runtime_error(fileName + ": expected C-ordered float32");
    const size_t shape = header.find("'shape': (");
    // The row count comes first in the shape. A one-dimensional "(5,)" yields just one number and
    // is refused.
    if (shape == std::string::npos ||
        std::sscanf(header.c_str() + shape, "'shape': (%d, %d)", &rows, &columns) != 2)
        throw std::runtime_error(fileName + ": expected a two-dimensional array");
    std::vector<float> values(size_t(rows) * columns);
    if (bytes.size() < start + values.size() * 4) throw std::runtime_error(fileName + ": short");
    std::memcpy(values.data(), bytes.data() + start, values.size() * 4);
    return values;
}

// The weights add up to 1, so a grey keeps its level: 200, 200, 200 gives 200.
double Luma(double r, double g, double b) {
    return 0.299 * r + 0.587 * g + 0.114 * b;
}

struct TBox {
    int X0, Y0, X1, Y1;  // exclusive ends
};

// The box starts inverted, so the first covered pixel sets all four sides: a lone one at (3, 5)
// gives 3, 5, 4, 6. With no coverage it stays inverted and loops over it do not run.
TBox MarkBox(const TScan& scan) {
    TBox box{scan.Width, scan.Height, 0, 0};
    for (int y = 0; y < scan.Height; ++y)
        for (int x = 0; x < scan.Width; ++x)
            if (scan.CoverageAt(x, y) > 0) {
                box.X0 = std::min(box.X0, x);
                box.Y0 = std::min(box.Y0, y);
                box.X1 = std::max(box.X1, x + 1);
                box.Y1 = std::max(box.Y1, y + 1);
            }
    return box;
}

// The result and the true mark over the page at one pixel, red, green, blue.
void Composites(const TDecodedPng& result, const TScan& scan, TColor page, int x, int y,
                double ours[3], double truth[3]) {
    // The result has four bytes per pixel and the ink three: at width 100, pixel (2, 1) starts at
    // byte 408 here and at byte 306 in the ink.
    const uint8_t* p = result.Rgba.data() + (size_t(y) * result.Width + x) * 4;
    const double a = p[3] / 255.0;
    const double c = scan.CoverageAt(x, y);
    const uint8_t* ink = scan.Ink.data() + (size_t(y) * scan.Width + x) * 3;
    const double pageRgb[3] = {double(GetRValue(page)), double(GetGValue(page)),
                               double(GetBValue(page))};
    for (int k = 0; k < 3; ++k) {
        // Alpha is straight, not premultiplied: a channel of 0 with alpha 51 (a = 0.2) over a page
        // of 255 gives 204. Nothing is rounded.
        ours[k] = a * p[k] + (1 - a) * pageRgb[k];
        truth[k] = c * ink[k] + (1 - c) * pageRgb[k];
    }
}

}  // namespace

TScan MakeScan(const std::string& file, const std::vector<std::string>& arguments) {
    std::vector<std::string> command = {CLAROVEX_SCAN_GENERATOR, file, "--truth"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    const TProgramResult run = RunProgram(command, ".");
    if (run.ExitStatus != 0) throw std::runtime_error("make_scan.py failed: " + run.Stderr);

    TScan scan;
    scan.File = file;
    const std::string base = WithoutExtension(file);
    // Rows are the height and columns the width, hence this order. The call sets the scan's size,
    // which the steps below rely on.
    scan.Coverage = ReadNpyFloats(base + ".coverage.npy", scan.Height, scan.Width);
    const TDecodedPng truth = DecodePngWithLibpng(ReadFileBytes(base + ".truth.png"));
    // The copy below walks both images with one index, so a different width would shift the rows.
    if (truth.Width != scan.Width || truth.Height != scan.Height)
        throw std::runtime_error("the truth files disagree on the size");
    scan.Ink.resize(size_t(scan.Width) * scan.Height * 3);
    // Copies red, green and blue and leaves out the alpha byte; the mark's opacity comes from
    // Coverage alone.
    for (size_t i = 0; i < size_t(scan.Width) * scan.Height; ++i)
        std::memcpy(&scan.Ink[i * 3], &truth.Rgba[i * 4], 3);

    std::istringstream text(ReadFileText(base + ".truth.txt"));
    for (std::string line; std::getline(text, line);) {
        std::istringstream fields(line);
        std::string kind;
        fields >> kind;
        if (kind == "paper") {
            int r = 0, g = 0, b = 0;
            fields >> r >> g >> b;
            scan.Paper = RGB(uint8_t(r), uint8_t(g), uint8_t(b));
        } else if (kind == "speck") {
            // A line "speck 2 10 4 11 4" gives Size 2 and the pixels (10, 4) and (11, 4). The
            // pairs end where no further two numbers can be read.
            TSpeck speck;
            fields >> speck.Size;
            for (int x, y; fields >> x >> y;) speck.Pixels.emplace_back(x, y);
            scan.Specks.push_back(std::move(speck));
        }
    }
    return scan;
}

TDecodedPng ConvertWithSettings(const std::string& source,
                                const std::vector<std::pair<std::string, std::string>>& settings,
                                const std::string& output, std::vector<uint8_t>* bytes) {
    const TConversionOptions options = ReadSettings({"", settings});
    // The lookup matches upper-case extensions, so the source's own is raised first.
    const TSourceFormat* format = FindSourceFormat(UpperExtension(source), TLoadMode::lmBatch);
    if (format == nullptr) throw std::runtime_error("no loader for " + source);
    ConvertFile(source, *format, options, output);
    std::vector<uint8_t> written = ReadFileBytes(output);
    TDecodedPng decoded = DecodePngWithLibpng(written);
    // The move empties `written`, so it has to come after the decoding.
    if (bytes != nullptr) *bytes = std::move(written);
    return decoded;
}

std::string FindProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::istringstream folders(path != nullptr ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');) {
        // An empty PATH entry stands for the current folder. The first match in PATH order wins.
        const std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

double CompositeError(const TDecodedPng& result, const TScan& scan, TColor page) {
    const TBox box = MarkBox(scan);
    double total = 0;
    for (int y = box.Y0; y < box.Y1; ++y) {
        for (int x = box.X0; x < box.X1; ++x) {
            double ours[3], truth[3];
            Composites(result, scan, page, x, y, ours, truth);
            for (int k = 0; k < 3; ++k) total += std::abs(ours[k] - truth[k]);
        }
    }
    // Every pixel of the box counts, covered or not: one channel off by 30 in a 10 x 10 box gives
    // 30 / 300 = 0.1.
    return total / (3.0 * (box.X1 - box.X0) * (box.Y1 - box.Y0));
}

int HaloPixels(const TDecodedPng& result, const TScan& scan, TColor page, double tolerance) {
    const TBox box = MarkBox(scan);
    const double pageLuma = Luma(GetRValue(page), GetGValue(page), GetBValue(page));
    int halo = 0;
    for (int y = box.Y0; y < box.Y1; ++y) {
        for (int x = box.X0; x < box.X1; ++x) {
            double ours[3], truth[3];
            Composites(result, scan, page, x, y, ours, truth);
            // Where there is no coverage the page alone sets the limit. On a black page with ink
            // of luma 60 and a tolerance of 10, a covered pixel at 75 counts as halo and one at
            // exactly 70 does not.
            double limit = pageLuma;
            if (scan.CoverageAt(x, y) > 0) {
                const uint8_t* ink = scan.Ink.data() + (size_t(y) * scan.Width + x) * 3;
                limit = std::max(limit, Luma(ink[0], ink[1], ink[2]));
            }
            if (Luma(ours[0], ours[1], ours[2]) > limit + tolerance) ++halo;
        }
    }
    return halo;
}

}  // namespace clarovex::test
