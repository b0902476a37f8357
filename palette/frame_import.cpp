// Turning platform graphics into GIF frames: the routes by pixel format, the
// mask of a transparent source, frame copies and whole-image assignment.
#include <cstring>

#include "gif/gif_extensions.h"
#include "gif/gif_image.h"
#include "palette/color_reduction.h"
#include "palette/dib.h"
#include "platform/picture.h"
#include "platform/stream.h"

namespace clarovex {

namespace {
// A frame's width and height are 16-bit fields.
constexpr int MaxFrameSide = 0xFFFF;
}  // namespace

void TGIFSubImage::Assign(const TPersistent* source) {
    if (source == this) return;
    if (!source) {
        Clear();
        return;
    }
    if (auto* frame = dynamic_cast<const TGIFSubImage*>(source)) {
        CopyFrame(*frame);
        return;
    }
    if (auto* bitmap = dynamic_cast<const TBitmap*>(source)) {
        // The reduction converts the caller's bitmap to 24 bits in place, as
        // callers of the import expect.
        ImportBitmap(const_cast<TBitmap&>(*bitmap));
        return;
    }
    if (auto* graphic = dynamic_cast<const TGraphic*>(source)) {
        ImportGraphic(*graphic);
        return;
    }
    if (auto* picture = dynamic_cast<const TPicture*>(source)) {
        Assign(picture->Graphic());
        return;
    }
    TGIFItem::Assign(source);
}

void TGIFSubImage::CopyFrame(const TGIFSubImage& source) {
    Clear();
    if (source.Empty()) return;
    descriptor_ = source.descriptor_;
    AllocatePixelData();
    if (pixels_) std::memcpy(pixels_.get(), source.pixels_.get(), dataSize_);
    hasTransparency_ = source.hasTransparency_;
    localColorTable_.Assign(&source.localColorTable_);
    // A deep copy of the extensions: written out and read back with this frame as owner.
    TMemoryStream blocks;
    const_cast<TGIFExtensionList&>(*source.extensionBlocks_).SaveItems(blocks);
    blocks.SetPosition(0);
    extensionBlocks_->ReadItems(blocks);
    if (source.frameBitmap_) {
        frameBitmap_ = std::make_unique<TBitmap>();
        frameBitmap_->Assign(source.frameBitmap_.get());
    }
}

void TGIFSubImage::ReportRows(int row) {
    if (row % 32 == 0 && Image())
        Image()->DoProgress(this, TProgressStage::psRunning, PercentOf(row, FrameHeight()),
                            giftext::ProgressConverting);
}

void TGIFSubImage::ImportBitmap(TBitmap& bitmap) {
    Clear();
    if (bitmap.Empty()) return;
    if (bitmap.Width() > MaxFrameSide || bitmap.Height() > MaxFrameSide)
        throw GIFException(giftext::InvalidImageDimensions);
    SetFrameWidth(static_cast<uint16_t>(bitmap.Width()));
    SetFrameHeight(static_cast<uint16_t>(bitmap.Height()));

    TPixelFormat format = bitmap.PixelFormat();
    if (format == pf1bit || format == pf4bit || format == pf8bit) {
        frameBitmap_ = std::make_unique<TBitmap>();
        frameBitmap_->Assign(&bitmap);
    } else {
        TGIFImage* image = Image();
        frameBitmap_ = ReduceBitmap(bitmap, image ? image->ReductionMethod() : rdWebCube216,
                                    image ? image->DitherMethod() : dtNearest,
                                    image ? image->QuantizerBits() : 8, nullptr);
        format = frameBitmap_->PixelFormat();
    }

    AllocatePixelData();
    TGIFImage* image = Image();
    if (image) image->DoProgress(this, TProgressStage::psStarting, 0, giftext::ProgressConverting);
    try {
        if (format != pf1bit && format != pf4bit && format != pf8bit) format = pf24bit;
        // A reduction that produced nothing (a caller palette that is absent)
        // leaves the frame's pixels at 0 and its table empty.
        if (!frameBitmap_->Empty()) {
            TDIBReader reader(*frameBitmap_, format);
            switch (format) {
                case pf1bit:
                    Unpack1Bit(*frameBitmap_);
                    break;
                case pf4bit:
                    Unpack4Bit(*frameBitmap_);
                    break;
                case pf8bit:
                    Copy8Bit(*frameBitmap_);
                    break;
                default:
                    Map24Bit(*frameBitmap_);
                    break;
            }
        }
        if (bitmap.Transparent()) {
            std::unique_ptr<TBitmap> mask = bitmap.CreateMask(bitmap.TransparentColor());
            ApplyMaskHandle(mask.get());
        }
    } catch (...) {
        if (image)
            image->DoProgress(this, TProgressStage::psEnding, 0, giftext::ProgressConverting);
        throw;
    }
    if (image) image->DoProgress(this, TProgressStage::psEnding, 100, giftext::ProgressConverting);
}

void TGIFSubImage::Unpack1Bit(TBitmap& bitmap) {
    localColorTable_.LoadPaletteHandle(bitmap.Palette());
    const int w = FrameWidth(), h = FrameHeight();
    for (int y = 0; y < h; ++y) {
        ReportRows(y);
        const uint8_t* in = bitmap.ScanLine(y);
        uint8_t* out = pixels_.get() + static_cast<size_t>(y) * w;
        for (int x = 0; x < w; ++x) out[x] = (in[x >> 3] >> (7 - (x & 7))) & 1;
    }
}

void TGIFSubImage::Unpack4Bit(TBitmap& bitmap) {
    localColorTable_.LoadPaletteHandle(bitmap.Palette());
    const int w = FrameWidth(), h = FrameHeight();
    for (int y = 0; y < h; ++y) {
        ReportRows(y);
        const uint8_t* in = bitmap.ScanLine(y);
        uint8_t* out = pixels_.get() + static_cast<size_t>(y) * w;
        for (int x = 0; x < w; ++x) out[x] = (x & 1) ? (in[x >> 1] & 0x0F) : (in[x >> 1] >> 4);
    }
}

void TGIFSubImage::Copy8Bit(TBitmap& bitmap) {
    // Our bitmaps are always device-independent: their own colour table.
    localColorTable_.LoadDIBTable(bitmap);
    const int w = FrameWidth(), h = FrameHeight();
    for (int y = 0; y < h; ++y) {
        ReportRows(y);
        std::memcpy(pixels_.get() + static_cast<size_t>(y) * w, bitmap.ScanLine(y), w);
    }
}

void TGIFSubImage::Map24Bit(TBitmap& bitmap) {
    // The last eight colours seen spare most pixels the linear table search.
    struct Recent {
        uint32_t Color = 0;
        int Index = -1;
    };
    Recent recent[8];
    int current = 0;
    const int w = FrameWidth(), h = FrameHeight();
    for (int y = 0; y < h; ++y) {
        ReportRows(y);
        const uint8_t* in = bitmap.ScanLine(y);
        uint8_t* out = pixels_.get() + static_cast<size_t>(y) * w;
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
            const int index = localColorTable_.FindOrAppend(static_cast<TColor>(value));
            out[x] = static_cast<uint8_t>(index);
            current = (current + 1) & 7;
            recent[current] = {value, index};
        }
    }
    if (uint8_t* e = localColorTable_.Entries())
        for (int i = 0; i < localColorTable_.Count(); ++i) std::swap(e[3 * i], e[3 * i + 2]);
}

void TGIFSubImage::ApplyMaskHandle(const TBitmap* mask) {
    if (!mask) return;
    // Work on a copy: the owner of the mask keeps it as it is.
    TBitmap copy;
    copy.Assign(mask);
    ApplyMask(copy);
}

void TGIFSubImage::ApplyMask(TBitmap& mask) {
    localColorTable_.PackByUse();
    const int count = localColorTable_.Count();
    if (count == 0 || count == MaxColorCount) return;
    const int key = localColorTable_.AppendColor(clBlack);
    TDIBReader reader(mask, pf8bit);
    bool any = false;
    const int w = std::min<int>(FrameWidth(), mask.Width());
    const int h = std::min<int>(FrameHeight(), mask.Height());
    for (int y = 0; y < h; ++y) {
        const uint8_t* m = reader.RowAddress(y);
        uint8_t* line = ScanlineAt(y);
        for (int x = 0; x < w; ++x) {
            if (m[x] != 0) {
                line[x] = static_cast<uint8_t>(key);
                any = true;
            }
        }
    }
    if (!any) {
        localColorTable_.RemoveAt(key);
        return;
    }
    auto control = std::make_unique<TGIFGraphicControlExtension>(this);
    control->SetUseTransparency(true);
    control->SetKeyIndex(static_cast<uint8_t>(key));
    extensionBlocks_->Add(std::move(control));
}

void TGIFSubImage::ImportGraphic(const TGraphic& graphic) {
    Clear();
    if (graphic.Empty()) return;
    TBitmap bitmap;
    try {
        bitmap.Assign(&graphic);
    } catch (...) {
        // Fall back to drawing the graphic on a 24-bit bitmap of its size.
        bitmap.SetHeight(graphic.Height());
        bitmap.SetWidth(graphic.Width());
        bitmap.SetPixelFormat(pf24bit);
        bitmap.Canvas().Draw(0, 0, const_cast<TGraphic&>(graphic));
    }
    ImportBitmap(bitmap);
}

}  // namespace clarovex
