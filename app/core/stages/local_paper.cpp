// Local paper stage: a per-pixel background from a closing on a reduced page.
#include "app/core/stages/local_paper.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace clarovex {

namespace {

// The reduced page has about this many blocks along its longer side.
constexpr int ReducedSide = 384;
// The closing's window is this part of the longer side.
constexpr int WindowParts = 12;
// The refits take for paper what is at least this share of the estimate.
constexpr double RefitShares[] = {0.7, 0.85};

struct TPlane {
    int Width = 0, Height = 0;
    std::vector<float> Values;  // rows top-down
    float& At(int x, int y) { return Values[size_t(y) * size_t(Width) + size_t(x)]; }
    float At(int x, int y) const { return Values[size_t(y) * size_t(Width) + size_t(x)]; }
};

// Maximum (or minimum) over a window of 2 r + 1 along rows, then along
// columns: a dilation (erosion) by a square.
void SquareFilter(TPlane& plane, int r, bool maximum) {
    auto pick = [maximum](float a, float b) { return maximum ? std::max(a, b) : std::min(a, b); };
    std::vector<float> line;
    auto filterLine = [&](int n, auto get, auto set) {
        line.resize(size_t(n));
        for (int i = 0; i < n; ++i) line[size_t(i)] = get(i);
        // A monotone deque of indices: each value enters and leaves once.
        std::vector<int> window;
        window.reserve(size_t(n));
        size_t head = 0;
        int next = 0;
        for (int i = 0; i < n; ++i) {
            for (; next < n && next <= i + r; ++next) {
                while (window.size() > head &&
                       pick(line[size_t(window.back())], line[size_t(next)]) == line[size_t(next)])
                    window.pop_back();
                window.push_back(next);
            }
            while (window[head] < i - r) ++head;
            set(i, line[size_t(window[head])]);
        }
    };
    for (int y = 0; y < plane.Height; ++y)
        filterLine(
            plane.Width, [&](int i) { return plane.At(i, y); },
            [&](int i, float v) { plane.At(i, y) = v; });
    for (int x = 0; x < plane.Width; ++x)
        filterLine(
            plane.Height, [&](int i) { return plane.At(x, i); },
            [&](int i, float v) { plane.At(x, i) = v; });
}

void BoxMean3(TPlane& plane) {
    TPlane copy = plane;
    for (int y = 0; y < plane.Height; ++y) {
        for (int x = 0; x < plane.Width; ++x) {
            float sum = 0;
            int n = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int xx = x + dx, yy = y + dy;
                    if (xx < 0 || yy < 0 || xx >= plane.Width || yy >= plane.Height) continue;
                    sum += copy.At(xx, yy);
                    ++n;
                }
            plane.At(x, y) = sum / static_cast<float>(n);
        }
    }
}

// One row of samples times the gains mixed from the rows of blocks above and
// below. The pointers do not overlap: the loop runs on vectors.
void DivideRow(uint8_t* __restrict__ row, const float* __restrict__ upper,
               const float* __restrict__ lower, float t, size_t samples) {
    for (size_t i = 0; i < samples; ++i) {
        const float gain = upper[i] + (lower[i] - upper[i]) * t;
        const int v = static_cast<int>(static_cast<float>(row[i]) * gain + 0.5f);
        row[i] = static_cast<uint8_t>(v < 255 ? v : 255);
    }
}

}  // namespace

void DivideLocalPaper(TBitmap& bitmap) {
    const int width = bitmap.Width(), height = bitmap.Height();
    if (width == 0 || height == 0) return;
    const int longer = std::max(width, height);
    const int block = std::max(1, (longer + ReducedSide - 1) / ReducedSide);
    std::array<TPlane, 3> planes;
    const int columns = (width + block - 1) / block, rows = (height + block - 1) / block;
    for (TPlane& p : planes) {
        p.Width = columns;
        p.Height = rows;
        p.Values.assign(size_t(columns) * size_t(rows), 0);
    }
    // The brighter half of each block: its paper while ink covers less than
    // half of it.
    std::vector<uint16_t> luma;
    for (int row = 0; row < rows; ++row) {
        const int y0 = row * block, y1 = std::min(height, y0 + block);
        for (int col = 0; col < columns; ++col) {
            const int x0 = col * block, x1 = std::min(width, x0 + block);
            uint64_t total = 0, count = 0;
            for (int y = y0; y < y1; ++y) {
                const uint8_t* p = bitmap.ScanLine(y) + 3 * size_t(x0);
                for (int x = x0; x < x1; ++x, p += 3, ++count) total += p[0] + 2u * p[1] + p[2];
            }
            const uint64_t mean = total / count;
            uint64_t sums[3] = {0, 0, 0}, bright = 0;
            for (int y = y0; y < y1; ++y) {
                const uint8_t* p = bitmap.ScanLine(y) + 3 * size_t(x0);
                for (int x = x0; x < x1; ++x, p += 3) {
                    // Without a branch: paper and ink alternate unpredictably.
                    const uint64_t take = p[0] + 2u * p[1] + p[2] >= mean;
                    for (int c = 0; c < 3; ++c) sums[c] += take * p[c];
                    bright += take;
                }
            }
            for (int c = 0; c < 3; ++c)
                planes[size_t(c)].At(col, row) =
                    static_cast<float>(sums[c]) / static_cast<float>(bright);
        }
    }
    const int radius = std::max(1, std::max(columns, rows) / (2 * WindowParts));
    for (TPlane& p : planes) {
        SquareFilter(p, radius, true);
        SquareFilter(p, radius, false);
    }
    // The closing fills a valley of light narrower than its window (a
    // gutter's shade) a little: refitted twice, each block becomes the mean
    // of its pixels the estimate takes for paper, ink left out.
    for (const double share : RefitShares) {
        for (int row = 0; row < rows; ++row) {
            const int y0 = row * block, y1 = std::min(height, y0 + block);
            for (int col = 0; col < columns; ++col) {
                const int x0 = col * block, x1 = std::min(width, x0 + block);
                const auto least = static_cast<uint32_t>(
                    std::ceil(share * (planes[0].At(col, row) + 2 * planes[1].At(col, row) +
                                       planes[2].At(col, row))));
                uint64_t sums[3] = {0, 0, 0}, count = 0, all = 0;
                for (int y = y0; y < y1; ++y) {
                    const uint8_t* p = bitmap.ScanLine(y) + 3 * size_t(x0);
                    for (int x = x0; x < x1; ++x, p += 3, ++all) {
                        const uint64_t take = p[0] + 2u * p[1] + p[2] >= least;
                        for (int c = 0; c < 3; ++c) sums[c] += take * p[c];
                        count += take;
                    }
                }
                // Mostly ink: the closing's estimate stays.
                if (count * 4 < all) continue;
                for (int c = 0; c < 3; ++c)
                    planes[size_t(c)].At(col, row) =
                        static_cast<float>(sums[c]) / static_cast<float>(count);
            }
        }
    }
    for (TPlane& p : planes) BoxMean3(p);
    // Gains (255 over the paper) between the blocks' centres, bilinear: the
    // gains of the two rows of blocks around a row are spread over the
    // columns once per row of blocks, and each row of pixels mixes them.
    auto position = [block](int v, int n, int& i0, float& t) {
        const float f = (static_cast<float>(v) + 0.5f) / static_cast<float>(block) - 0.5f;
        i0 = std::clamp(static_cast<int>(std::floor(f)), 0, n - 1);
        t = std::clamp(f - static_cast<float>(i0), 0.0f, 1.0f);
        if (i0 == n - 1) t = 0;
    };
    std::vector<int> column0(size_t(width), 0);
    std::vector<float> columnT(size_t(width), 0);
    for (int x = 0; x < width; ++x) position(x, columns, column0[size_t(x)], columnT[size_t(x)]);
    const size_t samples = size_t(width) * 3;
    std::vector<float> upper(samples), lower(samples);
    auto spread = [&](int row, std::vector<float>& line) {
        for (int x = 0; x < width; ++x) {
            const int c0 = column0[size_t(x)], c1 = std::min(columns - 1, c0 + 1);
            const float t = columnT[size_t(x)];
            for (int c = 0; c < 3; ++c) {
                const TPlane& p = planes[size_t(c)];
                const float paper = p.At(c0, row) + (p.At(c1, row) - p.At(c0, row)) * t;
                line[size_t(x) * 3 + size_t(c)] = 255.0f / std::max(1.0f, paper);
            }
        }
    };
    int spreadRow = -1;
    for (int y = 0; y < height; ++y) {
        int r0 = 0;
        float ty = 0;
        position(y, rows, r0, ty);
        if (r0 != spreadRow) {
            spread(r0, upper);
            spread(std::min(rows - 1, r0 + 1), lower);
            spreadRow = r0;
        }
        DivideRow(bitmap.ScanLine(y), upper.data(), lower.data(), ty, samples);
    }
}

}  // namespace clarovex
