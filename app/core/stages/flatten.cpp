// Flatten stage: the background of a photographed page (a shadow, a
// vignette, a colour cast) varies slowly, so it is estimated on a coarse grid
// of cells and divided out; ink keeps its contrast to the paper around it.
#include "app/core/stages/flatten.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "app/core/stages/level.h"
#include "platform/colors.h"

namespace clarovex {

namespace {

constexpr int CellSize = 32;
// Cells are measured at every second pixel of every second row: 256
// samples a cell.
constexpr int SampleStep = 2;
// The background of a cell is the median of each channel: the paper's own
// level across the cell while ink covers less than half of it, a little
// darker with ink (which only whitens the paper more).
constexpr double PaperQuantile = 0.5;
// Gains are fixed point with 16 fraction bits.
constexpr int GainShift = 16;

struct TGrid {
    int Columns = 0, Rows = 0;
    // Blue, green, red of each cell, rows of cells top-down.
    std::vector<std::array<float, 3>> Cells;
    std::array<float, 3>& At(int col, int row) { return Cells[size_t(row) * Columns + col]; }
};

// The light part of each cell, per channel.
TGrid MeasureCells(const TBitmap& bitmap) {
    const int width = bitmap.Width(), height = bitmap.Height();
    TGrid grid;
    grid.Columns = (width + CellSize - 1) / CellSize;
    grid.Rows = (height + CellSize - 1) / CellSize;
    grid.Cells.resize(size_t(grid.Columns) * grid.Rows);
    // Histograms of one row of cells at a time: blue, green, red of each cell.
    std::vector<uint32_t> histograms(size_t(grid.Columns) * 3 * 256);
    for (int row = 0; row < grid.Rows; ++row) {
        std::fill(histograms.begin(), histograms.end(), 0);
        const int y0 = row * CellSize, y1 = std::min(height, y0 + CellSize);
        for (int y = y0; y < y1; y += SampleStep) {
            const uint8_t* p = bitmap.ScanLine(y);
            for (int x = 0; x < width; x += SampleStep, p += 3 * SampleStep) {
                uint32_t* h = histograms.data() + size_t(x / CellSize) * 768;
                ++h[p[0]];
                ++h[256 + p[1]];
                ++h[512 + p[2]];
            }
        }
        auto samples = [](int from, int to) { return (to - from + SampleStep - 1) / SampleStep; };
        for (int col = 0; col < grid.Columns; ++col) {
            const int x0 = col * CellSize, x1 = std::min(width, x0 + CellSize);
            const auto wanted = static_cast<uint64_t>(
                std::ceil(PaperQuantile * static_cast<double>(samples(x0, x1) * samples(y0, y1))));
            for (int c = 0; c < 3; ++c) {
                const uint32_t* h = histograms.data() + size_t(col) * 768 + size_t(c) * 256;
                uint64_t below = 0;
                int v = 0;
                while (v < 255 && (below += h[v]) < wanted) ++v;
                grid.At(col, row)[c] = static_cast<float>(v);
            }
        }
    }
    return grid;
}

// A cell darker than half the paper in any channel is taken for ink. Such
// cells are filled from the paper around them: first each from its paper
// neighbours, spreading inwards, then smoothed towards the mean of its four
// neighbours until it settles, so that under a large blot a shadow's
// gradient goes on across instead of stopping at the blot's edge.
void FillInkCells(TGrid& grid, const std::array<uint8_t, 3>& paperBGR) {
    const size_t n = grid.Cells.size();
    std::vector<bool> valid(n);
    std::vector<size_t> ink;
    for (size_t i = 0; i < n; ++i) {
        const auto& cell = grid.Cells[i];
        valid[i] = true;
        for (int c = 0; c < 3; ++c)
            if (cell[c] * 2 < paperBGR[c]) valid[i] = false;
        if (!valid[i]) ink.push_back(i);
    }
    if (ink.size() == n) {
        for (auto& cell : grid.Cells)
            cell = {float(paperBGR[0]), float(paperBGR[1]), float(paperBGR[2])};
        return;
    }
    // The mean of the neighbours (8 or 4 of them) that `use` admits.
    auto neighbourMean = [&](size_t i, bool diagonals, auto&& use, std::array<float, 3>& mean) {
        const int row = static_cast<int>(i / grid.Columns),
                  col = static_cast<int>(i % grid.Columns);
        std::array<float, 3> sum{};
        int count = 0;
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                const int r = row + dy, k = col + dx;
                if ((dx == 0 && dy == 0) || (!diagonals && dx != 0 && dy != 0)) continue;
                if (r < 0 || k < 0 || r >= grid.Rows || k >= grid.Columns) continue;
                const size_t j = size_t(r) * grid.Columns + k;
                if (!use(j)) continue;
                for (int c = 0; c < 3; ++c) sum[c] += grid.Cells[j][c];
                ++count;
            }
        }
        if (count == 0) return false;
        for (int c = 0; c < 3; ++c) mean[c] = sum[c] / static_cast<float>(count);
        return true;
    };
    for (size_t missing = ink.size(); missing > 0;) {
        std::vector<bool> next = valid;
        for (size_t i : ink) {
            if (valid[i] || !neighbourMean(
                                i, true, [&](size_t j) { return bool(valid[j]); }, grid.Cells[i]))
                continue;
            next[i] = true;
            --missing;
        }
        valid.swap(next);
    }
    constexpr int Rounds = 200;
    constexpr float Settled = 0.05f;
    for (int round = 0; round < Rounds; ++round) {
        float change = 0;
        for (size_t i : ink) {
            std::array<float, 3> mean{};
            neighbourMean(
                i, false, [](size_t) { return true; }, mean);
            for (int c = 0; c < 3; ++c)
                change = std::max(change, std::abs(mean[c] - grid.Cells[i][c]));
            grid.Cells[i] = mean;
        }
        if (change < Settled) break;
    }
}

// A 3 x 3 median per channel: a cell that disagrees with most of its
// neighbours (ink the fill did not catch) follows them, while a smooth
// gradient or a shadow's edge keeps its place. Beyond the grid's edge a
// neighbour is the cell across mirrored through the centre (2 x centre -
// across), so a gradient keeps its value at the edge too.
void MedianOfNeighbours(TGrid& grid) {
    const TGrid source = grid;
    auto at = [&](int col, int row, int c) {
        return source.Cells[size_t(row) * grid.Columns + col][c];
    };
    auto inside = [](int i, int n) { return std::clamp(i, 0, n - 1); };
    std::vector<float> values;
    for (int row = 0; row < grid.Rows; ++row) {
        for (int col = 0; col < grid.Columns; ++col) {
            for (int c = 0; c < 3; ++c) {
                values.clear();
                const float centre = at(col, row, c);
                for (int dy = -1; dy <= 1; ++dy) {
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int r = row + dy, k = col + dx;
                        float v;
                        if (inside(r, grid.Rows) == r && inside(k, grid.Columns) == k) {
                            v = at(k, r, c);
                        } else {
                            const int mr = inside(row - dy, grid.Rows);
                            const int mk = inside(col - dx, grid.Columns);
                            v = std::clamp(2 * centre - at(mk, mr, c), 0.0f, 255.0f);
                        }
                        values.push_back(v);
                    }
                }
                std::nth_element(values.begin(), values.begin() + 4, values.end());
                grid.At(col, row)[c] = values[4];
            }
        }
    }
}

// Where pixel i lies between cell centres: the cell before it and the weight
// of the one after, in 1/256. Outside the outer centres the line through the
// last two goes on, so a gradient reaches the edge.
struct TSpan {
    int Cell;
    int Weight;
};

std::vector<TSpan> Spans(int pixels, int cells) {
    std::vector<TSpan> spans(pixels);
    for (int i = 0; i < pixels; ++i) {
        const double at = (i + 0.5) / CellSize - 0.5;
        const int cell = std::clamp(static_cast<int>(std::floor(at)), 0, std::max(0, cells - 2));
        spans[i] = {cell, cells > 1 ? static_cast<int>(std::lround((at - cell) * 256)) : 0};
    }
    return spans;
}

// Loops over blocks of 16 with no aliasing, which the compiler turns into
// vector instructions.
constexpr size_t Block = 16;

// out = a x (256 - weight) / 256 + b x weight / 256.
void MixGains(const int32_t* __restrict a, const int32_t* __restrict b, int weight,
              int32_t* __restrict out, size_t n) {
    size_t i = 0;
    for (; i + Block <= n; i += Block)
        for (size_t k = i; k < i + Block; ++k)
            out[k] = (a[k] * (256 - weight) + b[k] * weight) >> 8;
    for (; i < n; ++i) out[i] = (a[i] * (256 - weight) + b[i] * weight) >> 8;
}

uint8_t Gained(uint8_t value, int32_t gain) {
    const int32_t v = (value * gain + (1 << (GainShift - 1))) >> GainShift;
    return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

void ApplyGains(uint8_t* __restrict bytes, const int32_t* __restrict gains, size_t n) {
    size_t i = 0;
    for (; i + Block <= n; i += Block)
        for (size_t k = i; k < i + Block; ++k) bytes[k] = Gained(bytes[k], gains[k]);
    for (; i < n; ++i) bytes[i] = Gained(bytes[i], gains[i]);
}

}  // namespace

void FlattenBackground(TBitmap& bitmap) {
    const int width = bitmap.Width(), height = bitmap.Height();
    if (width == 0 || height == 0) return;
    TGrid grid = MeasureCells(bitmap);
    const TColor paper = EstimatePaper(bitmap);
    FillInkCells(grid, {GetBValue(paper), GetGValue(paper), GetRValue(paper)});
    MedianOfNeighbours(grid);

    // Gain of each cell: white over its background, 16 fraction bits.
    std::vector<std::array<int32_t, 3>> gains(grid.Cells.size());
    for (size_t i = 0; i < gains.size(); ++i)
        for (int c = 0; c < 3; ++c) {
            const double background = std::max(16.0f, grid.Cells[i][c]);
            gains[i][c] = static_cast<int32_t>(std::lround(255.0 * (1 << GainShift) / background));
        }

    // The gains at every byte of a row through the centre of each row of
    // cells (across); a row of pixels then mixes two of these (down).
    const std::vector<TSpan> across = Spans(width, grid.Columns);
    const std::vector<TSpan> down = Spans(height, grid.Rows);
    const int nextColumn = grid.Columns > 1 ? 1 : 0;
    const size_t rowBytes = size_t(width) * 3;
    std::vector<int32_t> centreGains(size_t(grid.Rows) * rowBytes);
    for (int row = 0; row < grid.Rows; ++row) {
        int32_t* out = centreGains.data() + size_t(row) * rowBytes;
        for (int x = 0; x < width; ++x) {
            const TSpan& h = across[x];
            const auto& g0 = gains[size_t(row) * grid.Columns + h.Cell];
            const auto& g1 = gains[size_t(row) * grid.Columns + h.Cell + nextColumn];
            for (int c = 0; c < 3; ++c)
                out[3 * size_t(x) + c] = (g0[c] * (256 - h.Weight) + g1[c] * h.Weight) >> 8;
        }
    }
    const int nextRow = grid.Rows > 1 ? 1 : 0;
    std::vector<int32_t> rowGains(rowBytes);
    for (int y = 0; y < height; ++y) {
        const TSpan& v = down[y];
        MixGains(centreGains.data() + size_t(v.Cell) * rowBytes,
                 centreGains.data() + size_t(v.Cell + nextRow) * rowBytes, v.Weight,
                 rowGains.data(), rowBytes);
        ApplyGains(bitmap.ScanLine(y), rowGains.data(), rowBytes);
    }
}

}  // namespace clarovex
