/*
 * Stores and edits GIF colour tables as packed red-green-blue bytes and converts them to and from
 * palettes, bitmap tables and streams. Loading empties the table, reserves room, fills the bytes
 * and then sets the count. Editing a table leaves pixel values alone, so code that moves entries
 * must also hand a map to RemapIndices. The base class does the storage, while the two variants
 * reach the pixels: the global one walks the frames that use its table, the local one has a single
 * frame.
 */
#include "gif/gif_colormap.h"

#include <algorithm>
#include <cstring>

#include "gif/gif_extensions.h"
#include "gif/gif_image.h"
#include "gif/gif_stream.h"
#include "gif/gif_texts.h"
#include "platform/bitmap.h"
#include "platform/stream.h"

namespace clarovex {

namespace {
// Palette entries of our tables must not be collapsed into the system palette.
constexpr uint8_t PaletteNoCollapse = 4;
}  // namespace

void TGIFColorMap::ClearTable() {
    entries_.clear();
    entries_.shrink_to_fit();
    count_ = 0;
    capacity_ = 0;
    sortedByUse_ = false;
}

// Resizing keeps the present entries and zero-fills the new ones. A request for 17 gives (17 + 31)
// / 32 * 32 = 32. Requests above 256 are cut to 256, so callers here limit n first.
void TGIFColorMap::Reserve(int n) {
    if (n < capacity_) return;
    int capacity = n <= 16 ? 16 : (n + 31) / 32 * 32;
    capacity = std::min(capacity, MaxColorCount);
    entries_.resize(static_cast<size_t>(capacity) * 3);
    capacity_ = capacity;
}

int TGIFColorMap::AppendColor(TColor color) {
    if (count_ >= MaxColorCount) throw EGIFException(giftext::ColorTableOverflow);
    if (count_ >= capacity_) Reserve(count_ + 1);
    const TGIFColor c = SplitColor(color);
    // Taken after Reserve, since growing the vector can move its storage.
    uint8_t* e = entries_.data() + 3 * count_;
    e[0] = c.Red;
    e[1] = c.Green;
    e[2] = c.Blue;
    ++count_;
    sortedByUse_ = false;
    TableChanged();
    return count_ - 1;
}

// The flag decides between duplicates: with equal entries at 2 and 7 the answer is 2 when sorted
// by use, otherwise 7.
int TGIFColorMap::FindColor(TColor color) const {
    const TGIFColor c = SplitColor(color);
    const uint8_t* e = entries_.data();
    auto equal = [&](int i) {
        return e[3 * i] == c.Red && e[3 * i + 1] == c.Green && e[3 * i + 2] == c.Blue;
    };
    // A table sorted by use answers its most used match, an unsorted one its last.
    if (sortedByUse_) {
        for (int i = 0; i < count_; ++i)
            if (equal(i)) return i;
    } else {
        for (int i = count_ - 1; i >= 0; --i)
            if (equal(i)) return i;
    }
    return -1;
}

int TGIFColorMap::FindOrAppend(TColor color) {
    const int index = FindColor(color);
    return index >= 0 ? index : AppendColor(color);
}

// Later entries move down one place: after removing 3, the former 4 is 3. Pixels are not touched
// here, so their values are stale until the caller remaps them.
void TGIFColorMap::RemoveAt(int index) {
    if (index < 0 || index >= count_) throw EGIFException(giftext::InvalidColorIndex);
    uint8_t* e = entries_.data();
    std::memmove(e + 3 * index, e + 3 * (index + 1), static_cast<size_t>(count_ - index - 1) * 3);
    --count_;
    sortedByUse_ = false;
    TableChanged();
}

void TGIFColorMap::Truncate(int count) {
    count_ = std::clamp(count, 0, count_);
    TableChanged();
}

TColor TGIFColorMap::ColorAt(int index) {
    if (index < 0 || index >= count_) {
        ReportProblem(ProblemSeverity, giftext::InvalidColorIndex);
        if (count_ == 0) throw EGIFException(giftext::ColorTableEmpty);
        index = 0;
    }
    return JoinColor(Entry(index));
}

int TGIFColorMap::IndexBits() const {
    if (count_ == 0) return 0;
    int bits = 1;
    while ((1 << bits) < count_) ++bits;
    return bits;
}

void TGIFColorMap::LoadPaletteHandle(const HPALETTE& palette) {
    ClearTable();
    const int n = std::min(PaletteEntryCount(palette), MaxColorCount);
    if (n == 0) return;
    Reserve(n);
    uint8_t* e = entries_.data();
    for (int i = 0; i < n; ++i) {
        const TPaletteEntry& p = palette->Entries[i];
        e[3 * i] = p.peRed;
        e[3 * i + 1] = p.peGreen;
        e[3 * i + 2] = p.peBlue;
    }
    count_ = n;
    TableChanged();
}

void TGIFColorMap::LoadQuadTable(const TRGBQuad* table, int count) {
    ClearTable();
    count = std::min(count, MaxColorCount);
    if (count <= 0) return;
    Reserve(count);
    uint8_t* e = entries_.data();
    for (int i = 0; i < count; ++i) {
        e[3 * i] = table[i].rgbRed;
        e[3 * i + 1] = table[i].rgbGreen;
        e[3 * i + 2] = table[i].rgbBlue;
    }
    count_ = count;
    TableChanged();
}

void TGIFColorMap::LoadDIBTable(const TBitmap& bitmap) {
    ClearTable();
    const auto& table = bitmap.ColorTable();
    const int n = std::min(static_cast<int>(table.size()), MaxColorCount);
    LoadQuadTable(table.data(), n);
    // Needed for an empty table, where LoadQuadTable returns before its own notice and the owner
    // would keep its cached palette.
    TableChanged();
}

HPALETTE TGIFColorMap::MakePaletteHandle() const {
    if (count_ == 0) return nullptr;
    std::vector<TPaletteEntry> entries(count_);
    for (int i = 0; i < count_; ++i) {
        const TGIFColor c = Entry(i);
        entries[i] = {c.Red, c.Green, c.Blue, PaletteNoCollapse};
    }
    return MakePalette(std::move(entries));
}

// The owner is not copied. Entries and capacity travel together, because Reserve trusts the
// capacity to match the storage.
void TGIFColorMap::Assign(const TPersistent* source) {
    if (source == this) return;
    if (auto* other = dynamic_cast<const TGIFColorMap*>(source)) {
        entries_ = other->entries_;
        capacity_ = other->capacity_;
        count_ = other->count_;
        sortedByUse_ = other->sortedByUse_;
        TableChanged();
        return;
    }
    TPersistent::Assign(source);
}

void TGIFColorMap::WriteTable(TStream& stream) const {
    if (count_ == 0) return;
    const size_t padded = size_t{1} << IndexBits();
    // Five colours need 3 bits, so 8 entries go out, the last three black. The zeroed block is
    // needed because storage past the count can hold truncated colours or be too short: 65 colours
    // may reserve 96 entries but write 128.
    uint8_t block[3 * MaxColorCount] = {};
    std::memcpy(block, entries_.data(), static_cast<size_t>(count_) * 3);
    stream.WriteBuffer(block, padded * 3);
}

void TGIFColorMap::ReadTable(TStream& stream, int n) {
    ClearTable();
    n = std::clamp(n, 0, MaxColorCount);
    if (n == 0) return;
    Reserve(n);
    ReadCheck(stream, entries_.data(), static_cast<size_t>(n) * 3);
    // Set last: if the checked read throws, the table stays empty instead of showing half-read
    // colours.
    count_ = n;
}

// The owners.

namespace {

// Pixel values beyond a table's count still index the 256 counts and a
// 256-byte map, so any pixel value is safe; maps send such values to themselves.
void CountPixels(const TGIFSubImage& frame, uint32_t* uses) {
    // Adds to the totals without clearing them, so the global table can sum several frames;
    // callers zero the counts first.
    const uint8_t* p = frame.PixelData();
    if (!p) return;
    const size_t n = frame.DataSize();
    for (size_t i = 0; i < n; ++i) ++uses[p[i]];
}

void RemapFrame(TGIFSubImage& frame, const uint8_t* map) {
    if (uint8_t* p = frame.PixelData()) {
        // Each pixel is looked up once by its old value, so a map may swap 1 and 2 in place.
        const size_t n = frame.DataSize();
        for (size_t i = 0; i < n; ++i) p[i] = map[p[i]];
    }
    // The key index must follow the same map, or another colour would turn transparent.
    if (frame.HasTransparency() && frame.ControlBlock()) {
        TGIFGraphicControlExtension* control = frame.ControlBlock();
        control->SetKeyIndex(map[control->KeyIndex()]);
    }
}

}  // namespace

void TGIFLocalColorMap::CountIndexUse(uint32_t* uses) const {
    std::fill_n(uses, MaxColorCount, 0u);
    if (frame_) CountPixels(*frame_, uses);
}

void TGIFLocalColorMap::RemapIndices(const uint8_t* map) {
    if (frame_) RemapFrame(*frame_, map);
}

void TGIFGlobalColorMap::CountIndexUse(uint32_t* uses) const {
    std::fill_n(uses, MaxColorCount, 0u);
    TGIFImage* image = header_ ? header_->Image() : nullptr;
    if (!image) return;
    for (int i = 0; i < image->Frames().Count(); ++i) {
        TGIFSubImage& frame = *image->Frames().Frame(i);
        // Compares addresses, so a frame with its own table is left out even if the colours match.
        if (&frame.ActiveColorTable() == this) CountPixels(frame, uses);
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

// Without a header or image the report is dropped and the caller carries on, as ColorAt does with
// entry 0.
void TGIFGlobalColorMap::ReportProblem(int severity, const std::string& message) {
    if (header_ && header_->Image()) header_->Image()->ReportProblem(this, severity, message);
}

void TGIFGlobalColorMap::TableChanged() {
    if (header_ && header_->Image()) header_->Image()->DropCachedPalette();
}

void TGIFLocalColorMap::ReportProblem(int severity, const std::string& message) {
    if (frame_ && frame_->Image()) frame_->Image()->ReportProblem(this, severity, message);
}

}  // namespace clarovex
