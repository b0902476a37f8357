/*
 * Holds a picture as packed rows plus a format and colour table, and draws onto such pictures.
 * Conversions between formats pass through rows of blue-green-red bytes, with a nearest-colour
 * search when the target is indexed. Changes of size or format move the old contents into a
 * temporary bitmap, allocate a new store and copy back, so the colour table has to be in place
 * before pixels are matched to it. TCanvas keeps no pixels of its own: it clips, then reads and
 * writes the rows of its bitmap.
 */
#include "platform/bitmap.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "platform/exceptions.h"
#include "platform/limits.h"
#include "platform/platform_texts.h"
#include "platform/stretch.h"

namespace clarovex {

// The 15-bit format counts as 16 because its pixels occupy two bytes. pfDevice is stored just like
// pf24bit, and the row conversions treat the two alike.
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

// True for the formats whose pixels are positions in colorTable_ rather than colours.
static bool IsIndexed(TPixelFormat f) {
    return f == pf1bit || f == pf4bit || f == pf8bit;
}

// Palette entries go red first and quads blue first, so the fields are reordered. A null palette
// gives an empty table.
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
            // The rows above are red, green, blue, and the quad wants blue first: {128, 0, 0}
            // becomes a quad with rgbRed 128.
            for (auto& c : vga) t.push_back({c[2], c[1], c[0], 0});
            return t;
        }
        case pf8bit:
            return PaletteToColorTable(HalftonePalette());
        default:
            return {};
    }
}

// ---- row conversions ----

namespace {

// Repeating the top bits at the bottom stretches 0..31 over the full 0..255: 31 gives 248 | 7 =
// 255 and 16 gives 128 | 4 = 132. A plain shift would stop at 248.
inline uint8_t Expand5(unsigned v) {
    return static_cast<uint8_t>((v << 3) | (v >> 2));
}
inline uint8_t Expand6(unsigned v) {
    return static_cast<uint8_t>((v << 2) | (v >> 4));
}

// Nearest colour-table entry, with a memo for repeated colours.
class NearestIndex {
public:
    // Keeps a reference to the table and remembers answers from it, so the table must outlive this
    // object and stay unchanged while it is in use.
    explicit NearestIndex(const std::vector<TRGBQuad>& table) : table_(table) {}
    unsigned operator()(uint8_t b, uint8_t g, uint8_t r) {
        uint32_t key = b | (g << 8) | (r << 16);
        if (key == lastKey_) return lastIndex_;
        auto it = memo_.find(key);
        unsigned index;
        if (it != memo_.end()) {
            index = it->second;
        } else {
            // An empty table gives index 0.
            index = static_cast<unsigned>(
                std::max(NearestColorIndex(table_.data(), table_.size(), r, g, b), 0));
            // The limit bounds the memory used by pictures of very many colours. Beyond it new
            // colours are still searched for, just not remembered.
            if (memo_.size() < 65536) memo_.emplace(key, index);
        }
        lastKey_ = key;
        lastIndex_ = index;
        return index;
    }

private:
    const std::vector<TRGBQuad>& table_;
    std::unordered_map<uint32_t, unsigned> memo_;
    // Keys use only 24 bits, so this start value matches no colour and the first call cannot
    // return lastIndex_ by mistake.
    uint32_t lastKey_ = 0xFFFFFFFF;
    unsigned lastIndex_ = 0;
};

// Unpacks count pixels starting at column x0 of the row into bgr, which is filled from its
// beginning. Neither x0 nor count is checked, so the caller keeps them within the row.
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
                // Pixels are stored low byte first. The value 0x7C00 is red 255 in the 15-bit
                // layout, but red 123 and green 130 in the 16-bit one, where green has six bits.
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
                unsigned index =
                    PackedGet(row, static_cast<size_t>(x0 + i), static_cast<unsigned>(bits));
                // A table may be shorter than the format allows, so an index past its end yields a
                // default quad instead of a read beyond the table.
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

// The reverse of RowToBGR, with x0 applying to the row and not to bgr. The nearest object is used
// only for indexed formats and must have been built on the table of the bitmap being written.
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
                // Low bits are dropped, so a trip through these formats changes colours: 100 >> 3
                // is 12, which Expand5 turns back into 99.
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
                PackedSet(row, static_cast<size_t>(x0 + i), static_cast<unsigned>(bits),
                          (*nearest)(bgr[3 * i], bgr[3 * i + 1], bgr[3 * i + 2]));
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

// Replaces the pixels with a new store and, for indexed formats, the table with the default one.
// It does not call Changed, which is left to the callers, and it leaves the transparency settings
// alone.
void TBitmap::Allocate(int width, int height, TPixelFormat format) {
    if (width < 0 || height < 0 || !PixelCountFits(width, height))
        throw EOutOfResources(Format(platformtext::BitmapOverLimit, width, height,
                                     static_cast<unsigned long long>(MaxPixelCount)));
    // Filled as a local first, so that a refused size or lack of memory throws before store_ and
    // format_ are touched.
    TPixelStore store;
    try {
        if (!store.Allocate(width, height, static_cast<unsigned>(PixelFormatBits(format)),
                            TRowOrder::roBottomUp))
            throw EOutOfResources(platformtext::BitmapSizeOverflows);
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory(platformtext::OutOfMemory);
    }
    store_ = std::move(store);
    format_ = format;
    colorTable_ = IsIndexed(format) ? DefaultColorTable(format) : std::vector<TRGBQuad>{};
}

void TBitmap::CopyFrom(const TBitmap& source) {
    try {
        // The pixel copy comes first, so a shortage of memory is reported before the format and
        // table are replaced and stop matching the pixels.
        store_ = source.store_;
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory(platformtext::OutOfMemory);
    }
    format_ = source.format_;
    colorTable_ = source.colorTable_;
    transparentColor_ = source.transparentColor_;
    transparentMode_ = source.transparentMode_;
    TGraphic::SetTransparent(source.Transparent());
}

// Moves the pixels instead of copying them, which is how SetSize and SetPixelFormat set the old
// picture aside. Changed is called for the receiver only.
void TBitmap::TakeContents(TBitmap& source) {
    // Without this check the bitmap would empty itself at the Allocate below.
    if (&source == this) return;
    store_ = std::move(source.store_);
    format_ = source.format_;
    colorTable_ = std::move(source.colorTable_);
    transparentColor_ = source.transparentColor_;
    transparentMode_ = source.transparentMode_;
    TGraphic::SetTransparent(source.Transparent());
    // Gives the source a valid empty store in its old format. Its moved-out table is replaced by
    // the default one if the format is indexed.
    source.Allocate(0, 0, source.format_);
    Changed();
}

// Hands the pixels to the caller and leaves an empty bitmap of the same format. The colour table
// is reset as well, so a caller who needs it must fetch it beforehand.
TPixelStore TBitmap::ReleaseStore() {
    TPixelStore store = std::move(store_);
    Allocate(0, 0, format_);
    Changed();
    return store;
}

// Takes over a store only if its depth, row order, size and stride are what Allocate would produce
// for the format. On false neither the store nor the bitmap has changed.
bool TBitmap::AdoptStore(TPixelStore& store, TPixelFormat format) {
    if (store.Bits() != static_cast<unsigned>(PixelFormatBits(format)) ||
        store.Order() != TRowOrder::roBottomUp || !PixelCountFits(store.Width(), store.Height()))
        return false;
    const auto size = PaddedRowsSize(static_cast<size_t>(store.Width()),
                                     static_cast<size_t>(store.Height()), store.Bits());
    if (!size || size->Stride != store.Stride()) return false;
    store_ = std::move(store);
    format_ = format;
    // A store carries no colours, so an indexed bitmap starts with the default table until the
    // caller sets another.
    colorTable_ = IsIndexed(format) ? DefaultColorTable(format) : std::vector<TRGBQuad>{};
    Changed();
    return true;
}

void TBitmap::Assign(const TPersistent* source) {
    if (source == this) return;
    if (!source) {
        // Assigning nothing empties the bitmap but keeps its pixel format.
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
    // An unchanged size keeps the pixels and returns without calling Changed.
    if (width == Width() && height == Height()) return;
    TBitmap old;
    old.TakeContents(*this);
    const auto& table = old.colorTable_;
    Allocate(width, height, old.format_);
    // Must come before the white fill, which looks up the entry nearest to white in this table.
    // The copied indices also keep their meaning only with the old table.
    if (IsIndexed(format_) && !table.empty()) colorTable_ = table;
    // Fill white, then copy the overlap. Rows of no pixels (a height given
    // before the width) have nothing to fill.
    std::vector<uint8_t> white(3 * static_cast<size_t>(width), 255);
    NearestIndex nearest(colorTable_);
    if (width > 0) {
        for (int y = 0; y < height; ++y)
            BGRToRow(ScanLine(y), format_, &nearest, 0, width, white.data());
    }
    const int w = std::min(width, old.Width()), h = std::min(height, old.Height());
    const unsigned bits = static_cast<unsigned>(PixelFormatBits(format_));
    for (int y = 0; y < h; ++y) {
        const uint8_t* src = old.ScanLine(y);
        uint8_t* dst = ScanLine(y);
        // From 8 bits up pixels are whole bytes and the overlap is copied in one go. Smaller
        // pixels share bytes, so they are moved singly to leave the white neighbours past the
        // overlap intact.
        if (bits >= 8) {
            std::memcpy(dst, src, static_cast<size_t>(w) * (bits / 8));
        } else {
            for (int x = 0; x < w; ++x) PackedSet(dst, x, bits, PackedGet(src, x, bits));
        }
    }
    Changed();
}

void TBitmap::SetPixelFormat(TPixelFormat format) {
    if (format == format_) return;
    if (Empty()) {
        // There are no pixels to convert, but a width or height already given is kept.
        Allocate(Width(), Height(), format);
        return;
    }
    TBitmap old;
    old.TakeContents(*this);
    Allocate(old.Width(), old.Height(), format);
    const unsigned newBits = static_cast<unsigned>(PixelFormatBits(format));
    // The test is on the table's length, not on the old depth. A 16-entry table going to 8 bits
    // keeps its indices, while 256 entries going to 4 bits exceed 16 and take the colour route
    // below.
    if (IsIndexed(format) && IsIndexed(old.format_) &&
        old.colorTable_.size() <= (size_t{1} << newBits)) {
        // Widening an indexed format keeps the table and the indices.
        colorTable_ = old.colorTable_;
        const unsigned oldBits = static_cast<unsigned>(PixelFormatBits(old.format_));
        for (int y = 0; y < Height(); ++y) {
            const uint8_t* src = old.ScanLine(y);
            uint8_t* dst = ScanLine(y);
            for (int x = 0; x < Width(); ++x)
                PackedSet(dst, x, newBits, PackedGet(src, x, oldBits));
        }
    } else {
        // Allocate has just installed the default table if the new format is indexed, so the old
        // colours are matched to that one.
        CopyPixelsLooking(old);
    }
    transparentColor_ = old.transparentColor_;
    transparentMode_ = old.transparentMode_;
    Changed();
}

// Unlike SetColorTable, this keeps the colours as near as it can and changes the indices. There is
// no early return for an equal format, so it can also move a bitmap to a different table.
void TBitmap::SetPixelFormat(TPixelFormat format, std::vector<TRGBQuad> table) {
    TBitmap old;
    old.TakeContents(*this);
    Allocate(old.Width(), old.Height(), format);
    if (IsIndexed(format)) {
        // Entries that an index of this depth could not reach are cut off, so the search cannot
        // return them: pf4bit keeps 16.
        if (table.size() > (size_t{1} << PixelFormatBits(format)))
            table.resize(size_t{1} << PixelFormatBits(format));
        colorTable_ = std::move(table);
    }
    CopyPixelsLooking(old);
    transparentColor_ = old.transparentColor_;
    transparentMode_ = old.transparentMode_;
    Changed();
}

// Expects this bitmap to have the source's size already and its final table in place. One
// NearestIndex serves the whole picture, so a colour remembered in one row is reused in the next.
void TBitmap::CopyPixelsLooking(const TBitmap& source) {
    const int width = Width();
    std::vector<uint8_t> bgr(3 * static_cast<size_t>(width));
    NearestIndex nearest(colorTable_);
    for (int y = 0; y < Height(); ++y) {
        RowToBGR(source.ScanLine(y), source.format_, source.colorTable_, 0, width, bgr.data());
        BGRToRow(ScanLine(y), format_, &nearest, 0, width, bgr.data());
    }
}

// Row 0 is the top of the picture, whatever the order in the store. Writing through the pointer
// does not call Changed.
uint8_t* TBitmap::ScanLine(int y) {
    if (y < 0 || y >= Height()) throw EInvalidGraphicOperation(platformtext::ScanLineOutOfRange);
    return store_.Row(y);
}

const uint8_t* TBitmap::ScanLine(int y) const {
    return const_cast<TBitmap*>(this)->ScanLine(y);
}

// The pixels keep their indices, so an indexed picture takes on new colours. A table longer than
// the depth can address is shortened.
void TBitmap::SetColorTable(std::vector<TRGBQuad> table) {
    if (IsIndexed(format_) && table.size() > (size_t{1} << BitsPerPixel()))
        table.resize(size_t{1} << BitsPerPixel());
    colorTable_ = std::move(table);
    Changed();
}

// Builds a new palette from the table at each call. Formats without indices have none and give
// null.
HPALETTE TBitmap::Palette() const {
    if (!IsIndexed(format_)) return nullptr;
    return ColorTableToPalette(colorTable_);
}

void TBitmap::SetPalette(HPALETTE palette) {
    // A null palette is ignored, so this cannot be used to empty the table.
    if (!IsIndexed(format_) || !palette) return;
    SetColorTable(PaletteToColorTable(palette));
}

// ScanLine checks y, but x has to be within the row already, as TCanvas::Pixels makes sure before
// calling.
TColor TBitmap::PixelColor(int x, int y) const {
    uint8_t bgr[3];
    RowToBGR(ScanLine(y), format_, colorTable_, x, 1, bgr);
    return RGB(bgr[2], bgr[1], bgr[0]);
}

// An indexed bitmap receives the nearest entry it has, since the table is not extended. The
// colour's channels are read directly, so a system colour must be resolved first, as
// TCanvas::SetPixels does.
void TBitmap::SetPixelColor(int x, int y, TColor color) {
    uint8_t bgr[3] = {GetBValue(color), GetGValue(color), GetRValue(color)};
    NearestIndex nearest(colorTable_);
    BGRToRow(ScanLine(y), format_, &nearest, x, 1, bgr);
}

void TBitmap::ReadRowBGR(int y, int x0, int count, uint8_t* bgr) const {
    RowToBGR(ScanLine(y), format_, colorTable_, x0, count, bgr);
}

void TBitmap::WriteRowBGR(int y, int x0, int count, const uint8_t* bgr) {
    // The memory of found colours lasts for this one call, so repeated colours save searches
    // within a row but not between rows.
    NearestIndex nearest(colorTable_);
    BGRToRow(ScanLine(y), format_, &nearest, x0, count, bgr);
}

TColor TBitmap::TransparentColor() const {
    if (transparentMode_ == tmFixed) return transparentColor_;
    // Automatic: the colour of the bottom-left pixel.
    if (Empty()) return clBlack;
    return PixelColor(0, Height() - 1);
}

// Passing clDefault returns to the automatic choice, where the colour follows the bottom-left
// pixel.
void TBitmap::SetTransparentColor(TColor color) {
    transparentColor_ = color;
    transparentMode_ = color == clDefault ? tmAuto : tmFixed;
    Changed();
}

// The mask has a 1 where the pixel equals the colour exactly and 0 elsewhere. It relies on the new
// store starting out as zeros, because only the ones are written.
std::unique_ptr<TBitmap> TBitmap::CreateMask(TColor color) const {
    auto mask = std::make_unique<TBitmap>();
    const int width = Width();
    mask->Allocate(width, Height(), pf1bit);
    color = ColorToRGB(color);
    uint8_t key[3] = {GetBValue(color), GetGValue(color), GetRValue(color)};
    std::vector<uint8_t> bgr(3 * static_cast<size_t>(width));
    for (int y = 0; y < Height(); ++y) {
        // Comparison happens after conversion to 8 bits per channel. For a 16-bit bitmap the
        // colour must therefore be an expanded value, which is what TransparentColor gives in
        // automatic mode.
        ReadRowBGR(y, 0, width, bgr.data());
        uint8_t* row = mask->ScanLine(y);
        for (int x = 0; x < width; ++x)
            if (std::memcmp(&bgr[3 * x], key, 3) == 0) PackedSet<1>(row, x, 1);
    }
    return mask;
}

void TBitmap::Draw(TCanvas& canvas, const TRect& rect) const {
    if (Empty()) return;
    uint8_t key[3];
    // Stays null for an opaque bitmap, which tells StretchBGR to copy without comparing colours.
    const uint8_t* keyPtr = nullptr;
    if (Transparent()) {
        TColor c = ColorToRGB(TransparentColor());
        key[0] = GetBValue(c);
        key[1] = GetGValue(c);
        key[2] = GetRValue(c);
        keyPtr = key;
    }
    const int width = Width(), height = Height();
    // These rows already have the layout the canvas wants and are passed on without a copy.
    if (format_ == pf24bit || format_ == pfDevice) {
        canvas.StretchBGR(
            rect, width, height, [this](int y) { return ScanLine(y); }, keyPtr);
        return;
    }
    // One buffer serves all source rows, so a pointer returned by the callback is good only until
    // the next call.
    std::vector<uint8_t> row(3 * static_cast<size_t>(width));
    canvas.StretchBGR(
        rect, width, height,
        [this, &row, width](int y) {
            ReadRowBGR(y, 0, width, row.data());
            return row.data();
        },
        keyPtr);
}

// ---- TCanvas ----

namespace {

// Destination pixel i of a row shows source pixel i (Contiguous) or the
// pixel of column[i]; a pixel equal to the key leaves the destination as it is.
template <bool Contiguous>
void CopyRow(uint8_t* target, const uint8_t* src, const int* column, int count,
             const uint8_t* key) {
    for (int i = 0; i < count; ++i) {
        // In the contiguous case column is not read and may be null; src then already points at
        // the first pixel wanted.
        const uint8_t* p = src + 3 * (Contiguous ? i : column[i]);
        if (key && p[0] == key[0] && p[1] == key[1] && p[2] == key[2]) continue;
        target[3 * i] = p[0];
        target[3 * i + 1] = p[1];
        target[3 * i + 2] = p[2];
    }
}

}  // namespace

// Positions outside the bitmap give -1 instead of the exception ScanLine would throw.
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
    // The sides may come in either order, and right and bottom are exclusive: Left 10 with Right 4
    // fills columns 4 to 9.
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

void TCanvas::Draw(int x, int y, const TGraphic& graphic) {
    graphic.Draw(*this, Rect(x, y, x + graphic.Width(), y + graphic.Height()));
}

void TCanvas::StretchDraw(const TRect& rect, const TGraphic& graphic) {
    graphic.Draw(*this, rect);
}

// Scales a source given row by row into dest, clipped to the bitmap. The callback must return a
// row from its column 0, in blue-green-red order. A null keyBGR means that all pixels are copied.
void TCanvas::StretchBGR(const TRect& dest, int srcWidth, int srcHeight,
                         const std::function<const uint8_t*(int y)>& sourceRow,
                         const uint8_t* keyBGR) {
    const TStretchPlan plan(dest, srcWidth, srcHeight, bitmap_->Width(), bitmap_->Height(),
                            TStretchRule::srMirroredRatio);
    const int count = plan.Count();
    // Points into the plan, which therefore has to live until painting is done. Its first element
    // is read only inside the callback, once there is a row to paint.
    const int* columns = plan.Columns().data();
    const bool contiguous = plan.Contiguous();
    // The key leaves destination pixels as they are, so only then are they read.
    PaintStretched(*bitmap_, plan, keyBGR != nullptr, [&](int sourceY, uint8_t* target) {
        const uint8_t* src = sourceRow(sourceY);
        if (contiguous && !keyBGR)
            std::memcpy(target, src + 3 * columns[0], 3 * static_cast<size_t>(count));
        else if (contiguous)
            CopyRow<true>(target, src + 3 * columns[0], nullptr, count, keyBGR);
        else
            CopyRow<false>(target, src, columns, count, keyBGR);
    });
}

// Only the part of the source rectangle inside the bitmap is copied, and it is stretched over the
// whole of dest. With a source from -10 to 10, columns 0 to 9 fill the full width. Reversed source
// sides are put in order first, so they do not mirror the picture.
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
    // Row y counts from the top of the copied block, not from the top of the source bitmap. No key
    // is passed, so the source's transparency plays no part.
    StretchBGR(dest, w, bottom - top,
               [&](int y) { return pixels.data() + 3 * static_cast<size_t>(w) * y; });
}

}  // namespace clarovex
