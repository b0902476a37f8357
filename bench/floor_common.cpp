/*
 * Turns JPEG, BMP or PNG bytes into 8-bit RGB pixels, applies the pixel rules to them and measures
 * how small the result deflates. The three decoders return the same RgbImage, top row first with
 * three bytes a pixel, so ApplyRules, which edits it in place, and SubDeflate, which only reads
 * it, need not know the source format. Decode chooses the decoder from the path's extension. Bad
 * input is reported by throwing std::runtime_error, except in ParseOptions, which prints the usage
 * and exits.
 */
#include "bench/floor_common.h"

#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <fstream>
#include <iterator>

#include "app/core/settings.h"

namespace clarovex::floorbench {

// The size comes from seeking to the end, so the path must name a seekable file. A read that
// delivers fewer bytes than that size sets the stream's fail state and throws.
std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path);
    in.seekg(0, std::ios::end);
    std::vector<uint8_t> data(static_cast<size_t>(in.tellg()));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size()));
    if (!in) throw std::runtime_error("cannot read " + path);
    return data;
}

std::string LowerExtension(const std::string& path) {
    size_t slash = path.find_last_of('/');
    size_t dot = path.find_last_of('.');
    // A dot before the last slash belongs to a directory: "/a.b/scan" gives "", while
    // "/a.b/Scan.JPG" gives ".jpg".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string ext = path.substr(dot);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

namespace {

// Mgr must stay the first member: libjpeg hands back only a pointer to it, and JpegFail casts that
// pointer to the whole struct to reach Jump.
struct JpegError {
    jpeg_error_mgr Mgr;
    jmp_buf Jump;
};

// libjpeg requires that error_exit never returns, so this jumps back to the setjmp in DecodeJpeg.
void JpegFail(j_common_ptr info) {
    longjmp(reinterpret_cast<JpegError*>(info->err)->Jump, 1);
}

uint32_t Le32(const uint8_t* p) {
    // The top byte is widened before its shift, because a value of 128 or more shifted by 24 would
    // not fit a signed int.
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}
uint16_t Le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

}  // namespace

RgbImage DecodeJpeg(const std::vector<uint8_t>& data) {
    jpeg_decompress_struct info;
    JpegError err;
    info.err = jpeg_std_error(&err.Mgr);
    err.Mgr.error_exit = JpegFail;
    RgbImage image;
    // A libjpeg error in the calls below resumes here with a nonzero result. The decoder's memory
    // is released first, then the C error becomes an exception.
    if (setjmp(err.Jump)) {
        jpeg_destroy_decompress(&info);
        throw std::runtime_error("JPEG decoding failed");
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data.data(), static_cast<unsigned long>(data.size()));
    jpeg_read_header(&info, TRUE);
    // These settings must come after jpeg_read_header, which fills in defaults, and before
    // jpeg_start_decompress, which fixes the output size and format.
    info.out_color_space = JCS_RGB;
    info.dct_method = JDCT_ISLOW;
    jpeg_start_decompress(&info);
    image.Width = static_cast<int>(info.output_width);
    image.Height = static_cast<int>(info.output_height);
    image.Pixels.resize(static_cast<size_t>(image.Width) * image.Height * 3);
    // The library may return fewer rows than offered, so progress is taken from output_scanline,
    // not from n. With 3 rows left, n stops at 3 and no pointer goes past the image.
    while (info.output_scanline < info.output_height) {
        JSAMPROW rows[8];
        int n = 0;
        for (; n < 8 && info.output_scanline + n < info.output_height; ++n)
            rows[n] = image.Row(static_cast<int>(info.output_scanline) + n);
        jpeg_read_scanlines(&info, rows, static_cast<JDIMENSION>(n));
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return image;
}

RgbImage DecodeBmp(const std::vector<uint8_t>& data) {
    if (data.size() < 54 || data[0] != 'B' || data[1] != 'M') throw std::runtime_error("not a BMP");
    uint32_t offset = Le32(&data[10]);
    int32_t width = static_cast<int32_t>(Le32(&data[18]));
    int32_t height = static_cast<int32_t>(Le32(&data[22]));
    if (Le16(&data[28]) != 24 || Le32(&data[30]) != 0)
        throw std::runtime_error("only 24-bit BI_RGB BMPs");
    // A positive height means the file stores its bottom row first, a negative one its top row
    // first. A zero height falls through to the size check and is rejected.
    bool bottomUp = height > 0;
    if (!bottomUp) height = -height;
    if (width <= 0 || height <= 0 || width > 65535 || height > 65535)
        throw std::runtime_error("bad BMP size");
    // BMP rows are padded to a multiple of 4 bytes: a width of 5 needs 15, and (15 + 3) & ~3 gives
    // 16.
    size_t stride = (static_cast<size_t>(width) * 3 + 3) & ~size_t{3};
    if (offset + stride * static_cast<size_t>(height) > data.size())
        throw std::runtime_error("short BMP");
    RgbImage image;
    image.Width = width;
    image.Height = height;
    image.Pixels.resize(static_cast<size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        const uint8_t* src =
            data.data() + offset + stride * static_cast<size_t>(bottomUp ? height - 1 - y : y);
        uint8_t* dst = image.Row(y);
        for (int x = 0; x < width; ++x, src += 3, dst += 3) {
            // BMP stores blue, green, red, so the outer two bytes change places.
            dst[0] = src[2];
            dst[1] = src[1];
            dst[2] = src[0];
        }
    }
    return image;
}

RgbImage DecodePng(const std::vector<uint8_t>& data) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, data.data(), data.size()))
        throw std::runtime_error(std::string("libpng: ") + png.message);
    // The format must be set before PNG_IMAGE_SIZE, which depends on it. libpng then converts
    // palette, grey or 16-bit files to 8-bit RGB itself.
    png.format = PNG_FORMAT_RGB;
    RgbImage image;
    image.Width = static_cast<int>(png.width);
    image.Height = static_cast<int>(png.height);
    image.Pixels.resize(PNG_IMAGE_SIZE(png));
    // Row stride 0 means tightly packed rows. With no background given, transparent pixels are
    // blended onto the buffer's contents, which resize has zeroed, so they come out over black.
    if (!png_image_finish_read(&png, nullptr, image.Pixels.data(), 0, nullptr)) {
        png_image_free(&png);
        throw std::runtime_error(std::string("libpng: ") + png.message);
    }
    return image;
}

RgbImage Decode(const std::vector<uint8_t>& data, const std::string& path) {
    std::string ext = LowerExtension(path);
    if (ext == ".jpg" || ext == ".jpeg") return DecodeJpeg(data);
    if (ext == ".bmp") return DecodeBmp(data);
    if (ext == ".png") return DecodePng(data);
    throw std::runtime_error("unknown extension of " + path);
}

namespace {

// Hue in degrees and value in percent, as the conversion defines them
// (double arithmetic is close enough for a floor).
inline void HueValue(int r, int g, int b, double& hue, double& value) {
    // Worked case: 200, 100, 150 has maximum 200 and spread 100, so h is -0.5, hue -30 wraps to
    // 330, and value is about 78.4. Greys and black get h = -1, which becomes hue 300, so a hue
    // range that includes 300 matches them too.
    int mx = std::max(r, std::max(g, b));
    int mn = std::min(r, std::min(g, b));
    int d = mx - mn;
    double h;
    if (mx == 0 || d == 0)
        h = -1;
    else if (r == mx)
        h = static_cast<double>(g - b) / d;
    else if (g == mx)
        h = static_cast<double>(b - r) / d + 2;
    else
        h = static_cast<double>(r - g) / d + 4;
    hue = 60 * h;
    if (hue < 0) hue += 360;
    value = mx * 100.0 / 255;
}

}  // namespace

Rules::Rules() {
    const PixelRules& defaults = DefaultOptions().Rules;
    RGBLevel = defaults.RGBLevel;
    Stamp = defaults.Stamp;
    HueLo = defaults.HueLo;
    HueHi = defaults.HueHi;
    Brightness = defaults.Brightness;
    // The lowest byte of StampColor is red: 0x102030 gives 0x30, 0x20, 0x10.
    for (int c = 0; c < 3; ++c)
        StampRGB[c] = static_cast<uint8_t>((defaults.StampColor >> (8 * c)) & 0xFF);
}

void ApplyRules(RgbImage& image, const Rules& rules) {
    // Settings and sizes in locals: stores through uint8_t* may alias anything.
    const Rules k = rules;
    const size_t count = static_cast<size_t>(image.Width) * image.Height;
    uint8_t* p = image.Pixels.data();
    if (!k.Stamp) {
        // Paper comes in long runs, so the branches predict well.
        for (size_t i = 0; i < count; ++i, p += 3) {
            int r = p[0], g = p[1], b = p[2];
            // The comparison is strict and needs all three channels: at a level of 200, 201, 201,
            // 201 turns white but 201, 201, 200 does not, unless another rule applies.
            if ((r > k.RGBLevel && g > k.RGBLevel && b > k.RGBLevel) ||
                (k.GreyToWhite && r == g && r == b))
                p[0] = p[1] = p[2] = 255;
        }
        return;
    }
    for (size_t i = 0; i < count; ++i, p += 3) {
        int r = p[0], g = p[1], b = p[2];
        if ((k.GreyToWhite && r == g && r == b) ||
            (r > k.RGBLevel && g > k.RGBLevel && b > k.RGBLevel))
            p[0] = p[1] = p[2] = 255;
        // Hue and value come from the colour read before any whitening, so a pixel just made white
        // can still take the stamp colour. The stamp test must stay last for it to win.
        double hue, value;
        HueValue(r, g, b, hue, value);
        if (k.HueLo <= hue && hue <= k.HueHi && value < k.Brightness) {
            p[0] = k.StampRGB[0];
            p[1] = k.StampRGB[1];
            p[2] = k.StampRGB[2];
        }
    }
}

size_t SubDeflate(const RgbImage& image, int level) {
    z_stream z{};
    if (deflateInit(&z, level) != Z_OK) throw std::runtime_error("deflateInit");
    const size_t rowBytes = static_cast<size_t>(image.Width) * 3;
    std::vector<uint8_t> filtered(rowBytes + 1);
    std::vector<uint8_t> out(64 * 1024);
    size_t total = 0;
    // Without a flush, spare room in the output means deflate has consumed all its input, so the
    // loop may stop. This matters because the next row overwrites the same buffer. When finishing,
    // only Z_STREAM_END shows that everything is out. The output is counted and then overwritten.
    auto pump = [&](int flush) {
        for (;;) {
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            int rc = deflate(&z, flush);
            if (rc == Z_STREAM_ERROR) throw std::runtime_error("deflate");
            total += out.size() - z.avail_out;
            if (flush == Z_FINISH ? rc == Z_STREAM_END : z.avail_out != 0) break;
        }
    };
    for (int y = 0; y < image.Height; ++y) {
        const uint8_t* row = image.Row(y);
        filtered[0] = 1;  // Sub
        // The first pixel has no left neighbour and is stored as it is. Later bytes hold the
        // difference from the same channel one pixel back, modulo 256: 10 after 250 gives 16.
        std::memcpy(&filtered[1], row, std::min<size_t>(3, rowBytes));
        for (size_t i = 3; i < rowBytes; ++i)
            filtered[1 + i] = static_cast<uint8_t>(row[i] - row[i - 3]);
        z.next_in = filtered.data();
        z.avail_in = static_cast<uInt>(filtered.size());
        pump(Z_NO_FLUSH);
    }
    pump(Z_FINISH);
    deflateEnd(&z);
    return total;
}

Options ParseOptions(int argc, char** argv, const char* usage) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // An option given last without its value fails this test and ends in the usage branch, as
        // does a second input path. A count of 0 or a non-number becomes 1 run.
        if (a == "--runs" && i + 1 < argc)
            o.Runs = std::max(1, std::atoi(argv[++i]));
        else if (a == "--level" && i + 1 < argc)
            o.Level = std::atoi(argv[++i]);
        else if (a == "--stamp")
            o.Stamp = true;
        else if (a == "--split")
            o.Split = true;
        else if (!a.empty() && a[0] != '-' && o.Input.empty())
            o.Input = a;
        else {
            std::fprintf(stderr, "usage: %s %s\n", argv[0], usage);
            std::exit(2);
        }
    }
    if (o.Input.empty()) {
        std::fprintf(stderr, "usage: %s %s\n", argv[0], usage);
        std::exit(2);
    }
    return o;
}

}  // namespace clarovex::floorbench
