/*
 * Gives access to bitmap pixels row by row in a chosen format. The reader converts its bitmap at
 * construction and then works directly on it. The writer collects rows in a separate bitmap,
 * allocated at the first row request, and the target stays untouched until the commit. After a
 * commit the writer holds no rows, so a second commit does nothing.
 */
#include "palette/dib.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <vector>

#include "gif/gif_texts.h"
#include "platform/limits.h"

namespace clarovex {

TDIBReader::TDIBReader(TBitmap& target, TPixelFormat format) : TDIB(target, format) {
    // Converts the caller's bitmap in place; callers rely on that.
    if (target.PixelFormat() != format) target.SetPixelFormat(format);
}

TDIBWriter::TDIBWriter(TBitmap& target, TPixelFormat format, int width, int height,
                       HPALETTE palette)
    : TDIB(target, format), dibWidth_(width), dibHeight_(height), dibPalette_(std::move(palette)) {
    if (format != pf8bit && format != pf24bit) throw EGIFException(giftext::UnsupportedPixelFormat);
    // Negative sizes pass; BuildRows uses their absolute values.
    if (width == 0 || height == 0) throw EGIFException(giftext::InvalidImageDimensions);
}

TDIBWriter::~TDIBWriter() {
    // The reduction commits explicitly so that errors reach it; this only
    // covers writers left with uncommitted rows, where nothing may escape.
    try {
        CommitToBitmap();
    } catch (...) {
    }
}

size_t TDIBWriter::InfoSize() const {
    if (!rows_) return 0;
    return 40 + (RowFormat == pf8bit ? 256 * 4 : 0);
}

void TDIBWriter::BuildRows() {
    // Widened first, because the absolute value of the smallest int does not fit an int.
    const int64_t w = std::llabs(static_cast<int64_t>(dibWidth_));
    const int64_t h = std::llabs(static_cast<int64_t>(dibHeight_));
    if (!PixelCountFits(w, h)) throw EOutOfMemory(giftext::DIBAllocationFailed);
    // Kept local until complete, so a failure leaves rows_ null and no half-built bitmap is ever
    // handed out or committed.
    auto rows = std::make_unique<TBitmap>();
    try {
        rows->Allocate(static_cast<int>(w), static_cast<int>(h), RowFormat);
    } catch (const EOutOfMemory&) {
        throw EOutOfMemory(giftext::DIBAllocationFailed);
    } catch (const EOutOfResources&) {
        throw EOutOfMemory(giftext::DIBAllocationFailed);
    }
    if (RowFormat == pf8bit) {
        std::vector<TRGBQuad> table(256);
        const int n = std::min(PaletteEntryCount(dibPalette_), 256);
        for (int i = 0; i < n; ++i) {
            const TPaletteEntry& e = dibPalette_->Entries[i];
            table[i] = {e.peBlue, e.peGreen, e.peRed, 0};
        }
        rows->SetColorTable(std::move(table));
    }
    rows_ = std::move(rows);
}

uint8_t* TDIBWriter::RowAddress(int y) {
    // The rows come before the range test, which needs their height.
    if (!rows_) BuildRows();
    if (y < 0 || y >= rows_->Height()) throw EInvalidGraphicOperation(giftext::ScanLineOutOfRange);
    return rows_->ScanLine(y);
}

void TDIBWriter::CommitToBitmap() {
    if (!rows_) return;
    // If this throws, the rows are kept and the destructor tries once more.
    TargetBitmap.TakeContents(*rows_);
    rows_.reset();
}

}  // namespace clarovex
