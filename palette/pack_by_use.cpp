// Ordering a colour table by use: most used entries first, pixels remapped,
// unused entries dropped.
#include <cstring>
#include <utility>

#include "gif/gif_colormap.h"
#include "gif/gif_extensions.h"
#include "gif/gif_image.h"

namespace clarovex {

namespace {

void ResetCounters(TUseCounter* counters) {
    for (int k = 0; k < MaxColorCount; ++k) counters[k] = {0, static_cast<uint32_t>(k)};
}

// Bytes beyond a table's count still index the 256 counters and the
// 256-byte map, so any pixel value is safe; such values map to themselves.
void CountPixels(const TGIFSubImage& frame, TUseCounter* counters) {
    const uint8_t* p = frame.PixelData();
    if (!p) return;
    const size_t n = frame.DataSize();
    for (size_t i = 0; i < n; ++i) ++counters[p[i]].Uses;
}

void RemapFrame(TGIFSubImage& frame, const uint8_t* map) {
    if (uint8_t* p = frame.PixelData()) {
        const size_t n = frame.DataSize();
        for (size_t i = 0; i < n; ++i) p[i] = map[p[i]];
    }
    if (frame.HasTransparency() && frame.ControlBlock()) {
        TGIFGraphicControlExtension* control = frame.ControlBlock();
        control->SetKeyIndex(map[control->KeyIndex()]);
    }
}

}  // namespace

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

bool TGIFColorMap::PackTable() {
    const int n = count_;
    if (n <= 1) return false;
    sortedByUse_ = true;

    TUseCounter counters[MaxColorCount];
    CountIndexUse(counters);
    SortByUses(counters, 0, n - 1);

    bool inOrder = true;
    for (int j = 0; j < n && inOrder; ++j) inOrder = counters[j].OldIndex == uint32_t(j);
    // Already in order: unused entries at the end stay too.
    if (inOrder) return true;

    uint8_t map[MaxColorCount];
    for (int k = 0; k < MaxColorCount; ++k) map[k] = static_cast<uint8_t>(k);
    for (int j = 0; j < n; ++j) map[counters[j].OldIndex] = static_cast<uint8_t>(j);
    RemapIndices(map);

    uint8_t old[3 * MaxColorCount];
    std::memcpy(old, entries_.data(), static_cast<size_t>(n) * 3);
    for (int k = 0; k < n; ++k) std::memcpy(entries_.data() + 3 * map[k], old + 3 * k, 3);

    int newCount = n;
    for (int j = 0; j < n; ++j) {
        if (counters[j].Uses == 0) {
            newCount = j;
            break;
        }
    }
    count_ = newCount;
    TableChanged();
    return true;
}

void TGIFLocalColorMap::CountIndexUse(TUseCounter* counters) {
    ResetCounters(counters);
    if (frame_) CountPixels(*frame_, counters);
}

void TGIFLocalColorMap::RemapIndices(const uint8_t* map) {
    if (frame_) RemapFrame(*frame_, map);
}

bool TGIFLocalColorMap::PackByUse() {
    return PackTable();
}

void TGIFGlobalColorMap::CountIndexUse(TUseCounter* counters) {
    ResetCounters(counters);
    TGIFImage* image = header_ ? header_->Image() : nullptr;
    if (!image) return;
    for (int i = 0; i < image->Frames().Count(); ++i) {
        TGIFSubImage& frame = *image->Frames().Frame(i);
        if (&frame.ActiveColorTable() == this) CountPixels(frame, counters);
    }
}

void TGIFGlobalColorMap::RemapIndices(const uint8_t* map) {
    TGIFImage* image = header_ ? header_->Image() : nullptr;
    if (!image) return;
    for (int i = 0; i < image->Frames().Count(); ++i) {
        TGIFSubImage& frame = *image->Frames().Frame(i);
        if (&frame.ActiveColorTable() == this) RemapFrame(frame, map);
    }
}

bool TGIFGlobalColorMap::PackByUse() {
    TGIFImage* image = header_ ? header_->Image() : nullptr;
    if (!image || image->Frames().Count() == 0) return false;
    return PackTable();
}

}  // namespace clarovex
