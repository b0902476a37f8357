// Import from a platform bitmap and copying into one.
#include <algorithm>
#include <cstring>

#include "platform/bitmap.h"
#include "png/png_object.h"

namespace clarovex {

namespace {

// The storage of a bitmap's pixels can become the header's when both hold
// the same rows the same way.
bool SameLayout(const TPixelStore& a, const TPixelStore& b) {
    return a.Width() == b.Width() && a.Height() == b.Height() && a.Bits() == b.Bits() &&
           a.Order() == b.Order() && a.Stride() == b.Stride() && a.Size() == b.Size();
}

}  // namespace

void TPNGObject::ImportBitmap(const TBitmap& bitmap, bool transparent, TColor color) {
    Import(bitmap, nullptr, transparent, color);
}

void TPNGObject::ImportBitmap(TBitmap&& bitmap, bool transparent, TColor color) {
    Import(bitmap, &bitmap, transparent, color);
}

void TPNGObject::Import(const TBitmap& bitmap, TBitmap* taken, bool transparent, TColor color) {
    const int width = bitmap.Width(), height = std::abs(bitmap.Height());
    const int bits = bitmap.BitsPerPixel();
    DropAllChunks();

    auto header = std::make_unique<TChunkIHDR>(this);
    header->Width = static_cast<uint32_t>(width);
    header->Height = static_cast<uint32_t>(height);
    if (bits < 16) {
        header->BitDepth = static_cast<uint8_t>(bits);
        header->ColorType = COLOR_PALETTE;
    } else {
        header->BitDepth = 8;
        header->ColorType = COLOR_RGB;
    }
    header->BuildStorage();
    TChunkIHDR& h = *header;

    // The bitmap's bits in the header's format: indexed and 24-bit bitmaps
    // share the storage layout (bottom-up rows padded to 4 bytes), so their
    // rows are copied; 15/16/32-bit rows are converted to blue, green, red.
    if (height > 0 && width > 0 && h.PixelBits()) {
        const TPixelStore& from = bitmap.Store();
        TPixelStore& to = h.DibSection;
        if (taken != nullptr && bits == 24 && SameLayout(from, to)) {
            to = taken->ReleaseStore();
        } else if (bits < 16 || bits == 24) {
            if (from.Stride() == to.Stride()) {
                std::memcpy(to.Data(), from.Data(), to.Size());
            } else {
                const size_t n = std::min(from.Stride(), to.Stride());
                for (int y = 0; y < height; ++y) std::memcpy(to.Row(y), from.Row(y), n);
            }
        } else {
            for (int y = 0; y < height; ++y) bitmap.ReadRowBGR(y, 0, width, to.Row(y));
        }
    }
    if (h.HasPalette()) {
        // The bitmap's own colour table; entries it lacks are black.
        const auto& table = bitmap.ColorTable();
        const int entries = 1 << bits;
        for (int i = 0; i < entries; ++i) {
            TRGBQuad q = i < static_cast<int>(table.size()) ? table[i] : TRGBQuad{};
            q.rgbReserved = 0;
            h.Colors[i] = q;
        }
    }

    const bool indexed = h.IndexedDib;
    ChunkList.Append(std::move(header));
    TChunkPLTE* plte = nullptr;
    if (indexed) {
        auto chunk = std::make_unique<TChunkPLTE>(this);
        plte = chunk.get();
        ChunkList.Append(std::move(chunk));
    }
    TChunktRNS* trns = nullptr;
    if (transparent) {
        auto chunk = std::make_unique<TChunktRNS>(this);
        trns = chunk.get();
        ChunkList.Append(std::move(chunk));
    }
    ChunkList.Append(std::make_unique<TChunkIDAT>(this));
    ChunkList.Append(std::make_unique<TChunkIEND>(this));

    if (plte) {
        plte->EntryCount = 1 << bits;
        std::vector<TPaletteEntry> entries(static_cast<size_t>(plte->EntryCount));
        for (int i = 0; i < plte->EntryCount && i < 256; ++i) {
            const TRGBQuad& q = h.Colors[i];
            entries[i] = {q.rgbRed, q.rgbGreen, q.rgbBlue, 0};
        }
        InstallPalette(MakePalette(std::move(entries)), false);
    }
    if (trns) trns->SetKeyColor(color);
}

void TPNGObject::AssignToBitmap(TBitmap& bitmap) const {
    const TChunkIHDR& h = HeaderChunk();
    const TPNGTransparencyKind kind = TransparencyKind();
    TPixelFormat format;
    if (kind == tkAlphaChannel) {
        format = pf24bit;
    } else if (h.BitDepth == 1) {
        format = pf1bit;
    } else if (h.BitDepth == 2 || h.BitDepth == 4) {
        format = pf4bit;
    } else if ((h.BitDepth == 8 || h.BitDepth == 16) &&
               (h.ColorType == COLOR_GRAYSCALE || h.ColorType == COLOR_RGB)) {
        format = pf24bit;
    } else if ((h.BitDepth == 8 || h.BitDepth == 16) && h.ColorType == COLOR_PALETTE) {
        format = pf8bit;
    } else {
        throw Exception(Format(PngTexts.NoBitmapFormat, h.BitDepth, h.ColorType));
    }

    // An indexed bitmap gets the image's own palette as
    // its colour table (plus white for the background of a colour-key image),
    // so no colour goes through an unrelated palette; without room for white
    // the bitmap is made 24-bit instead.
    std::vector<TRGBQuad> table;
    if (format != pf24bit) {
        const size_t room = size_t{1} << PixelFormatBits(format);
        size_t count = h.ColorsUsed;
        if (h.ColorType == COLOR_PALETTE)
            if (const TChunkPLTE* plte = ChunkList.Find<TChunkPLTE>(); plte && plte->EntryCount > 0)
                count = static_cast<size_t>(plte->EntryCount);
        count = std::min({count, room, size_t{256}});
        table.assign(h.Colors, h.Colors + count);
        for (TRGBQuad& q : table) q.rgbReserved = 0;
        if (kind == tkColorKey) {
            const TRGBQuad white{255, 255, 255, 0};
            if (std::find(table.begin(), table.end(), white) == table.end()) {
                if (table.size() < room)
                    table.push_back(white);
                else
                    format = pf24bit;
            }
        }
    }
    // The table comes with the format, so that what the bitmap holds (the
    // background a colour key leaves visible) keeps its look.
    if (format == pf24bit)
        bitmap.SetPixelFormat(format);
    else
        bitmap.SetPixelFormat(format, std::move(table));
    bitmap.SetSize(static_cast<int>(h.Width), static_cast<int>(h.Height));
    DrawImage(bitmap.Canvas(), Rect(0, 0, static_cast<int>(h.Width), static_cast<int>(h.Height)));
    if (kind == tkColorKey) {
        bitmap.SetTransparentColor(KeyColor());
        bitmap.SetTransparent(true);
    }
}

}  // namespace clarovex
