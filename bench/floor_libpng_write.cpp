// Reference: libpng writing the converted rows (decoded and ruled once) as an
// 8-bit RGB PNG with a white tRNS key, Sub filter only, level 7, into memory.
#include <png.h>

#include "bench/floor_common.h"

using namespace clarovex::floorbench;

namespace {

// The io pointer is WritePng's byte counter, so each block libpng hands over is added up and
// dropped, with no buffer growth in the timing.
void CountBytes(png_structp png, png_bytep, png_size_t length) {
    *static_cast<size_t*>(png_get_io_ptr(png)) += length;
}
void NoFlush(png_structp) {}

size_t WritePng(const RgbImage& image, int level) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    size_t written = 0;
    // With no error handler given, libpng reports a failure by jumping back here. The structs are
    // freed first, then the throw turns the jump into an exception that main catches.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("libpng write failed");
    }
    png_set_write_fn(png, &written, CountBytes, NoFlush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.Width),
                 static_cast<png_uint_32>(image.Height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // The fields are 16 bits wide but hold values at the image's depth, so white is 255 here, not
    // 65535.
    png_color_16 white{};
    white.red = white.green = white.blue = 255;
    png_set_tRNS(png, info, nullptr, 0, &white);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_set_compression_level(png, level);
    png_write_info(png, info);
    // Each pointer must give Width * 3 bytes, which the unpadded rows of RgbImage do.
    for (int y = 0; y < image.Height; ++y) png_write_row(png, const_cast<png_bytep>(image.Row(y)));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return written;
}

}  // namespace

int main(int argc, char** argv) {
    Options o = ParseOptions(argc, argv, "IN.{jpg,bmp,png} [--runs N] [--stamp] [--level L]");
    try {
        // Decoding and rules stay outside the timed loop. ApplyRules changes the pixels in place,
        // so running it once gives every run the same input.
        RgbImage image = Decode(ReadFile(o.Input), o.Input);
        Rules rules;
        rules.Stamp = o.Stamp;
        ApplyRules(image, rules);
        std::vector<double> writeMs;
        size_t bytes = 0;
        for (int run = 0; run < o.Runs; ++run) {
            auto t0 = Clock::now();
            // The count covers the whole PNG, with signature, chunk headers and checksums, not
            // just the deflated data.
            bytes = WritePng(image, o.Level);
            writeMs.push_back(MsSince(t0));
        }
        std::printf(
            "floor_libpng_write width=%d height=%d runs=%d level=%d write_ms=%.2f png_bytes=%zu\n",
            image.Width, image.Height, o.Runs, o.Level, Median(writeMs), bytes);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "floor_libpng_write: %s\n", e.what());
        return 1;
    }
    return 0;
}
