/*
 * Builds inputs for the image tests and examines their results by separate means. EXIF blocks are
 * assembled byte by byte through a small writer that knows both byte orders, so that odd or broken
 * values can be produced too. PNG facts come from libpng, which pulls the file from memory through
 * a callback and a read position. Working images are filled and sampled pixel by pixel through the
 * same blue, green, red layout. A search along PATH finds external programs.
 */
#include "tests/app/fit_support.h"

#include <png.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace clarovex::test {

namespace {

// Appends numbers to Bytes in the byte order fixed at construction. U32 is made of two U16 calls,
// so only the order of the halves is decided there: 0x0112 becomes 01 12 in big-endian and 12 01
// in little-endian.
class TTiffWriter {
public:
    explicit TTiffWriter(bool bigEndian) : big_(bigEndian) {}
    void U16(uint32_t v) { Put(big_ ? v >> 8 : v, big_ ? v : v >> 8); }
    void U32(uint32_t v) {
        if (big_) {
            U16(v >> 16), U16(v & 0xFFFF);
        } else {
            U16(v & 0xFFFF), U16(v >> 16);
        }
    }
    std::vector<uint8_t> Bytes;

private:
    // The casts keep just the low byte, which is why U16 may pass values that have not been
    // masked.
    void Put(uint32_t a, uint32_t b) {
        Bytes.push_back(static_cast<uint8_t>(a));
        Bytes.push_back(static_cast<uint8_t>(b));
    }
    bool big_;
};

// Does not own the bytes: the vector has to outlive the reading. At is the offset of the next byte
// to hand out.
struct TMemoryReader {
    const std::vector<uint8_t>* Bytes;
    size_t At = 0;
};

void ReadFromMemory(png_structp png, png_bytep out, png_size_t count) {
    auto* reader = static_cast<TMemoryReader*>(png_get_io_ptr(png));
    // libpng expects exactly count bytes from a read callback. png_error does not return but jumps
    // to the setjmp point in ReadPngFacts, so the copy below never runs past the end.
    if (reader->At + count > reader->Bytes->size()) png_error(png, "read past the end");
    std::memcpy(out, reader->Bytes->data() + reader->At, count);
    reader->At += count;
}

}  // namespace

std::vector<uint8_t> ExifBlock(const TExifFields& f) {
    struct TEntry {
        uint16_t Tag, Type;
        uint32_t Value;  // SHORT: the value; RATIONAL: index of the rational
    };
    std::vector<TEntry> entries;
    std::vector<std::pair<uint32_t, uint32_t>> rationals;
    // TIFF wants the entries of a directory in ascending order of tag, so the order of these steps
    // matters: 0x0112, 0x011A, 0x011B, 0x0128. A field left at 0 gets no entry.
    if (f.Orientation) entries.push_back({0x0112, 3, uint32_t(f.Orientation)});
    // One nonzero half is enough to write the fraction, so 72/0 does reach the block; only 0/0
    // leaves the entry out.
    if (f.XDenominator || f.XNumerator) {
        entries.push_back({0x011A, 5, uint32_t(rationals.size())});
        rationals.push_back({f.XNumerator, f.XDenominator});
    }
    if (f.YDenominator || f.YNumerator) {
        entries.push_back({0x011B, 5, uint32_t(rationals.size())});
        rationals.push_back({f.YNumerator, f.YDenominator});
    }
    if (f.ResolutionUnit) entries.push_back({0x0128, 3, uint32_t(f.ResolutionUnit)});

    TTiffWriter tiff(f.BigEndian);
    // This assignment replaces the whole buffer, so it has to come before the first U16.
    tiff.Bytes = {uint8_t(f.BigEndian ? 'M' : 'I'), uint8_t(f.BigEndian ? 'M' : 'I')};
    tiff.U16(42);
    tiff.U32(8);  // IFD 0 right after the header
    tiff.U16(static_cast<uint32_t>(entries.size()));
    // Header, entry count, 12 bytes per entry and the 4-byte link to the next directory. With four
    // entries that is 8 + 2 + 48 + 4 = 62, so the second fraction lies at 70.
    const uint32_t rationalsAt = 8 + 2 + 12 * uint32_t(entries.size()) + 4;
    for (const TEntry& e : entries) {
        tiff.U16(e.Tag);
        tiff.U16(e.Type);
        tiff.U32(1);
        if (e.Type == 3) {
            // A SHORT sits in the first two bytes of the value field.
            tiff.U16(e.Value);
            // Two zero bytes fill up the four-byte field. Writing the value with U32 instead would
            // put it in the wrong half in big-endian.
            tiff.U16(0);
        } else {
            tiff.U32(rationalsAt + 8 * e.Value);
        }
    }
    tiff.U32(0);  // no IFD 1
    for (const auto& [numerator, denominator] : rationals) {
        tiff.U32(numerator);
        tiff.U32(denominator);
    }
    const char signature[6] = {'E', 'x', 'i', 'f', 0, 0};
    // The signature is put in front last because TIFF offsets count from the byte order mark, not
    // from the start of the block.
    std::vector<uint8_t> block(sizeof signature + tiff.Bytes.size());
    std::memcpy(block.data(), signature, sizeof signature);
    std::memcpy(block.data() + sizeof signature, tiff.Bytes.data(), tiff.Bytes.size());
    return block;
}

TPngFacts ReadPngFacts(const std::vector<uint8_t>& bytes) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    TMemoryReader reader{&bytes};
    TPngFacts facts;
    // Errors raised by the libpng calls below return here. Both structures are freed before the
    // exception leaves.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        throw std::runtime_error("libpng cannot read the PNG header");
    }
    png_set_read_fn(png, &reader, ReadFromMemory);
    // Reads up to the first image data chunk, and pHYs, PLTE and tRNS all come before it. The
    // pixels themselves are not decoded.
    png_read_info(png, info);
    facts.ColorType = png_get_color_type(png, info);
    facts.BitDepth = png_get_bit_depth(png, info);
    png_uint_32 x = 0, y = 0;
    int unit = 0;
    if (png_get_pHYs(png, info, &x, &y, &unit)) {
        facts.HasPhys = true;
        facts.PhysX = x, facts.PhysY = y, facts.PhysUnit = unit;
    }
    png_colorp palette = nullptr;
    if (png_get_PLTE(png, info, &palette, &facts.PaletteSize) == 0) facts.PaletteSize = 0;
    png_bytep trans = nullptr;
    if (png_get_tRNS(png, info, &trans, &facts.TrnsSize, nullptr) == 0) facts.TrnsSize = 0;
    // palette and trans point into memory freed here, so only the counts were kept in facts.
    png_destroy_read_struct(&png, &info, nullptr);
    return facts;
}

void MakeImage(TWorkingImage& image, int width, int height,
               const std::function<void(int, int, uint8_t*)>& pixel,
               const std::function<uint8_t(int, int)>& alpha) {
    image.Bitmap.Allocate(width, height, pf24bit);
    image.Alpha.clear();
    // Without an alpha function the plane stays empty; with one it holds a byte per pixel, row by
    // row.
    if (alpha) image.Alpha.resize(size_t(width) * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            pixel(x, y, image.Bitmap.ScanLine(y) + 3 * x);
            if (alpha) image.Alpha[size_t(y) * width + x] = alpha(x, y);
        }
    }
}

TColor PixelOf(const TWorkingImage& image, int x, int y) {
    const uint8_t* p = image.Bitmap.ScanLine(y) + 3 * x;
    // The bitmap stores blue, green, red, so the bytes are taken in reverse.
    return RGB(p[2], p[1], p[0]);
}

std::string FindTool(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        // With no further colon, find gives npos and min cuts it to the length. For /usr/bin:/bin
        // the parts end at 8 and 13; start then becomes 14, past the length, and the loop stops.
        const size_t end = std::min(dirs.find(':', start), dirs.size());
        const std::string candidate = dirs.substr(start, end - start) + "/" + name;
        // Empty parts of PATH are skipped, and the first match wins. If nothing is found, the
        // result is an empty string.
        if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return {};
}

}  // namespace clarovex::test
