#include "palette/dib.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "gif/gif_texts.h"
#include "platform/limits.h"
#include "platform/stream.h"

namespace clarovex {

namespace {

void Put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

constexpr size_t InfoHeaderSize = 40;
constexpr size_t FileHeaderSize = 14;

}  // namespace

TDIBReader::TDIBReader(TBitmap& target, TPixelFormat format) : TDIB(target, format) {
    // Converts the caller's bitmap in place; callers rely on that.
    if (target.PixelFormat() != format) target.SetPixelFormat(format);
}

TDIBWriter::TDIBWriter(TBitmap& target, TPixelFormat format, int width, int height,
                       HPALETTE palette)
    : TDIB(target, format), dibWidth_(width), dibHeight_(height), dibPalette_(std::move(palette)) {
    if (format != pf8bit && format != pf24bit) throw GIFException(giftext::UnsupportedPixelFormat);
    if (width == 0 || height == 0) throw GIFException(giftext::InvalidImageDimensions);
}

TDIBWriter::~TDIBWriter() {
    // The reduction commits explicitly so that errors reach it; this only
    // covers writers left with uncommitted rows, where nothing may escape.
    try {
        CommitToBitmap();
    } catch (...) {
    }
    ReleasePixelBlock();
}

void TDIBWriter::BuildPixelBlock() {
    ReleasePixelBlock();
    try {
        const bool indexed = RowFormat == pf8bit;
        const unsigned bits = indexed ? 8 : 24;
        const int64_t w = std::llabs(static_cast<int64_t>(dibWidth_));
        const int64_t h = std::llabs(static_cast<int64_t>(dibHeight_));
        if (!PixelCountFits(w, h)) throw EOutOfMemory(giftext::DIBAllocationFailed);
        const auto rows = PaddedRowsSize(static_cast<size_t>(w), static_cast<size_t>(h), bits);
        if (!rows) throw EOutOfMemory(giftext::DIBAllocationFailed);

        infoSize_ = InfoHeaderSize + (indexed ? 256 * 4 : 0);
        infoBlock_ = std::make_unique<uint8_t[]>(infoSize_);
        uint8_t* info = infoBlock_.get();
        const int n = indexed ? std::min(PaletteEntryCount(dibPalette_), 256) : 0;
        Put32(info + 0, InfoHeaderSize);
        Put32(info + 4, static_cast<uint32_t>(dibWidth_));
        Put32(info + 8, static_cast<uint32_t>(dibHeight_));
        Put16(info + 12, 1);
        Put16(info + 14, static_cast<uint16_t>(bits));
        Put32(info + 32, indexed ? 256 : 0);
        Put32(info + 36, static_cast<uint32_t>(n));
        for (int i = 0; i < n; ++i) {
            const TPaletteEntry& e = dibPalette_->Entries[i];
            uint8_t* q = info + InfoHeaderSize + 4 * i;
            q[0] = e.peBlue;
            q[1] = e.peGreen;
            q[2] = e.peRed;
            q[3] = 0;
        }
        stride_ = rows->Stride;
        pixelBlock_ = std::make_unique_for_overwrite<uint8_t[]>(rows->Bytes);
        pixelBlockSize_ = rows->Bytes;
    } catch (const std::bad_alloc&) {
        ReleasePixelBlock();
        throw EOutOfMemory(giftext::DIBAllocationFailed);
    } catch (...) {
        ReleasePixelBlock();
        throw;
    }
}

void TDIBWriter::ReleasePixelBlock() {
    infoBlock_.reset();
    infoSize_ = 0;
    pixelBlock_.reset();
    pixelBlockSize_ = 0;
}

uint8_t* TDIBWriter::RowAddress(int y) {
    if (!pixelBlock_) BuildPixelBlock();
    if (!pixelBlock_) throw GIFException(giftext::ImageHasNoDIB);
    const int rows = dibHeight_ < 0 ? -dibHeight_ : dibHeight_;
    if (y < 0 || y >= rows) throw EInvalidGraphicOperation(giftext::ScanLineOutOfRange);
    // A positive height stores the rows bottom-up.
    const size_t row = dibHeight_ >= 1 ? static_cast<size_t>(dibHeight_ - 1 - y) : size_t(y);
    return pixelBlock_.get() + row * stride_;
}

void TDIBWriter::CommitToBitmap() {
    if (!pixelBlock_) return;
    TMemoryStream stream;
    uint8_t fileHeader[FileHeaderSize] = {'B', 'M'};
    Put32(fileHeader + 2, static_cast<uint32_t>(FileHeaderSize + infoSize_ + pixelBlockSize_));
    Put32(fileHeader + 10, static_cast<uint32_t>(FileHeaderSize + infoSize_));
    stream.WriteBuffer(fileHeader, sizeof(fileHeader));
    stream.WriteBuffer(infoBlock_.get(), infoSize_);
    stream.WriteBuffer(pixelBlock_.get(), pixelBlockSize_);
    ReleasePixelBlock();
    stream.SetPosition(0);
    TargetBitmap.LoadFromStream(stream);
}

}  // namespace clarovex
