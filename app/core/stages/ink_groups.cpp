// Speck stage: small groups of ink pixels (dust, JPEG noise, paper fibres)
// are removed and small holes in strokes filled. Groups are found row by row
// as runs joined by a union-find; a group is settled as soon as a row no
// longer touches it, and only groups still below the size keep their runs,
// so memory follows the open small groups, not the image.
#include "app/core/stages/ink_groups.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "app/core/options.h"

namespace clarovex {

int64_t TSpeckSize::Pixels(double dpiX, double dpiY) const {
    if (Off()) return 0;
    if (!SquareMillimetres) return std::llround(Value);
    constexpr double MillimetresPerInch = 25.4, DefaultDpi = 300;
    const double x = (dpiX > 0 ? dpiX : DefaultDpi) / MillimetresPerInch;
    const double y = (dpiY > 0 ? dpiY : DefaultDpi) / MillimetresPerInch;
    // A resolution read from a file may be absurd; the size stays a number.
    return std::llround(std::min(Value * x * y, 1e18));
}

namespace {

constexpr uint32_t NoIndex = UINT32_MAX;

struct TRun {
    int X0, X1;  // inclusive
    uint32_t Group;
};

// Connected groups of the pixels that rows mark, fed one row at a time.
// Groups smaller than the limit (and, for holes, clear of the border) are
// handed to the callback with their runs once they are complete.
class TGroupFinder {
public:
    TGroupFinder(int width, int height, int64_t limit, bool eightConnected, bool clearOfBorder)
        : width_(width),
          height_(height),
          limit_(limit),
          reach_(eightConnected ? 1 : 0),
          clearOfBorder_(clearOfBorder) {}

    // The runs of row y, left to right. `settle(y, x0, x1)` is called for
    // every run of every small group that this row completes.
    template <class Settle>
    void Row(int y, const std::vector<std::pair<int, int>>& runs, Settle&& settle) {
        current_.clear();
        for (const auto& [x0, x1] : runs) {
            const uint32_t g = NewGroup(y, x0, x1);
            current_.push_back({x0, x1, g});
        }
        // Runs of this row touching runs of the previous one join their groups.
        size_t j = 0;
        for (TRun& run : current_) {
            while (j < previous_.size() && previous_[j].X1 + reach_ < run.X0) ++j;
            for (size_t k = j; k < previous_.size() && previous_[k].X0 <= run.X1 + reach_; ++k)
                Join(run.Group, previous_[k].Group);
        }
        for (TRun& run : current_) {
            run.Group = Find(run.Group);
            groups_[run.Group].LastRow = y;
        }
        SettleClosed(y, settle);
        previous_.swap(current_);
    }

    // After the last row: every group left is complete.
    template <class Settle>
    void Finish(Settle&& settle) {
        SettleClosed(height_, settle);
        previous_.clear();
    }

private:
    struct TGroup {
        uint32_t Parent;
        int64_t Size;
        uint32_t Head, Tail;  // stored runs, while the group is small
        int LastRow;
        bool Big, Border;
    };
    struct TStoredRun {
        int Y, X0, X1;
        uint32_t Next;
    };

    // A free slot of the pool, reused before the pool grows.
    template <class T>
    static uint32_t TakeSlot(std::vector<T>& pool, std::vector<uint32_t>& free) {
        if (free.empty()) {
            pool.emplace_back();
            return static_cast<uint32_t>(pool.size() - 1);
        }
        const uint32_t i = free.back();
        free.pop_back();
        return i;
    }

    uint32_t NewGroup(int y, int x0, int x1) {
        const uint32_t g = TakeSlot(groups_, freeGroups_);
        TGroup& group = groups_[g];
        group.Parent = g;
        group.Size = int64_t{x1} - x0 + 1;
        group.LastRow = y;
        group.Big = group.Size >= limit_;
        group.Border =
            clearOfBorder_ && (y == 0 || y == height_ - 1 || x0 == 0 || x1 == width_ - 1);
        group.Head = group.Tail = NoIndex;
        if (!group.Big && !group.Border) group.Head = group.Tail = StoreRun(y, x0, x1);
        return g;
    }

    uint32_t StoreRun(int y, int x0, int x1) {
        const uint32_t i = TakeSlot(runs_, freeRuns_);
        runs_[i] = {y, x0, x1, NoIndex};
        return i;
    }

    void ReleaseRuns(TGroup& group) {
        for (uint32_t i = group.Head; i != NoIndex; i = runs_[i].Next) freeRuns_.push_back(i);
        group.Head = group.Tail = NoIndex;
    }

    uint32_t Find(uint32_t g) {
        uint32_t root = g;
        while (groups_[root].Parent != root) root = groups_[root].Parent;
        while (groups_[g].Parent != root) g = std::exchange(groups_[g].Parent, root);
        return root;
    }

    void Join(uint32_t a, uint32_t b) {
        a = Find(a);
        b = Find(b);
        if (a == b) return;
        if (groups_[a].Size < groups_[b].Size) std::swap(a, b);
        TGroup& keep = groups_[a];
        TGroup& gone = groups_[b];
        gone.Parent = a;
        keep.Size += gone.Size;
        keep.Border = keep.Border || gone.Border;
        keep.Big = keep.Big || gone.Big || keep.Size >= limit_;
        if (keep.Big || keep.Border) {
            ReleaseRuns(keep);
            ReleaseRuns(gone);
        } else if (gone.Head != NoIndex) {
            if (keep.Head == NoIndex) {
                keep.Head = gone.Head;
            } else {
                runs_[keep.Tail].Next = gone.Head;
            }
            keep.Tail = gone.Tail;
            gone.Head = gone.Tail = NoIndex;
        }
        joined_.push_back(b);
    }

    // Groups of the previous row that row y did not reach are complete.
    template <class Settle>
    void SettleClosed(int y, Settle&& settle) {
        closed_.clear();
        for (const TRun& run : previous_) {
            const uint32_t g = Find(run.Group);
            TGroup& group = groups_[g];
            if (group.LastRow == y) continue;
            group.LastRow = y;  // settled once
            closed_.push_back(g);
            if (!group.Big && !group.Border)
                for (uint32_t i = group.Head; i != NoIndex; i = runs_[i].Next)
                    settle(runs_[i].Y, runs_[i].X0, runs_[i].X1);
        }
        for (uint32_t g : closed_) {
            ReleaseRuns(groups_[g]);
            freeGroups_.push_back(g);
        }
        // Joined groups are no longer named by any run once both rows point at roots.
        for (uint32_t g : joined_) freeGroups_.push_back(g);
        joined_.clear();
    }

    int width_, height_;
    int64_t limit_;
    int reach_;
    bool clearOfBorder_;
    std::vector<TGroup> groups_;
    std::vector<TStoredRun> runs_;
    std::vector<uint32_t> freeGroups_, freeRuns_, joined_, closed_;
    std::vector<TRun> previous_, current_;
};

// The runs of ink (or of paper, when `ink` is false) of row y: with soft
// edges ink is alpha above 0, else any colour but white.
void RowRuns(const TWorkingImage& image, int y, bool ink, std::vector<std::pair<int, int>>& runs) {
    runs.clear();
    const int width = image.Bitmap.Width();
    auto collect = [&](auto&& isInk) {
        for (int x = 0; x < width;) {
            if (isInk(x) != ink) {
                ++x;
                continue;
            }
            const int start = x;
            while (x < width && isInk(x) == ink) ++x;
            runs.emplace_back(start, x - 1);
        }
    };
    if (image.HasAlpha()) {
        const uint8_t* alpha = image.Alpha.data() + size_t(y) * width;
        collect([&](int x) { return alpha[x] != 0; });
    } else {
        const uint8_t* bgr = image.Bitmap.ScanLine(y);
        collect([&](int x) { return (bgr[3 * x] & bgr[3 * x + 1] & bgr[3 * x + 2]) != 255; });
    }
}

template <class Settle>
void FindGroups(TWorkingImage& image, int64_t limit, bool ink, Settle&& settle) {
    const int width = image.Bitmap.Width(), height = image.Bitmap.Height();
    // Ink joins across corners; the paper between it then only along sides,
    // so a diagonal line of ink closes a hole.
    TGroupFinder finder(width, height, limit, ink, !ink);
    std::vector<std::pair<int, int>> runs;
    for (int y = 0; y < height; ++y) {
        RowRuns(image, y, ink, runs);
        finder.Row(y, runs, settle);
    }
    finder.Finish(settle);
}

}  // namespace

void CleanInkGroups(TWorkingImage& image, int64_t specks, int64_t holes) {
    TBitmap& bitmap = image.Bitmap;
    const int width = bitmap.Width();
    if (specks > 0) {
        FindGroups(image, specks, true, [&](int y, int x0, int x1) {
            uint8_t* bgr = bitmap.ScanLine(y);
            for (int x = x0; x <= x1; ++x) bgr[3 * x] = bgr[3 * x + 1] = bgr[3 * x + 2] = 255;
            if (image.HasAlpha())
                std::fill_n(image.Alpha.begin() + ptrdiff_t(y) * width + x0, x1 - x0 + 1, 0);
        });
    }
    if (holes > 0) {
        FindGroups(image, holes, false, [&](int y, int x0, int x1) {
            // A hole's run has ink on both sides (it does not touch the
            // border); it takes the more opaque neighbour, with hard edges the left one.
            uint8_t* bgr = bitmap.ScanLine(y);
            int from = x0 - 1;
            if (image.HasAlpha()) {
                uint8_t* alpha = image.Alpha.data() + size_t(y) * width;
                if (alpha[x1 + 1] > alpha[from]) from = x1 + 1;
                std::fill(alpha + x0, alpha + x1 + 1, alpha[from]);
            }
            for (int x = x0; x <= x1; ++x)
                for (int c = 0; c < 3; ++c) bgr[3 * x + c] = bgr[3 * from + c];
        });
    }
}

}  // namespace clarovex
