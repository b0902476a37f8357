/*
 * Builds a synthetic scan for a given size and turns it into bitmaps, encoded byte vectors and
 * temporary files. MakeScan first draws the stamp and the signature as ink coverage, then computes
 * each pixel as noisy paper darkened by that coverage. Scan keeps the result per size, and
 * ConvertedBitmap works on a copy of it. A single random generator serves the stamp's glyphs and
 * then the noise, so adding, dropping or reordering a draw changes every pixel computed after it.
 */
#include "bench/bench_inputs.h"

#include <jpeglib.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>

namespace clarovex::bench {

namespace {

constexpr float PaperRgb[3] = {242, 239, 231};
constexpr float StampInk[3] = {38, 72, 168};
constexpr float SignatureInk[3] = {22, 24, 48};
constexpr double Pi = 3.14159265358979323846;

// xorshift32: fixed seed, same pixels on every run.
struct TRandom {
    // The state must not be zero: the shifts and XORs would then give zero for ever.
    uint32_t State = 2463534242u;
    uint32_t Next() {
        State ^= State << 13;
        State ^= State >> 17;
        State ^= State << 5;
        return State;
    }
};

// Ink coverage (0..1) of the page; the stamp and the signature are drawn into it.
struct TCoverage {
    int Width, Height;
    std::vector<float> Stamp, Signature;
    // Both planes start at zero, which means bare paper.
    TCoverage(int w, int h) : Width(w), Height(h), Stamp(size_t(w) * h), Signature(size_t(w) * h) {}
};

float Smooth(float distanceOutside) {
    return std::clamp(0.5f - distanceOutside, 0.0f, 1.0f);
}

// A disc of the radius at (cx, cy), antialiased by one pixel, max-combined.
void Dot(std::vector<float>& cov, int w, int h, double cx, double cy, double radius,
         float strength) {
    // The box is clipped to the page, so a disc partly outside is cut, and one wholly outside
    // leaves the loops nothing to do. The extra pixel leaves room for the soft edge.
    int x0 = std::max(0, int(cx - radius - 1)), x1 = std::min(w - 1, int(cx + radius + 1));
    int y0 = std::max(0, int(cy - radius - 1)), y1 = std::min(h - 1, int(cy + radius + 1));
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            float d = float(std::hypot(x - cx, y - cy) - radius);
            float c = Smooth(d) * strength;
            float& v = cov[size_t(y) * w + x];
            // Taking the maximum keeps overlapping dots at the given strength, so a stroke made of
            // many dots does not get darker where they overlap.
            v = std::max(v, c);
        }
}

// Draws a line as overlapping dots half a radius apart, but no closer than half a pixel. A length
// of 10 with radius 1 gives 20 steps and 21 dots; a zero length still gives one step, which avoids
// dividing by zero.
void Stroke(std::vector<float>& cov, int w, int h, double ax, double ay, double bx, double by,
            double radius, float strength) {
    double len = std::hypot(bx - ax, by - ay);
    int steps = std::max(1, int(len / std::max(0.5, radius * 0.5)));
    for (int i = 0; i <= steps; ++i) {
        double t = double(i) / steps;
        Dot(cov, w, h, ax + (bx - ax) * t, ay + (by - ay) * t, radius, strength);
    }
}

void DrawStamp(TCoverage& c, TRandom& rnd, double cx, double cy, double radius) {
    const int w = c.Width, h = c.Height;
    int x0 = std::max(0, int(cx - radius - 2)), x1 = std::min(w - 1, int(cx + radius + 2));
    int y0 = std::max(0, int(cy - radius - 2)), y1 = std::min(h - 1, int(cy + radius + 2));
    // Three rings.
    const double rings[3][2] = {{radius * 0.972, radius * 0.028},
                                {radius * 0.90, radius * 0.009},
                                {radius * 0.56, radius * 0.011}};
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            // Each ring is a middle radius and half a width, so |r - middle| - half is the
            // distance outside its band. For radius 248 the first ring is about 241.1 with 6.9 on
            // either side, which puts its outer edge at 248.
            double r = std::hypot(x - cx, y - cy);
            float v = 0;
            for (const auto& ring : rings)
                v = std::max(v, Smooth(float(std::fabs(r - ring[0]) - ring[1])));
            // Patchy pad and a lighter side where the stamp tilted.
            float patch = 0.78f + 0.22f * float(std::sin(x * 0.031) * std::cos(y * 0.027));
            // Strength falls from 1 at the left of the box to 0.75 at the right; the lower bound
            // of 1 guards against a box one pixel wide.
            float tilt = 1.0f - 0.25f * float((x - x0) / std::max(1.0, double(x1 - x0)));
            c.Stamp[size_t(y) * w + x] = std::max(c.Stamp[size_t(y) * w + x], v * patch * tilt);
        }
    // Text-like glyphs around the band: 2-4 strokes on a 3 x 5 grid each.
    const double band = radius * 0.73, glyph = radius * 0.17, pen = std::max(0.7, radius * 0.011);
    // (ux, uy) runs along the glyph's baseline and (vx, vy) down its height, so an angle turns the
    // whole grid. Each stroke joins two random grid points, which may coincide and then leave a
    // dot.
    auto glyphAt = [&](double gx, double gy, double size, double angle) {
        double ux = std::cos(angle), uy = std::sin(angle), vx = -uy, vy = ux;
        int strokes = 2 + int(rnd.Next() % 3);
        for (int s = 0; s < strokes; ++s) {
            double p[2][2];
            for (auto& q : p) {
                // For size 10 this gives -3, 0 or 3 across, and the next line gives -5, -2.5, 0,
                // 2.5 or 5 down.
                double lx = (int(rnd.Next() % 3) / 2.0 - 0.5) * size * 0.6;
                double ly = (int(rnd.Next() % 5) / 4.0 - 0.5) * size;
                q[0] = gx + lx * ux + ly * vx;
                q[1] = gy + lx * uy + ly * vy;
            }
            Stroke(c.Stamp, w, h, p[0][0], p[0][1], p[1][0], p[1][1], pen, 0.85f);
        }
    };
    // Starts at the top of the circle, since y grows downwards, and goes round clockwise. Adding a
    // quarter turn to the position's angle keeps the glyphs' tops pointing outwards: the first one
    // has angle 0 and stands upright.
    for (int i = 0; i < 34; ++i) {
        double t = -Pi / 2 + 2 * Pi * i / 34;
        glyphAt(cx + band * std::cos(t), cy + band * std::sin(t), glyph, t + Pi / 2);
    }
    // Three rows of 5, 7 and 5 glyphs, each centred on cx: with n = 7 the offsets run from -3 to 3
    // glyph steps.
    for (int row = -1; row <= 1; ++row) {
        int n = row == 0 ? 7 : 5;
        for (int k = 0; k < n; ++k)
            glyphAt(cx + (k - (n - 1) / 2.0) * glyph * 0.8, cy + row * glyph * 1.5, glyph * 0.9, 0);
    }
}

// Uses no random numbers, so changes to the signature leave the noise pattern as it is.
void DrawSignature(TCoverage& c, double left, double top, double length, double height) {
    const int loops = 9, n = 1400;
    for (int i = 0; i < n; ++i) {
        double t = double(i) / (n - 1);
        double size = 0.6 + 0.8 * (0.5 + 0.5 * std::sin(t * 11.0));
        double loopR = 0.09 * height * size;
        // The sine makes the loops uneven, but its slope stays below 1 (0.025 * 8 * Pi is about
        // 0.63), so the phase always moves forward and the pen never turns back along a loop.
        double phase = 2 * Pi * loops * (t + 0.025 * std::sin(2 * Pi * t * 4.0));
        double x = left + 0.06 * length + 0.78 * length * t + loopR * 1.3 * std::sin(phase);
        double y = top + 0.55 * height + 0.12 * height * std::sin(2 * Pi * t * 1.3) -
                   loopR * 2.2 * std::cos(phase);
        // A narrow bump around t = 0.08 lifts the line by up to 0.22 of the height, as a tall
        // first letter would.
        y -= 0.22 * height * std::exp(-std::pow((t - 0.08) / 0.05, 2));
        // The pen thins along the way: for height 330 its radius goes from 3.96 to 1.98. The floor
        // of 0.7 keeps it visible on small pages.
        double pen = std::max(0.7, 0.010 * height * (1.2 - 0.6 * t));
        Dot(c.Signature, c.Width, c.Height, x, y, pen, 0.95f);
    }
    for (int i = 0; i < 300; ++i) {
        double u = i / 299.0;
        double x = left + 0.15 * length + 0.8 * length * u;
        double y = top + 0.86 * height - 0.08 * height * std::sin(Pi * u) + 0.02 * height * u;
        Dot(c.Signature, c.Width, c.Height, x, y, std::max(0.6, 0.006 * height * (1.2 - u)), 0.95f);
    }
}

TRgbImage MakeScan(int width, int height) {
    TRgbImage image;
    image.Width = width;
    image.Height = height;
    image.Pixels.resize(size_t(width) * height * 3);
    // The tighter side decides, so the drawing keeps its proportions: the 1200 x 900 crop gives
    // about 0.257 from its height and a stamp radius of about 64.
    const double scale = std::min(double(width) / A4Width, double(height) / A4Height);
    TCoverage cov(width, height);
    TRandom rnd;
    const double radius = std::max(12.0, 248.0 * scale);
    const double scx = width * 0.36, scy = height * 0.80;
    DrawStamp(cov, rnd, scx, scy, radius);
    DrawSignature(cov, scx + radius * 0.15, scy - 330 * scale * 0.62, std::max(40.0, 880 * scale),
                  std::max(16.0, 330 * scale));

    // Ink as a factor on the paper colour: full stamp coverage multiplies red by 38 / 242 and so
    // turns paper of 242 into 38. Where both inks lie, the factors multiply and the overlap gets
    // darker.
    float stampTint[3], signatureTint[3];
    for (int k = 0; k < 3; ++k) {
        stampTint[k] = StampInk[k] / PaperRgb[k];
        signatureTint[k] = SignatureInk[k] / PaperRgb[k];
    }
    for (int y = 0; y < height; ++y) {
        uint8_t* p = image.Pixels.data() + size_t(y) * width * 3;
        // Brightness drifts from -2 in the top row to +2 in the bottom one; the bound of 1 covers
        // an image one row high.
        const float ramp =
            -2.0f + 4.0f * static_cast<float>(y) / static_cast<float>(std::max(1, height - 1));
        for (int x = 0; x < width; ++x, p += 3) {
            // Sensor noise, mostly in brightness (a sum of four bytes is near Gaussian).
            uint32_t a = rnd.Next(), b = rnd.Next();
            // Four bytes average 510 in sum with a standard deviation of about 147.8, so this is
            // noise centred on zero with a deviation of 1.2, shared by the three channels.
            float luma =
                (float((a & 255) + (a >> 8 & 255) + (a >> 16 & 255) + (a >> 24)) - 510.0f) *
                (1.2f / 147.8f);
            float shade = 1.5f * float(std::sin(x * 0.004 + 1.0) * std::sin(y * 0.003 + 2.0));
            float s = cov.Stamp[size_t(y) * width + x], g = cov.Signature[size_t(y) * width + x];
            for (int k = 0; k < 3; ++k) {
                // Each channel takes its own byte of b; a single byte has a mean of 127.5 and a
                // deviation of about 73.9, scaled here to 0.8.
                float chroma = (float(b >> (8 * k) & 255) - 127.5f) * (0.8f / 73.9f);
                float v = PaperRgb[k] + luma + shade + ramp + chroma;
                v *= 1.0f - s * (1.0f - stampTint[k]);
                v *= 1.0f - g * (1.0f - signatureTint[k]);
                p[k] = uint8_t(std::lround(std::clamp(v, 0.0f, 255.0f)));
            }
        }
    }
    return image;
}

// Mgr has to stay the first member: libjpeg hands back a pointer to it, which JpegFail casts to
// the whole struct to reach Jump.
struct TJpegError {
    jpeg_error_mgr Mgr;
    jmp_buf Jump;
};
// libjpeg requires error_exit not to return, so control jumps back to the setjmp in EncodeJpeg,
// which cleans up and throws.
void JpegFail(j_common_ptr info) {
    longjmp(reinterpret_cast<TJpegError*>(info->err)->Jump, 1);
}

void AppendBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}
// The vector has nothing to flush. A null pointer instead would make libpng use its default, which
// treats the output pointer as a FILE.
void NoFlush(png_structp) {}

}  // namespace

// Map nodes do not move when others are added, so the returned reference stays valid while further
// sizes are made.
const TRgbImage& Scan(int width, int height) {
    static std::map<std::pair<int, int>, TRgbImage> cache;
    auto key = std::make_pair(width, height);
    auto it = cache.find(key);
    if (it == cache.end()) it = cache.emplace(key, MakeScan(width, height)).first;
    return it->second;
}

std::unique_ptr<TBitmap> ToBitmap(const TRgbImage& image) {
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->Allocate(image.Width, image.Height, pf24bit);
    for (int y = 0; y < image.Height; ++y) {
        const uint8_t* src = image.Row(y);
        uint8_t* dst = bitmap->ScanLine(y);
        for (int x = 0; x < image.Width; ++x, src += 3, dst += 3) {
            // The image holds R, G, B and the 24-bit bitmap B, G, R. Rows are fetched through
            // ScanLine, so the bitmap's own row layout does not matter here.
            dst[0] = src[2];
            dst[1] = src[1];
            dst[2] = src[0];
        }
    }
    return bitmap;
}

std::unique_ptr<TBitmap> ConvertedBitmap(int width, int height) {
    // A copy, so that the cached scan keeps its colours for the other benchmarks.
    TRgbImage image = Scan(width, height);
    uint8_t* p = image.Pixels.data();
    for (size_t i = 0; i < size_t(width) * height; ++i, p += 3) {
        int r = p[0], g = p[1], b = p[2];
        // White for an exact grey of any brightness, or when all three channels exceed 200: (90,
        // 90, 90) and (242, 239, 231) change, (200, 210, 220) does not.
        if ((r == g && r == b) || (r > 200 && g > 200 && b > 200)) p[0] = p[1] = p[2] = 255;
    }
    return ToBitmap(image);
}

std::vector<uint8_t> EncodeJpeg(const TRgbImage& image, int quality) {
    jpeg_compress_struct info;
    TJpegError err;
    // The error manager must be in place before jpeg_create_compress, which can already report
    // errors.
    info.err = jpeg_std_error(&err.Mgr);
    err.Mgr.error_exit = JpegFail;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    if (setjmp(err.Jump)) {
        jpeg_destroy_compress(&info);
        std::free(buffer);
        throw std::runtime_error("JPEG encoding failed");
    }
    jpeg_create_compress(&info);
    // With a null buffer libjpeg allocates the memory itself, hence std::free. Pointer and size
    // are final once jpeg_finish_compress has run.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(image.Width);
    info.image_height = JDIMENSION(image.Height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // Needs in_color_space set beforehand, and resets the quality tables, so jpeg_set_quality has
    // to follow it.
    jpeg_set_defaults(&info);  // 4:2:0
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(image.Row(int(info.next_scanline)));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::vector<uint8_t> bytes(buffer, buffer + size);
    std::free(buffer);
    return bytes;
}

std::vector<uint8_t> EncodeBmp(const TRgbImage& image) {
    // BMP rows are padded to a multiple of four bytes: width 5 needs 15 and takes 16.
    const uint32_t stride = (uint32_t(image.Width) * 3 + 3) & ~3u;
    const uint32_t dataSize = stride * uint32_t(image.Height);
    // 14 bytes of file header plus 40 of info header. The vector starts as zeros, which serves for
    // the fields not set below (no compression, no palette) and for the row padding.
    std::vector<uint8_t> out(54 + size_t(dataSize));
    // Writes the low byte first, as BMP demands, whatever the byte order of the machine.
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) out[at + i] = uint8_t(v >> (8 * i));
    };
    out[0] = 'B';
    out[1] = 'M';
    put32(2, uint32_t(out.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, uint32_t(image.Width));
    put32(22, uint32_t(image.Height));
    out[26] = 1;
    out[28] = 24;
    put32(34, dataSize);
    put32(38, 11811);  // 300 dpi
    put32(42, 11811);
    for (int y = 0; y < image.Height; ++y) {
        // A positive height in the header means the rows are stored bottom-up, so the last image
        // row goes first.
        const uint8_t* src = image.Row(image.Height - 1 - y);
        uint8_t* dst = out.data() + 54 + size_t(y) * stride;
        for (int x = 0; x < image.Width; ++x, src += 3, dst += 3) {
            dst[0] = src[2];
            dst[1] = src[1];
            dst[2] = src[0];
        }
    }
    return out;
}

std::vector<uint8_t> EncodePng(const TRgbImage& image, TPngKind kind) {
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // Without handlers of our own, libpng reports an error by jumping back here, where the
    // exception takes over.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("PNG encoding failed");
    }
    png_set_write_fn(png, &out, AppendBytes, NoFlush);
    const auto w = png_uint_32(image.Width), h = png_uint_32(image.Height);
    int colorType = kind == TPngKind::RGBA      ? PNG_COLOR_TYPE_RGB_ALPHA
                    : kind == TPngKind::Palette ? PNG_COLOR_TYPE_PALETTE
                                                : PNG_COLOR_TYPE_RGB;
    png_set_IHDR(png, info, w, h, 8, colorType,
                 kind == TPngKind::Adam7 ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> palette(216);
    // The 6 x 6 x 6 colour cube in steps of 51, with index 36 * r + 6 * g + b. The table has to be
    // set before png_write_info, which writes it out.
    if (kind == TPngKind::Palette) {
        for (int i = 0; i < 216; ++i)
            palette[i] = {png_byte(51 * (i / 36)), png_byte(51 * (i / 6 % 6)),
                          png_byte(51 * (i % 6))};
        png_set_PLTE(png, info, palette.data(), 216);
    }
    png_write_info(png, info);
    const int channels = kind == TPngKind::RGBA ? 4 : kind == TPngKind::Palette ? 1 : 3;
    std::vector<uint8_t> rows(size_t(image.Width) * image.Height * channels);
    for (int y = 0; y < image.Height; ++y) {
        const uint8_t* src = image.Row(y);
        uint8_t* dst = rows.data() + size_t(y) * image.Width * channels;
        for (int x = 0; x < image.Width; ++x, src += 3) {
            // Adding 3 lets values just under a cube level reach it: 252 gives level 5, 251 gives
            // 4. Paper of (242, 239, 231) becomes 4, 4, 4, index 172.
            if (kind == TPngKind::Palette) {
                *dst++ =
                    uint8_t(36 * ((src[0] + 3) / 51) + 6 * ((src[1] + 3) / 51) + (src[2] + 3) / 51);
            } else {
                *dst++ = src[0];
                *dst++ = src[1];
                *dst++ = src[2];
                // Light paper transparent, ink opaque.
                if (kind == TPngKind::RGBA)
                    *dst++ = std::min({src[0], src[1], src[2]}) > 200 ? 0 : 255;
            }
        }
    }
    // png_write_image takes the whole picture as row pointers and makes the Adam7 passes itself,
    // so all rows stay in memory until it returns.
    std::vector<png_bytep> pointers(size_t(image.Height));
    for (int y = 0; y < image.Height; ++y)
        pointers[size_t(y)] = rows.data() + size_t(y) * image.Width * channels;
    png_write_image(png, pointers.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

std::string TempFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    // Made at the first call and shared by later ones, so a name used again overwrites the earlier
    // file. If creation throws, the next call tries again.
    static const std::filesystem::path folder = [] {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "clarovex-bench-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so it needs a writable string.
        const char* made = mkdtemp(pattern.data());
        if (made == nullptr) throw std::runtime_error("cannot make a temporary folder");
        std::filesystem::path path(made);
        static struct TRemover {
            std::filesystem::path Path;
            // Runs at normal process exit; the error code form keeps a failed removal from
            // throwing out of a destructor.
            ~TRemover() {
                std::error_code ignored;
                std::filesystem::remove_all(Path, ignored);
            }
        } remover{path};
        return path;
    }();
    std::filesystem::path file = folder / name;
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + file.string());
    return file.string();
}

}  // namespace clarovex::bench
