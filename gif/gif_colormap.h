// GIF colour tables: up to 256 red-green-blue triples in file order. The
// global table belongs to the image's header, a local table to one frame.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gif/gif_types.h"
#include "platform/colors.h"
#include "platform/graphics.h"

namespace clarovex {

class TBitmap;
class TStream;
class TGIFImage;
class TGIFHeader;
class TGIFSubImage;

inline constexpr int MaxColorCount = 256;

class TGIFColorMap : public TPersistent {
public:
    TGIFColorMap() = default;
    ~TGIFColorMap() override = default;
    TGIFColorMap(const TGIFColorMap&) = delete;
    TGIFColorMap& operator=(const TGIFColorMap&) = delete;

    std::string ClassName() const override { return "TGIFColorMap"; }

    int Count() const { return count_; }
    int Capacity() const { return capacity_; }
    bool SortedByUse() const { return sortedByUse_; }
    void SetSortedByUse(bool value) { sortedByUse_ = value; }
    // Count x 3 bytes of red, green, blue (nullptr when empty).
    const uint8_t* Entries() const { return capacity_ ? entries_.data() : nullptr; }
    uint8_t* Entries() { return capacity_ ? entries_.data() : nullptr; }
    TGIFColor Entry(int index) const {
        const uint8_t* e = entries_.data() + 3 * index;
        return {e[0], e[1], e[2]};
    }

    // Frees the entries: count and capacity 0, not sorted.
    void ClearTable();
    // Grows the capacity to hold n entries (16, then multiples of 32, at most 256).
    void Reserve(int n);
    // Appends a colour; raises "Color table overflow" on a full table.
    int AppendColor(TColor color);
    // First equal entry of a table sorted by use, else the last equal entry; -1 when none.
    int FindColor(TColor color) const;
    int FindOrAppend(TColor color);
    // Raises "Invalid color index" outside the table.
    void RemoveAt(int index);
    // Keeps the first count entries (count at most Count()); the rest stay
    // in the entries beyond the count.
    void Truncate(int count);
    // Reports "Invalid color index" and answers entry 0 outside the table;
    // raises "Color table is empty" on an empty table.
    TColor ColorAt(int index);
    // Smallest b >= 1 with 2^b >= count; 0 for an empty table.
    int IndexBits() const;

    // Replaces the entries by those of a palette (at most 256).
    void LoadPaletteHandle(const HPALETTE& palette);
    // Replaces the entries by a table of blue-green-red-reserved entries.
    void LoadQuadTable(const TRGBQuad* table, int count);
    // Replaces the entries by the colour table of a device-independent bitmap.
    void LoadDIBTable(const TBitmap& bitmap);
    // A palette of count entries with the no-collapse flag; none when empty.
    HPALETTE MakePaletteHandle() const;

    // Copies another colour map (capacity, count, sort flag, entries).
    void Assign(const TPersistent* source) override;

    // Entries followed by black up to 2^IndexBits entries; nothing when empty.
    void WriteTable(TStream& stream) const;
    // Empties, reserves n entries and reads n triples (checked read).
    void ReadTable(TStream& stream, int n);

    virtual void ReportProblem(int severity, const std::string& message) = 0;
    // uses[v] = the number of pixels of value v (0..255) among the pixels
    // that use this table.
    virtual void CountIndexUse(uint32_t* uses) const = 0;
    // Replaces every pixel v (and a transparent key index) by map[v].
    virtual void RemapIndices(const uint8_t* map) = 0;
    // Drops the cached palette of the owner.
    virtual void TableChanged() = 0;

private:
    std::vector<uint8_t> entries_;
    int count_ = 0;
    int capacity_ = 0;
    bool sortedByUse_ = false;
};

class TGIFGlobalColorMap final : public TGIFColorMap {
public:
    explicit TGIFGlobalColorMap(TGIFHeader* header) : header_(header) {}
    std::string ClassName() const override { return "TGIFGlobalColorMap"; }
    TGIFHeader* Header() const { return header_; }

    void ReportProblem(int severity, const std::string& message) override;
    // Over every frame without a local table of its own.
    void CountIndexUse(uint32_t* uses) const override;
    void RemapIndices(const uint8_t* map) override;
    void TableChanged() override;

private:
    TGIFHeader* header_;
};

class TGIFLocalColorMap final : public TGIFColorMap {
public:
    explicit TGIFLocalColorMap(TGIFSubImage* frame) : frame_(frame) {}
    std::string ClassName() const override { return "TGIFLocalColorMap"; }
    TGIFSubImage* Frame() const { return frame_; }

    void ReportProblem(int severity, const std::string& message) override;
    void CountIndexUse(uint32_t* uses) const override;
    void RemapIndices(const uint8_t* map) override;
    // A frame keeps no palette of its own.
    void TableChanged() override {}

private:
    TGIFSubImage* frame_;
};

}  // namespace clarovex
