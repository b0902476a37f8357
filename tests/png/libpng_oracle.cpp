/*
 * Decodes a PNG held in memory with libpng and returns its samples, chunk values and any error
 * text in one LibpngImage. Both entry points go through DecodeWith, which owns the buffers and
 * calls Decode for the libpng work. Decode takes the header, palette, transparency and gamma
 * before it asks for transformations, then reads the pixels, then the text, time and size chunks.
 * Errors travel by longjmp from OnError back into Decode, so what must survive a failure lives in
 * the caller.
 */
#include "tests/png/libpng_oracle.h"

#include <png.h>

#include <cstring>

namespace clarovex::test {

namespace {

// Pos is the next unread byte. Data is borrowed and must outlive the decoding.
struct MemoryReader {
    const std::vector<uint8_t>* Data;
    size_t Pos;
};

void ReadFromMemory(png_structp png, png_bytep out, png_size_t n) {
    auto* r = static_cast<MemoryReader*>(png_get_io_ptr(png));
    // A short read is an error, not a partial copy. png_error does not return, so the copy below
    // runs only when n bytes are left.
    if (r->Pos + n > r->Data->size()) png_error(png, "read past end");
    std::memcpy(out, r->Data->data() + r->Pos, n);
    r->Pos += n;
}

// The error pointer is the 256-byte array of DecodeWith. strncpy adds no terminator to a long
// message, hence the explicit zero. libpng requires that this handler does not return.
void OnError(png_structp png, png_const_charp message) {
    auto* error = static_cast<char*>(png_get_error_ptr(png));
    std::strncpy(error, message, 255);
    error[255] = 0;
    png_longjmp(png, 1);
}
// Replaces libpng's default, which prints warnings to stderr. Decoding goes on after a warning.
void OnWarning(png_structp, png_const_charp) {}

// Plain C-style decoding so that longjmp crosses no C++ object with a
// destructor; the rows are written into a buffer allocated up front.
int Decode(const std::vector<uint8_t>* data, bool rgba, LibpngImage* out, char* error,
           std::vector<uint8_t>* pixels, std::vector<png_bytep>* rows) {
    MemoryReader reader{data, 0};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, error, OnError, OnWarning);
    png_infop info = png_create_info_struct(png);
    // Zero on the direct call, and nonzero when OnError jumps back. The 0 returned then tells
    // DecodeWith to use the error text.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return 0;
    }
    png_set_read_fn(png, &reader, ReadFromMemory);
    png_read_info(png, info);
    png_uint_32 w, h;
    int depth, ct, il;
    png_get_IHDR(png, info, &w, &h, &depth, &ct, &il, nullptr, nullptr);
    out->Width = w;
    out->Height = h;
    out->BitDepth = depth;
    out->ColorType = ct;
    out->Interlace = il;
    png_colorp palette;
    int paletteCount;
    if (png_get_PLTE(png, info, &palette, &paletteCount)) {
        out->Palette.resize(size_t(paletteCount) * 3);
        std::memcpy(out->Palette.data(), palette, out->Palette.size());
    }
    png_bytep trans;
    int transCount;
    png_color_16p transColor;
    if (png_get_tRNS(png, info, &trans, &transCount, &transColor)) {
        if (ct == PNG_COLOR_TYPE_PALETTE) {
            out->Trns.assign(trans, trans + transCount);
        } else if (ct == PNG_COLOR_TYPE_GRAY) {
            // libpng gives the key as 16-bit numbers. They are split high byte first to match the
            // file: grey 200 becomes {0, 200}.
            out->Trns = {static_cast<uint8_t>(transColor->gray >> 8),
                         static_cast<uint8_t>(transColor->gray)};
        } else {
            out->Trns = {static_cast<uint8_t>(transColor->red >> 8),
                         static_cast<uint8_t>(transColor->red),
                         static_cast<uint8_t>(transColor->green >> 8),
                         static_cast<uint8_t>(transColor->green),
                         static_cast<uint8_t>(transColor->blue >> 8),
                         static_cast<uint8_t>(transColor->blue)};
        }
    }
    png_fixed_point gamma;
    if (png_get_gAMA_fixed(png, info, &gamma)) {
        out->HasGamma = true;
        out->GammaFixed = static_cast<uint32_t>(gamma);
    }
    if (rgba) {
        png_set_expand(png);
        png_set_strip_16(png);
        png_set_gray_to_rgb(png);
        // The 255 fills in alpha only where the image has none after png_set_expand has turned
        // tRNS into alpha.
        png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    } else if (depth < 8) {
        // Spreads small samples to one byte each without scaling them: a 4-bit 15 stays 15.
        png_set_packing(png);
    }
    png_set_interlace_handling(png);
    // Must follow the transformations and precede png_get_rowbytes, or the row size would be that
    // of the untransformed file.
    png_read_update_info(png, info);
    const size_t rowBytes = png_get_rowbytes(png, info);
    pixels->resize(rowBytes * h);
    rows->resize(h);
    // The pointers lead into pixels, which must not be resized from here on.
    for (png_uint_32 y = 0; y < h; ++y) (*rows)[y] = pixels->data() + rowBytes * y;
    png_read_image(png, rows->data());
    png_read_end(png, info);
    // Asked after png_read_end, so that text chunks behind the image data are included.
    png_textp texts;
    int textCount = png_get_text(png, info, &texts, nullptr);
    for (int i = 0; i < textCount; ++i) {
        if (texts[i].compression != PNG_TEXT_COMPRESSION_NONE &&
            texts[i].compression != PNG_TEXT_COMPRESSION_zTXt)
            continue;
        // No libpng call is made while t exists, so no longjmp can skip its destructor.
        LibpngImage::TextChunk t;
        t.Keyword = texts[i].key;
        t.Text.assign(texts[i].text, texts[i].text_length);
        t.Compressed = texts[i].compression == PNG_TEXT_COMPRESSION_zTXt;
        out->Texts.push_back(t);
    }
    png_timep time;
    if (png_get_tIME(png, info, &time)) {
        out->HasTime = true;
        out->Year = time->year;
        out->Month = time->month;
        out->Day = time->day;
        out->Hour = time->hour;
        out->Minute = time->minute;
        out->Second = time->second;
    }
    png_uint_32 px, py;
    int unit;
    if (png_get_pHYs(png, info, &px, &py, &unit)) {
        out->HasPhys = true;
        out->PhysX = px;
        out->PhysY = py;
        out->PhysUnit = unit;
    }
    png_destroy_read_struct(&png, &info, nullptr);
    // Serves as the success flag and as the row size by which DecodeWith cuts the buffer.
    return static_cast<int>(rowBytes);
}

LibpngImage DecodeWith(const std::vector<uint8_t>& data, bool rgba) {
    LibpngImage image;
    char error[256] = {};
    std::vector<uint8_t> pixels;
    std::vector<png_bytep> rows;
    const int rowBytes = Decode(&data, rgba, &image, error, &pixels, &rows);
    if (rowBytes <= 0) {
        image.Error = error;
        return image;
    }
    image.Ok = true;
    for (uint32_t y = 0; y < image.Height; ++y)
        image.Rows.emplace_back(pixels.begin() + size_t(rowBytes) * y,
                                pixels.begin() + size_t(rowBytes) * (y + 1));
    return image;
}

}  // namespace

LibpngImage LibpngDecodeRaw(const std::vector<uint8_t>& png) {
    return DecodeWith(png, false);
}
LibpngImage LibpngDecodeRGBA(const std::vector<uint8_t>& png) {
    return DecodeWith(png, true);
}

}  // namespace clarovex::test
