// Ordering a colour table by use: most used entries first, pixels remapped,
// unused entries dropped.
#include "palette/pack_by_use.h"

#include <cstring>
#include <utility>

#include "gif/gif_image.h"

namespace clarovex {

// Quicksort, descending. The partition exchanges counters equal to the
// pivot too, so equal counts end in this routine's own order, which decides
// table positions and the file's bytes: keep it exactly as it is.
void SortByUses(TUseCounter* counters, int lo, int hi) {
    int i;
    do {
        i = lo;
        int j = hi;
        const uint32_t pivot = counters[(lo + hi) / 2].Uses;
        do {
            while (counters[i].Uses > pivot) ++i;
            while (counters[j].Uses < pivot) --j;
            if (i <= j) {
                std::swap(counters[i], counters[j]);
                ++i;
                --j;
            }
        } while (i <= j);
        if (lo < j) SortByUses(counters, lo, j);
        lo = i;
    } while (i < hi);
}

namespace {

bool PackTable(TGIFColorMap& table) {
    const int n = table.Count();
    if (n <= 1) return false;
    table.SetSortedByUse(true);

    uint32_t uses[MaxColorCount];
    table.CountIndexUse(uses);
    TUseCounter counters[MaxColorCount];
    for (int k = 0; k < MaxColorCount; ++k) counters[k] = {uses[k], static_cast<uint32_t>(k)};
    SortByUses(counters, 0, n - 1);

    bool inOrder = true;
    for (int j = 0; j < n && inOrder; ++j) inOrder = counters[j].OldIndex == uint32_t(j);
    // Already in order: unused entries at the end stay too.
    if (inOrder) return true;

    uint8_t map[MaxColorCount];
    for (int k = 0; k < MaxColorCount; ++k) map[k] = static_cast<uint8_t>(k);
    for (int j = 0; j < n; ++j) map[counters[j].OldIndex] = static_cast<uint8_t>(j);
    table.RemapIndices(map);

    uint8_t* entries = table.Entries();
    uint8_t old[3 * MaxColorCount];
    std::memcpy(old, entries, static_cast<size_t>(n) * 3);
    for (int k = 0; k < n; ++k) std::memcpy(entries + 3 * map[k], old + 3 * k, 3);

    int newCount = n;
    for (int j = 0; j < n; ++j) {
        if (counters[j].Uses == 0) {
            newCount = j;
            break;
        }
    }
    table.Truncate(newCount);
    return true;
}

}  // namespace

bool PackByUse(TGIFLocalColorMap& table) {
    return PackTable(table);
}

bool PackByUse(TGIFGlobalColorMap& table) {
    TGIFImage* image = table.Header() ? table.Header()->Image() : nullptr;
    if (!image || image->Frames().Count() == 0) return false;
    return PackTable(table);
}

}  // namespace clarovex
