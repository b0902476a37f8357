#include "platform/jpeg.h"

#include <gtest/gtest.h>
#include <jpeglib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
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

TEST(TJPEGImage, ToleratesDataCutInsideTheScan) {
    const std::vector<uint8_t> rgb = ColourPicture();
    std::vector<uint8_t> bytes = Encode(Width, Height, rgb, EncodeOptions{});
    bytes.resize(ScanStart(bytes) + (bytes.size() - ScanStart(bytes)) / 2);
    const auto jpeg = LoadJpeg(bytes);
    TBitmap& bitmap = jpeg->Bitmap();  // a warning, not an error
    EXPECT_EQ(bitmap.Width(), Width);
    EXPECT_NEAR(GetRValue(bitmap.PixelColor(4, 4)), 220, 4);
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

TEST(TJPEGImage, BrokenFilesRaiseWithLibjpegsText) {
    const std::vector<uint8_t> good = Encode(Width, Height, ColourPicture(), EncodeOptions{});
    const std::string garbageText = "GIF89a and then some bytes that are no JPEG at all";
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

}  // namespace
}  // namespace clarovex
