#include "platform/bitmap.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "platform/exceptions.h"
#include "platform/limits.h"
#include "platform/platform_texts.h"

namespace clarovex {

int PixelFormatBits(TPixelFormat format) {
    switch (format) {
        case pf1bit:
            return 1;
        case pf4bit:
            return 4;
        case pf8bit:
            return 8;
        case pf15bit:
        case pf16bit:
            return 16;
        case pfDevice:
        case pf24bit:
            return 24;
        case pf32bit:
            return 32;
        case pfCustom:
            return 0;
    }
    return 0;
}

static bool IsIndexed(TPixelFormat f) {
    return f == pf1bit || f == pf4bit || f == pf8bit;
}

std::vector<TRGBQuad> PaletteToColorTable(const HPALETTE& palette) {
    std::vector<TRGBQuad> table;
    if (!palette) return table;
    table.reserve(palette->Entries.size());
    for (const auto& e : palette->Entries) table.push_back({e.peBlue, e.peGreen, e.peRed, 0});
    return table;
}

HPALETTE ColorTableToPalette(const std::vector<TRGBQuad>& table) {
    std::vector<TPaletteEntry> entries;
    entries.reserve(table.size());
    for (const auto& q : table) entries.push_back({q.rgbRed, q.rgbGreen, q.rgbBlue, 0});
    return MakePalette(std::move(entries));
}

std::vector<TRGBQuad> DefaultColorTable(TPixelFormat format) {
    switch (format) {
        case pf1bit:
            return {{0, 0, 0, 0}, {255, 255, 255, 0}};
        case pf4bit: {
            // The 16 colours of the VGA palette.
            static const uint8_t vga[16][3] = {
                {0, 0, 0},       {128, 0, 0},   {0, 128, 0},   {128, 128, 0},
                {0, 0, 128},     {128, 0, 128}, {0, 128, 128}, {128, 128, 128},
                {192, 192, 192}, {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
                {0, 0, 255},     {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};
            std::vector<TRGBQuad> t;
            for (auto& c : vga) t.push_back({c[2], c[1], c[0], 0});
            return t;
        }
        case pf8bit:
            return PaletteToColorTable(HalftonePalette());
        default:
            return {};
    }
}

// ---- packed pixel helpers ----

namespace {

inline unsigned GetIndex(const uint8_t* row, int x, int bits) {
    switch (bits) {
        case 1:
            return (row[x >> 3] >> (7 - (x & 7))) & 1;
        case 4:
            return (x & 1) ? (row[x >> 1] & 0x0F) : (row[x >> 1] >> 4);
        default:
            return row[x];
    }
}

inline void SetIndex(uint8_t* row, int x, int bits, unsigned index) {
    switch (bits) {
        case 1: {
            uint8_t mask = static_cast<uint8_t>(0x80 >> (x & 7));
            if (index & 1)
                row[x >> 3] |= mask;
            else
                row[x >> 3] &= static_cast<uint8_t>(~mask);
            break;
        }
        case 4:
            if (x & 1)
                row[x >> 1] = static_cast<uint8_t>((row[x >> 1] & 0xF0) | (index & 0x0F));
            else
                row[x >> 1] = static_cast<uint8_t>((row[x >> 1] & 0x0F) | ((index & 0x0F) << 4));
            break;
        default:
            row[x] = static_cast<uint8_t>(index);
    }
}

inline uint8_t Expand5(unsigned v) {
    return static_cast<uint8_t>((v << 3) | (v >> 2));
}
inline uint8_t Expand6(unsigned v) {
    return static_cast<uint8_t>((v << 2) | (v >> 4));
}

// Nearest colour-table entry, with a memo for repeated colours.
class NearestIndex {
public:
    explicit NearestIndex(const std::vector<TRGBQuad>& table) : table_(table) {}
    unsigned operator()(uint8_t b, uint8_t g, uint8_t r) {
        uint32_t key = b | (g << 8) | (r << 16);
        if (key == lastKey_) return lastIndex_;
        auto it = memo_.find(key);
        unsigned index;
        if (it != memo_.end()) {
            index = it->second;
        } else {
            index = 0;
            int best = 1 << 30;
            for (size_t i = 0; i < table_.size(); ++i) {
                const auto& q = table_[i];
                int db = q.rgbBlue - b, dg = q.rgbGreen - g, dr = q.rgbRed - r;
                int d = db * db + dg * dg + dr * dr;
                if (d < best) {
                    best = d;
                    index = static_cast<unsigned>(i);
                    if (d == 0) break;
                }
            }
            if (memo_.size() < 65536) memo_.emplace(key, index);
        }
        lastKey_ = key;
        lastIndex_ = index;
        return index;
    }

private:
    const std::vector<TRGBQuad>& table_;
    std::unordered_map<uint32_t, unsigned> memo_;
    uint32_t lastKey_ = 0xFFFFFFFF;
    unsigned lastIndex_ = 0;
};

void RowToBGR(const uint8_t* row, TPixelFormat format, const std::vector<TRGBQuad>& table, int x0,
              int count, uint8_t* bgr) {
    switch (format) {
        case pfDevice:
        case pf24bit:
            std::memcpy(bgr, row + 3 * x0, 3 * static_cast<size_t>(count));
            return;
        case pf32bit:
            for (int i = 0; i < count; ++i) {
                const uint8_t* p = row + 4 * (x0 + i);
                bgr[3 * i] = p[0];
                bgr[3 * i + 1] = p[1];
                bgr[3 * i + 2] = p[2];
            }
            return;
        case pf15bit:
        case pf16bit:
            for (int i = 0; i < count; ++i) {
                unsigned v = row[2 * (x0 + i)] | (row[2 * (x0 + i) + 1] << 8);
                if (format == pf15bit) {
                    bgr[3 * i] = Expand5(v & 31);
                    bgr[3 * i + 1] = Expand5((v >> 5) & 31);
                    bgr[3 * i + 2] = Expand5((v >> 10) & 31);
                } else {
                    bgr[3 * i] = Expand5(v & 31);
                    bgr[3 * i + 1] = Expand6((v >> 5) & 63);
                    bgr[3 * i + 2] = Expand5((v >> 11) & 31);
                }
            }
            return;
        case pf1bit:
        case pf4bit:
        case pf8bit: {
            int bits = PixelFormatBits(format);
            for (int i = 0; i < count; ++i) {
                unsigned index = GetIndex(row, x0 + i, bits);
                TRGBQuad q = index < table.size() ? table[index] : TRGBQuad{};
                bgr[3 * i] = q.rgbBlue;
                bgr[3 * i + 1] = q.rgbGreen;
                bgr[3 * i + 2] = q.rgbRed;
            }
            return;
        }
        case pfCustom:
            std::memset(bgr, 0, 3 * static_cast<size_t>(count));
            return;
    }
}

void BGRToRow(uint8_t* row, TPixelFormat format, NearestIndex* nearest, int x0, int count,
              const uint8_t* bgr) {
    switch (format) {
        case pfDevice:
        case pf24bit:
            std::memcpy(row + 3 * x0, bgr, 3 * static_cast<size_t>(count));
            return;
        case pf32bit:
            for (int i = 0; i < count; ++i) {
                uint8_t* p = row + 4 * (x0 + i);
                p[0] = bgr[3 * i];
                p[1] = bgr[3 * i + 1];
                p[2] = bgr[3 * i + 2];
                p[3] = 0;
            }
            return;
        case pf15bit:
        case pf16bit:
            for (int i = 0; i < count; ++i) {
                unsigned b = bgr[3 * i], g = bgr[3 * i + 1], r = bgr[3 * i + 2];
                unsigned v = format == pf15bit ? ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3)
                                               : ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
                row[2 * (x0 + i)] = static_cast<uint8_t>(v);
                row[2 * (x0 + i) + 1] = static_cast<uint8_t>(v >> 8);
            }
            return;
        case pf1bit:
        case pf4bit:
        case pf8bit: {
            int bits = PixelFormatBits(format);
            for (int i = 0; i < count; ++i)
                SetIndex(row, x0 + i, bits, (*nearest)(bgr[3 * i], bgr[3 * i + 1], bgr[3 * i + 2]));
            return;
        }
        case pfCustom:
            return;
    }
}

}  // namespace

// ---- TBitmap ----

TBitmap::TBitmap() : canvas_(this) {}
TBitmap::~TBitmap() = default;

void TBitmap::Allocate(int width, int height, TPixelFormat format) {
    if (width < 0 || height < 0 || !PixelCountFits(width, height))
        throw EOutOfResources(Format(platformtext::BitmapOverLimit, width, height,
                                     static_cast<unsigned long long>(MaxPixelCount)));
    int bits = PixelFormatBits(format);
    auto stride = PaddedRowStride(static_cast<size_t>(width), static_cast<unsigned>(bits));
    auto size = stride ? CheckedMul(*stride, static_cast<size_t>(height)) : std::nullopt;
    if (!size) throw EOutOfResources(platformtext::BitmapSizeOverflows);
    // One byte more than needed, so that an empty bitmap still owns a block.
    std::unique_ptr<uint8_t[], FreeDeleter> pixels(
        static_cast<uint8_t*>(std::calloc(*size + 1, 1)));
    if (!pixels) throw EOutOfMemory(platformtext::OutOfMemory);
    pixels_ = std::move(pixels);
    size_ = *size;
    width_ = width;
    height_ = height;
    stride_ = static_cast<int>(*stride);
    format_ = format;
    colorTable_ = IsIndexed(format) ? DefaultColorTable(format) : std::vector<TRGBQuad>{};
}

void TBitmap::CopyFrom(const TBitmap& source) {
    width_ = source.width_;
    height_ = source.height_;
    stride_ = source.stride_;
    format_ = source.format_;
    std::unique_ptr<uint8_t[], FreeDeleter> pixels(
        static_cast<uint8_t*>(std::malloc(source.size_ + 1)));
    if (!pixels) throw EOutOfMemory(platformtext::OutOfMemory);
    if (source.size_) std::memcpy(pixels.get(), source.pixels_.get(), source.size_);
    pixels_ = std::move(pixels);
    size_ = source.size_;
    colorTable_ = source.colorTable_;
    transparentColor_ = source.transparentColor_;
    transparentMode_ = source.transparentMode_;
    TGraphic::SetTransparent(source.Transparent());
}

void TBitmap::TakeContents(TBitmap& source) {
    if (&source == this) return;
    width_ = source.width_;
    height_ = source.height_;
    stride_ = source.stride_;
    format_ = source.format_;
    pixels_ = std::move(source.pixels_);
    size_ = source.size_;
    colorTable_ = std::move(source.colorTable_);
    transparentColor_ = source.transparentColor_;
    transparentMode_ = source.transparentMode_;
    TGraphic::SetTransparent(source.Transparent());
    source.Allocate(0, 0, source.format_);
    Changed();
}

void TBitmap::Assign(const TPersistent* source) {
    if (source == this) return;
    if (!source) {
        Allocate(0, 0, format_);
        Changed();
        return;
    }
    if (auto* bitmap = dynamic_cast<const TBitmap*>(source)) {
        CopyFrom(*bitmap);
        Changed();
        return;
    }
    TPersistent::Assign(source);
}

void TBitmap::SetSize(int width, int height) {
    width = std::max(width, 0);
    height = std::max(height, 0);
    if (width == width_ && height == height_) return;
    TBitmap old;
    old.TakeContents(*this);
    const auto& table = old.colorTable_;
    Allocate(width, height, old.format_);
    if (IsIndexed(format_) && !table.empty()) colorTable_ = table;
    // Fill white, then copy the overlap.
    std::vector<uint8_t> white(3 * static_cast<size_t>(width), 255);
    NearestIndex nearest(colorTable_);
    for (int y = 0; y < height; ++y)
        BGRToRow(ScanLine(y), format_, &nearest, 0, width, white.data());
    int w = std::min(width, old.width_), h = std::min(height, old.height_);
    int bits = PixelFormatBits(format_);
    for (int y = 0; y < h; ++y) {
        const uint8_t* src = old.ScanLine(y);
        uint8_t* dst = ScanLine(y);
        if (bits >= 8) {
            std::memcpy(dst, src, static_cast<size_t>(w) * (bits / 8));
        } else {
            for (int x = 0; x < w; ++x) SetIndex(dst, x, bits, GetIndex(src, x, bits));
        }
    }
    Changed();
}

void TBitmap::SetPixelFormat(TPixelFormat format) {
    if (format == format_) return;
    if (Empty()) {
        Allocate(width_, height_, format);
        return;
    }
    TBitmap old;
    old.TakeContents(*this);
    Allocate(old.width_, old.height_, format);
    int newBits = PixelFormatBits(format);
    if (IsIndexed(format) && IsIndexed(old.format_) &&
        old.colorTable_.size() <= (size_t{1} << newBits)) {
        // Widening an indexed format keeps the table and the indices.
        colorTable_ = old.colorTable_;
        int oldBits = PixelFormatBits(old.format_);
        for (int y = 0; y < height_; ++y) {
            const uint8_t* src = old.ScanLine(y);
            uint8_t* dst = ScanLine(y);
            for (int x = 0; x < width_; ++x) SetIndex(dst, x, newBits, GetIndex(src, x, oldBits));
        }
    } else {
        CopyPixelsLooking(old);
    }
    transparentColor_ = old.transparentColor_;
    transparentMode_ = old.transparentMode_;
    Changed();
}

void TBitmap::SetPixelFormat(TPixelFormat format, std::vector<TRGBQuad> table) {
    TBitmap old;
    old.TakeContents(*this);
    Allocate(old.width_, old.height_, format);
    if (IsIndexed(format)) {
        if (table.size() > (size_t{1} << PixelFormatBits(format)))
            table.resize(size_t{1} << PixelFormatBits(format));
        colorTable_ = std::move(table);
    }
    CopyPixelsLooking(old);
    transparentColor_ = old.transparentColor_;
    transparentMode_ = old.transparentMode_;
    Changed();
}

void TBitmap::CopyPixelsLooking(const TBitmap& source) {
    std::vector<uint8_t> bgr(3 * static_cast<size_t>(width_));
    NearestIndex nearest(colorTable_);
    for (int y = 0; y < height_; ++y) {
        RowToBGR(source.ScanLine(y), source.format_, source.colorTable_, 0, width_, bgr.data());
        BGRToRow(ScanLine(y), format_, &nearest, 0, width_, bgr.data());
    }
}

uint8_t* TBitmap::ScanLine(int y) {
    if (y < 0 || y >= height_) throw EInvalidGraphicOperation(platformtext::ScanLineOutOfRange);
    return pixels_.get() + static_cast<size_t>(stride_) * static_cast<size_t>(height_ - 1 - y);
}

const uint8_t* TBitmap::ScanLine(int y) const {
    return const_cast<TBitmap*>(this)->ScanLine(y);
}

void TBitmap::SetColorTable(std::vector<TRGBQuad> table) {
    if (IsIndexed(format_) && table.size() > (size_t{1} << BitsPerPixel()))
        table.resize(size_t{1} << BitsPerPixel());
    colorTable_ = std::move(table);
    Changed();
}

HPALETTE TBitmap::Palette() const {
    if (!IsIndexed(format_)) return nullptr;
    return ColorTableToPalette(colorTable_);
}

void TBitmap::SetPalette(HPALETTE palette) {
    if (!IsIndexed(format_) || !palette) return;
    SetColorTable(PaletteToColorTable(palette));
}

TColor TBitmap::PixelColor(int x, int y) const {
    uint8_t bgr[3];
    RowToBGR(ScanLine(y), format_, colorTable_, x, 1, bgr);
    return RGB(bgr[2], bgr[1], bgr[0]);
}

void TBitmap::SetPixelColor(int x, int y, TColor color) {
    uint8_t bgr[3] = {GetBValue(color), GetGValue(color), GetRValue(color)};
    NearestIndex nearest(colorTable_);
    BGRToRow(ScanLine(y), format_, &nearest, x, 1, bgr);
}

void TBitmap::ReadRowBGR(int y, int x0, int count, uint8_t* bgr) const {
    RowToBGR(ScanLine(y), format_, colorTable_, x0, count, bgr);
}

void TBitmap::WriteRowBGR(int y, int x0, int count, const uint8_t* bgr) {
    NearestIndex nearest(colorTable_);
    BGRToRow(ScanLine(y), format_, &nearest, x0, count, bgr);
}

TColor TBitmap::TransparentColor() const {
    if (transparentMode_ == tmFixed) return transparentColor_;
    // Automatic: the colour of the bottom-left pixel.
    if (Empty()) return clBlack;
    return PixelColor(0, height_ - 1);
}

void TBitmap::SetTransparentColor(TColor color) {
    transparentColor_ = color;
    transparentMode_ = color == clDefault ? tmAuto : tmFixed;
    Changed();
}

std::unique_ptr<TBitmap> TBitmap::CreateMask(TColor color) const {
    auto mask = std::make_unique<TBitmap>();
    mask->Allocate(width_, height_, pf1bit);
    color = ColorToRGB(color);
    uint8_t key[3] = {GetBValue(color), GetGValue(color), GetRValue(color)};
    std::vector<uint8_t> bgr(3 * static_cast<size_t>(width_));
    for (int y = 0; y < height_; ++y) {
        ReadRowBGR(y, 0, width_, bgr.data());
        uint8_t* row = mask->ScanLine(y);
        for (int x = 0; x < width_; ++x)
            if (std::memcmp(&bgr[3 * x], key, 3) == 0) SetIndex(row, x, 1, 1);
    }
    return mask;
}

void TBitmap::Draw(TCanvas& canvas, const TRect& rect) {
    if (Empty()) return;
    uint8_t key[3];
    const uint8_t* keyPtr = nullptr;
    if (Transparent()) {
        TColor c = ColorToRGB(TransparentColor());
        key[0] = GetBValue(c);
        key[1] = GetGValue(c);
        key[2] = GetRValue(c);
        keyPtr = key;
    }
    if (format_ == pf24bit || format_ == pfDevice) {
        canvas.StretchBGR(
            rect, width_, height_, [this](int y) { return ScanLine(y); }, keyPtr);
        return;
    }
    std::vector<uint8_t> row(3 * static_cast<size_t>(width_));
    canvas.StretchBGR(
        rect, width_, height_,
        [this, &row](int y) {
            ReadRowBGR(y, 0, width_, row.data());
            return row.data();
        },
        keyPtr);
}

// ---- TCanvas ----

TColor TCanvas::Pixels(int x, int y) const {
    if (x < 0 || y < 0 || x >= bitmap_->Width() || y >= bitmap_->Height()) return -1;
    return bitmap_->PixelColor(x, y);
}

void TCanvas::SetPixels(int x, int y, TColor color) {
    if (x < 0 || y < 0 || x >= bitmap_->Width() || y >= bitmap_->Height()) return;
    bitmap_->SetPixelColor(x, y, ColorToRGB(color));
}

TRect TCanvas::ClipRect() const {
    return {0, 0, bitmap_->Width(), bitmap_->Height()};
}

void TCanvas::FillRect(const TRect& rect) {
    int left = std::max(std::min(rect.Left, rect.Right), 0);
    int right = std::min(std::max(rect.Left, rect.Right), bitmap_->Width());
    int top = std::max(std::min(rect.Top, rect.Bottom), 0);
    int bottom = std::min(std::max(rect.Top, rect.Bottom), bitmap_->Height());
    if (left >= right || top >= bottom) return;
    TColor c = ColorToRGB(BrushColor);
    std::vector<uint8_t> row(3 * static_cast<size_t>(right - left));
    for (int i = 0; i < right - left; ++i) {
        row[3 * i] = GetBValue(c);
        row[3 * i + 1] = GetGValue(c);
        row[3 * i + 2] = GetRValue(c);
    }
    for (int y = top; y < bottom; ++y) bitmap_->WriteRowBGR(y, left, right - left, row.data());
}

void TCanvas::Draw(int x, int y, TGraphic& graphic) {
    graphic.Draw(*this, Rect(x, y, x + graphic.Width(), y + graphic.Height()));
}

void TCanvas::StretchDraw(const TRect& rect, TGraphic& graphic) {
    graphic.Draw(*this, rect);
}

void TCanvas::StretchBGR(const TRect& dest, int srcWidth, int srcHeight,
                         const std::function<const uint8_t*(int y)>& sourceRow,
                         const uint8_t* keyBGR) {
    if (srcWidth <= 0 || srcHeight <= 0) return;
    bool mirrorX = dest.Right < dest.Left, mirrorY = dest.Bottom < dest.Top;
    int left = std::min(dest.Left, dest.Right), top = std::min(dest.Top, dest.Bottom);
    int width = std::abs(dest.Right - dest.Left), height = std::abs(dest.Bottom - dest.Top);
    if (width == 0 || height == 0) return;
    int x0 = std::max(left, 0), x1 = std::min(left + width, bitmap_->Width());
    int y0 = std::max(top, 0), y1 = std::min(top + height, bitmap_->Height());
    if (x0 >= x1 || y0 >= y1) return;
    int count = x1 - x0;

    // Source column of each visible destination column.
    std::vector<int> columns(static_cast<size_t>(count));
    bool identity = !mirrorX && width == srcWidth;
    for (int i = 0; i < count; ++i) {
        int64_t dx = x0 + i - left;
        if (mirrorX) dx = width - 1 - dx;
        columns[i] = static_cast<int>(dx * srcWidth / width);
    }
    bool direct24 = bitmap_->PixelFormat() == pf24bit || bitmap_->PixelFormat() == pfDevice;
    std::vector<uint8_t> out(3 * static_cast<size_t>(count));
    for (int y = y0; y < y1; ++y) {
        int64_t dy = y - top;
        if (mirrorY) dy = height - 1 - dy;
        int sy = static_cast<int>(dy * srcHeight / height);
        const uint8_t* src = sourceRow(sy);
        uint8_t* target = direct24 ? bitmap_->ScanLine(y) + 3 * x0 : out.data();
        if (keyBGR && !direct24) bitmap_->ReadRowBGR(y, x0, count, out.data());
        if (identity && !keyBGR) {
            std::memcpy(target, src + 3 * (x0 - left), 3 * static_cast<size_t>(count));
        } else {
            for (int i = 0; i < count; ++i) {
                const uint8_t* p = src + 3 * columns[i];
                if (keyBGR && p[0] == keyBGR[0] && p[1] == keyBGR[1] && p[2] == keyBGR[2]) continue;
                target[3 * i] = p[0];
                target[3 * i + 1] = p[1];
                target[3 * i + 2] = p[2];
            }
        }
        if (!direct24) bitmap_->WriteRowBGR(y, x0, count, out.data());
    }
}

void TCanvas::CopyRect(const TRect& dest, const TCanvas& source, const TRect& sourceRect) {
    const TBitmap* src = source.Bitmap();
    int left = std::max(std::min(sourceRect.Left, sourceRect.Right), 0);
    int right = std::min(std::max(sourceRect.Left, sourceRect.Right), src->Width());
    int top = std::max(std::min(sourceRect.Top, sourceRect.Bottom), 0);
    int bottom = std::min(std::max(sourceRect.Top, sourceRect.Bottom), src->Height());
    if (left >= right || top >= bottom) return;
    int w = right - left;
    // Copy the source first: the source may be this very canvas.
    std::vector<uint8_t> pixels(3 * static_cast<size_t>(w) * static_cast<size_t>(bottom - top));
    for (int y = top; y < bottom; ++y)
        src->ReadRowBGR(y, left, w, pixels.data() + 3 * static_cast<size_t>(w) * (y - top));
    StretchBGR(dest, w, bottom - top,
               [&](int y) { return pixels.data() + 3 * static_cast<size_t>(w) * y; });
}

}  // namespace clarovex
