#include "platform/jpeg.h"

#include <gtest/gtest.h>
#include <jpeglib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/exceptions.h"
#include "platform/stream.h"

namespace clarovex {
namespace {

// ---- making JPEG files with libjpeg's own compressor ----

struct EncodeOptions {
    J_COLOR_SPACE input = JCS_RGB;       // JCS_RGB, JCS_GRAYSCALE or JCS_CMYK
    J_COLOR_SPACE stored = JCS_UNKNOWN;  // colour space in the file (default for input)
    bool progressive = false;
    bool adobeMarker = true;  // only for CMYK input
    int quality = 95;
    std::vector<jpeg_scan_info> scans;  // custom scan script when not empty
};

int Components(J_COLOR_SPACE space) {
    return space == JCS_GRAYSCALE ? 1 : space == JCS_CMYK ? 4 : 3;
}

// `pixels` are top-down rows of the input colour space.
std::vector<uint8_t> Encode(int width, int height, const std::vector<uint8_t>& pixels,
                            const EncodeOptions& options) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = Components(options.input);
    cinfo.in_color_space = options.input;
    jpeg_set_defaults(&cinfo);
    if (options.stored != JCS_UNKNOWN) jpeg_set_colorspace(&cinfo, options.stored);
    if (options.input == JCS_CMYK) cinfo.write_Adobe_marker = options.adobeMarker;
    jpeg_set_quality(&cinfo, options.quality, TRUE);
    if (options.progressive) jpeg_simple_progression(&cinfo);
    if (!options.scans.empty()) {
        cinfo.scan_info = options.scans.data();
        cinfo.num_scans = static_cast<int>(options.scans.size());
    }
    jpeg_start_compress(&cinfo, TRUE);
    const size_t rowBytes = static_cast<size_t>(width) * cinfo.input_components;
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<uint8_t*>(pixels.data()) + rowBytes * cinfo.next_scanline;
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::vector<uint8_t> bytes(buffer, buffer + size);
    std::free(buffer);
    return bytes;
}

constexpr int Width = 48, Height = 32;

// A smooth picture with four distinctly coloured quarters, top-down RGB.
std::vector<uint8_t> ColourPicture() {
    std::vector<uint8_t> rgb;
    for (int y = 0; y < Height; ++y) {
        for (int x = 0; x < Width; ++x) {
            const bool right = x >= Width / 2, bottom = y >= Height / 2;
            const uint8_t shade = static_cast<uint8_t>(40 + x + y);
            if (!right && !bottom) rgb.insert(rgb.end(), {220, shade, 30});
            if (right && !bottom) rgb.insert(rgb.end(), {30, 200, shade});
            if (!right && bottom) rgb.insert(rgb.end(), {shade, 40, 210});
            if (right && bottom) rgb.insert(rgb.end(), {200, 200, 200});
        }
    }
    return rgb;
}

std::unique_ptr<TJPEGImage> LoadJpeg(const std::vector<uint8_t>& bytes) {
    auto jpeg = std::make_unique<TJPEGImage>();
    TBytesStream stream(bytes.data(), bytes.size());
    jpeg->LoadFromStream(stream);
    return jpeg;
}

// Mean channel difference between the decoded bitmap and top-down RGB rows.
// (The largest one says little: chroma subsampling blurs the colour edges.)
double MeanDifference(const TBitmap& bitmap, const std::vector<uint8_t>& rgb) {
    double sum = 0;
    std::vector<uint8_t> bgr(3 * static_cast<size_t>(bitmap.Width()));
    for (int y = 0; y < bitmap.Height(); ++y) {
        bitmap.ReadRowBGR(y, 0, bitmap.Width(), bgr.data());
        for (int x = 0; x < bitmap.Width(); ++x) {
            const uint8_t* want = rgb.data() + 3 * (static_cast<size_t>(y) * bitmap.Width() + x);
            for (int c = 0; c < 3; ++c) sum += std::abs(bgr[3 * x + 2 - c] - want[c]);
        }
    }
    return sum / (3.0 * bitmap.Width() * bitmap.Height());
}

// ---- decoding ----

TEST(TJPEGImage, DecodesColourAndProgressiveFilesTo24Bits) {
    const std::vector<uint8_t> rgb = ColourPicture();
    for (bool progressive : {false, true}) {
        SCOPED_TRACE(progressive ? "progressive" : "baseline");
        EncodeOptions options;
        options.progressive = progressive;
        const auto jpeg = LoadJpeg(Encode(Width, Height, rgb, options));
        EXPECT_FALSE(jpeg->Empty());
        EXPECT_EQ(jpeg->Width(), Width);
        EXPECT_EQ(jpeg->Height(), Height);
        EXPECT_FALSE(jpeg->Grayscale());

        TBitmap& bitmap = jpeg->Bitmap();
        ASSERT_EQ(bitmap.PixelFormat(), pf24bit);
        ASSERT_EQ(bitmap.Width(), Width);
        ASSERT_EQ(bitmap.Height(), Height);
        EXPECT_LE(MeanDifference(bitmap, rgb), 3.0);
        // Away from the edges of the quarters the colours are close.
        EXPECT_NEAR(GetRValue(bitmap.PixelColor(4, 4)), 220, 4);
        EXPECT_NEAR(GetBValue(bitmap.PixelColor(4, 4)), 30, 4);
        EXPECT_NEAR(GetGValue(bitmap.PixelColor(40, 4)), 200, 4);
        EXPECT_NEAR(GetBValue(bitmap.PixelColor(4, 28)), 210, 4);
    }
}

TEST(TJPEGImage, DecodesGreyFilesTo8BitGrey) {
    std::vector<uint8_t> grey;
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x) grey.push_back(static_cast<uint8_t>(x * 5 + y));
    for (bool progressive : {false, true}) {
        SCOPED_TRACE(progressive ? "progressive" : "baseline");
        EncodeOptions options;
        options.input = JCS_GRAYSCALE;
        options.progressive = progressive;
        const auto jpeg = LoadJpeg(Encode(Width, Height, grey, options));
        EXPECT_TRUE(jpeg->Grayscale());
        TBitmap& bitmap = jpeg->Bitmap();
        ASSERT_EQ(bitmap.PixelFormat(), pf8bit);
        ASSERT_EQ(bitmap.ColorTable().size(), 256u);
        for (int i = 0; i < 256; ++i) {
            const TRGBQuad q = bitmap.ColorTable()[i];
            ASSERT_TRUE(q.rgbRed == i && q.rgbGreen == i && q.rgbBlue == i) << i;
        }
        int worst = 0;
        for (int y = 0; y < Height; ++y)
            for (int x = 0; x < Width; ++x)
                worst = std::max(worst, std::abs(bitmap.ScanLine(y)[x] - grey[y * Width + x]));
        EXPECT_LE(worst, 6);
    }
}

TEST(TJPEGImage, ConvertsCmykAndYcckToRgb) {
    // Ink amounts per quarter (C, M, Y, K) and the colour they print.
    struct Ink {
        uint8_t c, m, y, k;
        uint8_t r, g, b;
    };
    const Ink inks[4] = {{0, 0, 0, 0, 255, 255, 255},
                         {0, 255, 255, 0, 255, 0, 0},
                         {255, 0, 255, 0, 0, 255, 0},
                         {0, 0, 0, 128, 127, 127, 127}};
    struct Case {
        const char* name;
        J_COLOR_SPACE stored;
        bool adobe;
    };
    const Case cases[] = {{"Adobe CMYK", JCS_CMYK, true},
                          {"Adobe YCCK", JCS_YCCK, true},
                          {"plain CMYK", JCS_CMYK, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> cmyk, rgb;
        for (int y = 0; y < Height; ++y) {
            for (int x = 0; x < Width; ++x) {
                const Ink& ink = inks[(y >= Height / 2) * 2 + (x >= Width / 2)];
                // Adobe files store the inks inverted.
                const uint8_t values[4] = {ink.c, ink.m, ink.y, ink.k};
                for (uint8_t v : values) cmyk.push_back(c.adobe ? 255 - v : v);
                rgb.insert(rgb.end(), {ink.r, ink.g, ink.b});
            }
        }
        EncodeOptions options;
        options.input = JCS_CMYK;
        options.stored = c.stored;
        options.adobeMarker = c.adobe;
        const auto jpeg = LoadJpeg(Encode(Width, Height, cmyk, options));
        EXPECT_FALSE(jpeg->Grayscale());
        TBitmap& bitmap = jpeg->Bitmap();
        ASSERT_EQ(bitmap.PixelFormat(), pf24bit);
        for (const auto& [x, y] :
             {std::pair{6, 6}, std::pair{40, 6}, std::pair{6, 26}, std::pair{40, 26}}) {
            const TColor color = bitmap.PixelColor(x, y);
            const uint8_t* want = rgb.data() + 3 * (static_cast<size_t>(y) * Width + x);
            EXPECT_NEAR(GetRValue(color), want[0], 6) << x << "," << y;
            EXPECT_NEAR(GetGValue(color), want[1], 6) << x << "," << y;
            EXPECT_NEAR(GetBValue(color), want[2], 6) << x << "," << y;
        }
    }
}

TEST(TJPEGImage, AssignsAndDrawsTheDecodedImage) {
    const std::vector<uint8_t> rgb = ColourPicture();
    const std::vector<uint8_t> bytes = Encode(Width, Height, rgb, EncodeOptions{});
    auto jpeg = LoadJpeg(bytes);

    TBitmap assigned;
    assigned.Assign(jpeg.get());
    ASSERT_EQ(assigned.Width(), Width);
    ASSERT_EQ(assigned.Height(), Height);
    EXPECT_EQ(assigned.PixelFormat(), pf24bit);
    EXPECT_LE(MeanDifference(assigned, rgb), 3.0);

    TBitmap canvas;
    canvas.Allocate(Width, Height, pf24bit);
    jpeg->Draw(canvas.Canvas(), Rect(0, 0, Width, Height));
    EXPECT_LE(MeanDifference(canvas, rgb), 3.0);

    TJPEGImage copy;
    copy.Assign(jpeg.get());
    EXPECT_EQ(copy.Width(), Width);
    TMemoryStream saved;
    copy.SaveToStream(saved);
    EXPECT_EQ(saved.Bytes(), bytes);  // the compressed bytes as loaded
}

size_t ScanStart(const std::vector<uint8_t>& bytes) {
    for (size_t i = 0; i + 1 < bytes.size(); ++i)
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xDA) return i;
    return bytes.size();
}

// ---- errors ----

// Sets the frame size in the SOF0/SOF2 marker.
std::vector<uint8_t> WithFrameSize(std::vector<uint8_t> bytes, unsigned width, unsigned height) {
    for (size_t i = 0; i + 9 < bytes.size(); ++i) {
        if (bytes[i] == 0xFF && (bytes[i + 1] == 0xC0 || bytes[i + 1] == 0xC2)) {
            bytes[i + 5] = static_cast<uint8_t>(height >> 8);
            bytes[i + 6] = static_cast<uint8_t>(height);
            bytes[i + 7] = static_cast<uint8_t>(width >> 8);
            bytes[i + 8] = static_cast<uint8_t>(width);
            return bytes;
        }
    }
    ADD_FAILURE() << "no frame marker";
    return bytes;
}

// The end of the segment that starts the first scan: where its data begins.
size_t ScanData(const std::vector<uint8_t>& bytes) {
    const size_t sos = ScanStart(bytes);
    return sos + 2 + (bytes[sos + 2] << 8 | bytes[sos + 3]);
}

std::vector<uint8_t> Head(const std::vector<uint8_t>& bytes, size_t n) {
    return std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
}

TEST(TJPEGImage, BrokenFilesRaiseWithLibjpegsText) {
    const std::vector<uint8_t> good = Encode(Width, Height, ColourPicture(), EncodeOptions{});
    const std::string garbageText = "GIF89a and then some bytes that are no JPEG at all";
    // Fault: a JPEG whose data ends early or is damaged converted
    // "successfully": libjpeg's warnings were ignored and the missing part
    // came out grey.
    EncodeOptions progressiveOptions;
    progressiveOptions.progressive = true;
    const std::vector<uint8_t> progressive =
        Encode(Width, Height, ColourPicture(), progressiveOptions);
    const size_t middle = ScanData(good) + (good.size() - ScanData(good)) / 2;
    std::vector<uint8_t> marker = good;  // an end marker inside the scan
    marker.insert(marker.begin() + static_cast<std::ptrdiff_t>(middle), {0xFF, 0xD9});
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* message;
    };
    const Case cases[] = {
        {"empty", {}, "Empty input file"},
        {"garbage", std::vector<uint8_t>(garbageText.begin(), garbageText.end()),
         "Not a JPEG file: starts with 0x47 0x49"},
        {"start marker only", {0xFF, 0xD8}, "no image"},
        {"cut before the scan", std::vector<uint8_t>(good.begin(), good.begin() + ScanStart(good)),
         "missing SOS marker"},
        {"cut inside the header", std::vector<uint8_t>(good.begin(), good.begin() + 30), ""},
        {"zero width", WithFrameSize(good, 0, Height), "Empty JPEG image"},
        {"65500 x 65500", WithFrameSize(good, 65500, 65500),
         "exceeds the limit of 268435456 pixels"},
        {"16000 x 16000 from a small file", WithFrameSize(good, 16000, 16000), "cannot come from"},
        {"cut inside the scan", Head(good, middle), "Premature end of JPEG file"},
        {"progressive cut after its first scans", Head(progressive, progressive.size() / 2),
         "Premature end of JPEG file"},
        {"the header only", Head(good, ScanData(good)), "Premature end of JPEG file"},
        {"a marker inside the scan", marker, "Corrupt JPEG data: premature end of data segment"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TJPEGImage jpeg;
        TBytesStream stream(c.bytes.data(), c.bytes.size());
        try {
            jpeg.LoadFromStream(stream);
            // Some damage only shows when the image is decoded.
            jpeg.DIBNeeded();
            ADD_FAILURE() << "no error";
        } catch (const EJPEGError& e) {
            EXPECT_FALSE(e.Message.empty());
            EXPECT_NE(e.Message.find(c.message), std::string::npos) << e.Message;
        }
    }
}

// Bytes padded between the last scan and the end marker lose nothing of
// the image: that warning is tolerated.
TEST(TJPEGImage, PaddingBeforeTheEndMarkerLoads) {
    std::vector<uint8_t> padded = Encode(Width, Height, ColourPicture(), EncodeOptions{});
    padded.insert(padded.end() - 2, {0, 0, 0, 0});
    const auto jpeg = LoadJpeg(padded);
    EXPECT_NEAR(GetRValue(jpeg->Bitmap().PixelColor(4, 4)), 220, 4);
}

TEST(TJPEGImage, AFailedLoadKeepsTheOldImage) {
    const std::vector<uint8_t> good = Encode(Width, Height, ColourPicture(), EncodeOptions{});
    auto jpeg = LoadJpeg(good);
    const std::vector<uint8_t> bad = {0xFF, 0xD8, 0xFF};
    TBytesStream stream(bad.data(), bad.size());
    EXPECT_THROW(jpeg->LoadFromStream(stream), EJPEGError);
    EXPECT_EQ(jpeg->Width(), Width);
    EXPECT_EQ(jpeg->Bitmap().Height(), Height);
}

TEST(TJPEGImage, RefusesAnEndlessScanScript) {
    // Successive approximation in three steps for every AC coefficient of
    // each component: more scans than any real encoder writes.
    std::vector<jpeg_scan_info> scans;
    scans.push_back({3, {0, 1, 2, 0}, 0, 0, 0, 0});
    for (int component = 0; component < 3; ++component) {
        for (int k = 1; k < 64; ++k) {
            scans.push_back({1, {component, 0, 0, 0}, k, k, 0, 2});
            scans.push_back({1, {component, 0, 0, 0}, k, k, 2, 1});
            scans.push_back({1, {component, 0, 0, 0}, k, k, 1, 0});
        }
    }
    EncodeOptions options;
    options.scans = scans;
    auto jpeg = LoadJpeg(Encode(Width, Height, ColourPicture(), options));
    try {
        jpeg->DIBNeeded();
        ADD_FAILURE() << "decoded";
    } catch (const EJPEGError& e) {
        EXPECT_NE(e.Message.find("scans"), std::string::npos) << e.Message;
    }
}

// ---- a progressive file written by hand ----

// Bits into entropy-coded bytes, with the 0x00 after every 0xFF byte.
class BitWriter {
public:
    explicit BitWriter(std::vector<uint8_t>& out) : out_(out) {}
    void Put(uint32_t bits, int count) {
        for (int i = count - 1; i >= 0; --i) {
            byte_ = static_cast<uint8_t>(byte_ << 1 | ((bits >> i) & 1));
            if (++filled_ == 8) Flush();
        }
    }
    // Pads the last byte with 1 bits.
    void End() {
        while (filled_ != 0) Put(1, 1);
    }

private:
    void Flush() {
        out_.push_back(byte_);
        if (byte_ == 0xFF) out_.push_back(0);
        byte_ = 0;
        filled_ = 0;
    }
    std::vector<uint8_t>& out_;
    uint8_t byte_ = 0;
    int filled_ = 0;
};

void Segment(std::vector<uint8_t>& out, uint8_t marker, const std::vector<uint8_t>& body) {
    const size_t length = body.size() + 2;
    out.insert(out.end(),
               {0xFF, marker, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)});
    out.insert(out.end(), body.begin(), body.end());
}

// A blank grey progressive image of side x side pixels whose AC coefficients
// go through `bands` single-coefficient bands, each in a first scan at point
// transform 12 and twelve refinement scans: a valid progression of
// 1 + 13 x bands scans, each a pass over every block, that costs a few
// bytes per scan. DC: one 1-bit code per block; AC: runs of 32767 empty
// blocks (EOB14, code 0) and one run of the rest (its EOBn, code 10).
std::vector<uint8_t> ManyScanProgressive(int side, int bands) {
    const int blocks = (side / 8) * (side / 8);
    const int rest = blocks % 32767;
    int restBits = 0;  // the rest is 2^restBits plus restBits more bits
    while ((rest >> (restBits + 1)) != 0) ++restBits;
    std::vector<uint8_t> out = {0xFF, 0xD8};
    std::vector<uint8_t> quant = {0};
    quant.resize(65, 1);
    Segment(out, 0xDB, quant);
    Segment(out, 0xC2,
            {8, static_cast<uint8_t>(side >> 8), static_cast<uint8_t>(side),
             static_cast<uint8_t>(side >> 8), static_cast<uint8_t>(side), 1, 1, 0x11, 0});
    std::vector<uint8_t> dc = {0x00, 1};  // class 0, table 0: one code of length 1
    dc.resize(17, 0);
    dc.push_back(0);  // the symbol: category 0
    Segment(out, 0xC4, dc);
    std::vector<uint8_t> ac = {0x10, 1, 1};  // class 1, table 0: lengths 1 and 2
    ac.resize(17, 0);
    ac.insert(ac.end(), {0xE0, static_cast<uint8_t>(restBits << 4)});
    Segment(out, 0xC4, ac);

    Segment(out, 0xDA, {1, 1, 0x00, 0, 0, 0});
    BitWriter dcBits(out);
    for (int i = 0; i < blocks; ++i) dcBits.Put(0, 1);
    dcBits.End();
    for (int k = 1; k <= bands; ++k) {
        for (int al = 12; al >= 0; --al) {
            const uint8_t ah = al == 12 ? 0 : static_cast<uint8_t>(al + 1);
            Segment(out, 0xDA,
                    {1, 1, 0x00, static_cast<uint8_t>(k), static_cast<uint8_t>(k),
                     static_cast<uint8_t>(ah << 4 | al)});
            BitWriter bits(out);
            int left = blocks;
            for (; left >= 32767; left -= 32767) {
                bits.Put(0, 1);
                bits.Put(32767 - 16384, 14);
            }
            if (left > 0) {
                bits.Put(2, 2);
                bits.Put(static_cast<uint32_t>(left - (1 << restBits)), restBits);
            }
            bits.End();
        }
    }
    out.insert(out.end(), {0xFF, 0xD9});
    return out;
}

// Fault: a small progressive file of a large image with hundreds of
// refinement scans decoded for minutes: the scan limit does not bound scans
// x blocks. The work is bounded by the file's size and refused at once.
TEST(TJPEGImage, RefusesMoreDecodingPassesThanItsDataCanDescribe) {
    // 4096 x 4096 (262144 blocks = 8 x 32767 + 8), 495 scans, about 45 KB.
    const std::vector<uint8_t> bytes = ManyScanProgressive(4096, 38);
    ASSERT_LT(bytes.size(), 50000u);
    TJPEGImage jpeg;
    TBytesStream stream(bytes.data(), bytes.size());
    jpeg.LoadFromStream(stream);
    try {
        jpeg.DIBNeeded();
        ADD_FAILURE() << "decoded";
    } catch (const EJPEGError& e) {
        EXPECT_NE(e.Message.find("JPEG image of 4096 x 4096 pixels asks for more decoding passes"),
                  std::string::npos)
            << e.Message;
    }

    // The same recipe with few scans is an ordinary blank page and loads;
    // so does a blank page in the usual progression, the cheapest real file.
    const std::vector<uint8_t> few = ManyScanProgressive(1024, 1);
    EXPECT_NO_THROW(LoadJpeg(few)->DIBNeeded());
    EXPECT_EQ(LoadJpeg(few)->Bitmap().PixelColor(100, 100), RGB(128, 128, 128));
    const int side = 2048;
    EncodeOptions options;
    options.progressive = true;
    const auto page =
        LoadJpeg(Encode(side, side, std::vector<uint8_t>(size_t(side) * side * 3, 255), options));
    EXPECT_NO_THROW(page->DIBNeeded());
    EXPECT_EQ(page->Bitmap().PixelColor(side / 2, side / 2), clWhite);
    // And the real files at hand.
    std::vector<std::string> files = {std::string(CLAROVEX_TEST_FIXTURES) +
                                      "/../../samples/seal.jpg"};
    const std::string shared = CLAROVEX_TESTDATA;
    if (std::filesystem::is_directory(shared))
        for (const auto& entry : std::filesystem::recursive_directory_iterator(shared))
            if (entry.path().extension() == ".jpg") files.push_back(entry.path().string());
    for (const std::string& file : files) {
        TJPEGImage real;
        EXPECT_NO_THROW({
            real.LoadFromFile(file);
            real.DIBNeeded();
        }) << file;
    }
}

}  // namespace
}  // namespace clarovex
