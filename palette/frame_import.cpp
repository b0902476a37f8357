// Turning platform graphics into GIF frames: the routes by pixel format, the
// mask of a transparent source, and whole-image assignment.
#include "palette/frame_import.h"

#include <algorithm>
#include <cstring>

#include "gif/gif_extensions.h"
#include "palette/color_reduction.h"
#include "palette/dib.h"
#include "palette/pack_by_use.h"
#include "platform/picture.h"
#include "platform/pixel_store.h"

namespace clarovex {

namespace {

// A frame's width and height are 16-bit fields.
constexpr int MaxFrameSide = 0xFFFF;

void ReportRows(TGIFSubImage& frame, int row) {
    if (row % 32 == 0 && frame.Image())
        frame.Image()->DoProgress(&frame, TProgressStage::psRunning,
                                  PercentOf(row, frame.FrameHeight()), giftext::ProgressConverting);
}

// Rows of Bits-bit indices become the frame's bytes, leftmost pixel first.
template <unsigned Bits>
void CopyIndices(TGIFSubImage& frame, const TBitmap& bitmap) {
    const int w = frame.FrameWidth(), h = frame.FrameHeight();
    for (int y = 0; y < h; ++y) {
        ReportRows(frame, y);
        const uint8_t* in = bitmap.ScanLine(y);
        uint8_t* out = frame.PixelRow(y);
        if constexpr (Bits == 8) {
            std::memcpy(out, in, static_cast<size_t>(w));
        } else {
            for (int x = 0; x < w; ++x) out[x] = static_cast<uint8_t>(PackedGet<Bits>(in, x));
        }
    }
}

// 24-bit rows: the table is built from the pixels, in order of first appearance.
void Map24Bit(TGIFSubImage& frame, const TBitmap& bitmap) {
    TGIFLocalColorMap& table = frame.LocalColorTable();
    // The last eight colours seen spare most pixels the linear table search.
    struct Recent {
        uint32_t Color = 0;
        int Index = -1;
    };
    Recent recent[8];
    int current = 0;
    const int w = frame.FrameWidth(), h = frame.FrameHeight();
    for (int y = 0; y < h; ++y) {
        ReportRows(frame, y);
        const uint8_t* in = bitmap.ScanLine(y);
        uint8_t* out = frame.PixelRow(y);
        for (int x = 0; x < w; ++x, in += 3) {
            // Blue in the low byte: the table is built swapped and put right below.
            const uint32_t value = in[0] | (in[1] << 8) | (in[2] << 16);
            int found = -1;
            int slot = current;
            do {
                if (recent[slot].Index < 0) break;
                if (recent[slot].Color == value) {
                    found = slot;
                    break;
                }
                slot = (slot + 7) & 7;
            } while (slot != current);
            if (found >= 0) {
                out[x] = static_cast<uint8_t>(recent[found].Index);
                current = found;
                continue;
            }
            const int index = table.FindOrAppend(static_cast<TColor>(value));
            out[x] = static_cast<uint8_t>(index);
            current = (current + 1) & 7;
            recent[current] = {value, index};
        }
    }
    if (uint8_t* e = table.Entries())
        for (int i = 0; i < table.Count(); ++i) std::swap(e[3 * i], e[3 * i + 2]);
}

// Pixels the mask marks take a new black entry, which a graphic control
// extension makes transparent; nothing changes without room for the entry.
void ApplyMask(TGIFSubImage& frame, TBitmap& mask) {
    TGIFLocalColorMap& table = frame.LocalColorTable();
    PackByUse(table);
    const int count = table.Count();
    if (count == 0 || count == MaxColorCount) return;
    const int key = table.AppendColor(clBlack);
    TDIBReader reader(mask, pf8bit);
    bool any = false;
    const int w = std::min<int>(frame.FrameWidth(), mask.Width());
    const int h = std::min<int>(frame.FrameHeight(), mask.Height());
    for (int y = 0; y < h; ++y) {
        const uint8_t* m = reader.RowAddress(y);
        uint8_t* line = frame.ScanlineAt(y);
        for (int x = 0; x < w; ++x) {
            if (m[x] != 0) {
                line[x] = static_cast<uint8_t>(key);
                any = true;
            }
        }
    }
    if (!any) {
        table.RemoveAt(key);
        return;
    }
    auto control = std::make_unique<TGIFGraphicControlExtension>(&frame);
    control->SetUseTransparency(true);
    control->SetKeyIndex(static_cast<uint8_t>(key));
    frame.ExtensionBlocks().Add(std::move(control));
}

void ImportBitmap(TGIFSubImage& frame, TBitmap& bitmap) {
    frame.Clear();
    if (bitmap.Empty()) return;
    if (bitmap.Width() > MaxFrameSide || bitmap.Height() > MaxFrameSide)
        throw EGIFException(giftext::InvalidImageDimensions);
    frame.SetFrameWidth(static_cast<uint16_t>(bitmap.Width()));
    frame.SetFrameHeight(static_cast<uint16_t>(bitmap.Height()));

    TGIFImage* image = frame.Image();
    TPixelFormat format = bitmap.PixelFormat();
    if (format == pf1bit || format == pf4bit || format == pf8bit) {
        auto copy = std::make_unique<TBitmap>();
        copy->Assign(&bitmap);
        frame.SetFrameBitmap(std::move(copy));
    } else {
        frame.SetFrameBitmap(ReduceBitmap(bitmap, image ? image->ReductionMethod() : rdWebCube216,
                                          image ? image->DitherMethod() : dtNearest,
                                          image ? image->QuantizerBits() : 8, nullptr));
        format = frame.FrameBitmap()->PixelFormat();
    }
    TBitmap& rows = *frame.FrameBitmap();

    frame.AllocatePixelData();
    if (image)
        image->DoProgress(&frame, TProgressStage::psStarting, 0, giftext::ProgressConverting);
    try {
        if (format != pf1bit && format != pf4bit && format != pf8bit) format = pf24bit;
        // A reduction that produced nothing (a caller palette that is absent)
        // leaves the frame's pixels at 0 and its table empty.
        if (!rows.Empty()) {
            // The frame's bitmap takes the route's row format.
            if (rows.PixelFormat() != format) rows.SetPixelFormat(format);
            switch (format) {
                case pf1bit:
                    frame.LocalColorTable().LoadPaletteHandle(rows.Palette());
                    CopyIndices<1>(frame, rows);
                    break;
                case pf4bit:
                    frame.LocalColorTable().LoadPaletteHandle(rows.Palette());
                    CopyIndices<4>(frame, rows);
                    break;
                case pf8bit:
                    // Our bitmaps are always device-independent: their own colour table.
                    frame.LocalColorTable().LoadDIBTable(rows);
                    CopyIndices<8>(frame, rows);
                    break;
                default:
                    Map24Bit(frame, rows);
                    break;
            }
        }
        if (bitmap.Transparent()) {
            // Worked on as a copy of its own: the mask is converted to 8 bits.
            std::unique_ptr<TBitmap> mask = bitmap.CreateMask(bitmap.TransparentColor());
            TBitmap copy;
            copy.Assign(mask.get());
            ApplyMask(frame, copy);
        }
    } catch (...) {
        if (image)
            image->DoProgress(&frame, TProgressStage::psEnding, 0, giftext::ProgressConverting);
        throw;
    }
    if (image)
        image->DoProgress(&frame, TProgressStage::psEnding, 100, giftext::ProgressConverting);
}

void ImportGraphic(TGIFSubImage& frame, const TGraphic& graphic) {
    frame.Clear();
    if (graphic.Empty()) return;
    TBitmap bitmap;
    try {
        bitmap.Assign(&graphic);
    } catch (const Exception&) {
        // A graphic that cannot become a bitmap (or fails to decode into one)
        // is drawn on a 24-bit bitmap of its size instead. Running out of
        // memory is no reason to try again.
        bitmap.SetHeight(graphic.Height());
        bitmap.SetWidth(graphic.Width());
        bitmap.SetPixelFormat(pf24bit);
        bitmap.Canvas().Draw(0, 0, graphic);
    }
    ImportBitmap(frame, bitmap);
}

}  // namespace

void AssignGraphic(TGIFSubImage& frame, const TPersistent* source) {
    if (source == &frame || !source || dynamic_cast<const TGIFSubImage*>(source)) {
        frame.Assign(source);
        return;
    }
    if (auto* bitmap = dynamic_cast<const TBitmap*>(source)) {
        // The reduction converts the caller's bitmap to 24 bits in place, as
        // callers of the import expect.
        ImportBitmap(frame, const_cast<TBitmap&>(*bitmap));
        return;
    }
    if (auto* graphic = dynamic_cast<const TGraphic*>(source)) {
        ImportGraphic(frame, *graphic);
        return;
    }
    if (auto* picture = dynamic_cast<const TPicture*>(source)) {
        AssignGraphic(frame, picture->Graphic());
        return;
    }
    frame.Assign(source);
}

void InstallFrameImport() {
    SetFrameImport(static_cast<void (*)(TGIFSubImage&, const TPersistent*)>(&AssignGraphic));
}

namespace {

// Installs the import when the program starts.
const bool frameImportInstalled = (InstallFrameImport(), true);

}  // namespace

void AssignGraphic(TGIFImage& image, const TPersistent* source) {
    if (source == &image || !source || dynamic_cast<const TGIFImage*>(source)) {
        image.Assign(source);
        return;
    }
    image.AssignFrame(source,
                      [](TGIFSubImage& frame, const TPersistent* s) { AssignGraphic(frame, s); });
}

}  // namespace clarovex
