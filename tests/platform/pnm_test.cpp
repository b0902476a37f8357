// The Netpbm reader: each header and raster form against the samples the
// format defines, the sample scaling and the alpha drawn onto white, and
// every refusal with its reason, before anything of the claimed size is
// allocated.
#include "platform/pnm.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/exceptions.h"
#include "platform/limits.h"

namespace clarovex {
namespace {

// Joins header and raster with nothing between them, so a header for binary samples must end in
// its own single whitespace byte. Plain forms carry their samples as text in the header and leave
// the raster empty.
std::vector<uint8_t> Bytes(const std::string& header, const std::vector<uint8_t>& raster = {}) {
    std::vector<uint8_t> bytes(header.begin(), header.end());
    bytes.insert(bytes.end(), raster.begin(), raster.end());
    return bytes;
}

// Writes the values unchecked, so a depth of 0 or 5 reaches the reader. Headers that lack a field
// or have an unknown one are spelled out by hand in the refusal cases.
std::string Pam(int width, int height, int depth, int maxval, const char* tupltype) {
    return "P7\nWIDTH " + std::to_string(width) + "\nHEIGHT " + std::to_string(height) +
           "\nDEPTH " + std::to_string(depth) + "\nMAXVAL " + std::to_string(maxval) +
           "\nTUPLTYPE " + tupltype + "\nENDHDR\n";
}

TEST(PnmReader, EachFormReadsTheSamplesItDefines) {
    struct TCase {
        const char* Name;
        std::vector<uint8_t> File;
        int Width, Height;
        // Alpha does not count here, since it is gone once drawn onto white: a PAM depth of 2
        // still reads as grey and 4 as 24-bit.
        bool Grey;                   // read as 8-bit grey, else 24-bit
        std::vector<TColor> Pixels;  // rows top-down
    };
    const TColor k = RGB(0, 0, 0), w = RGB(255, 255, 255);
    // Worked values: with maxval 1000, 2 * 255 / 1000 = 0.51 gives 1 and 998 gives 254.49, so 254.
    // At 65535 the high byte is taken without rounding: 0x12FF reads as 0x12, where scaling would
    // round to 0x13. A P4 row of 9 pixels takes two bytes, and the low seven bits of the second
    // are padding. Black at alpha 128 over white leaves 255 - 128 = 127, and alpha 0 gives white
    // whatever the colour.
    const TCase cases[] = {
        // PBM: 1 is black; plain bits need no blanks between them.
        {"P1 plain", Bytes("P1\n# comment\n3 2\n1 0 1\n010"), 3, 2, true, {k, w, k, w, k, w}},
        {"P4 bits across a byte, padded rows",
         Bytes("P4\n9 2\n", {0x80, 0x80, 0x7F, 0x00}),
         9,
         2,
         true,
         {k, w, w, w, w, w, w, w, k, w, k, k, k, k, k, k, k, w}},
        {"P2 maxval 1000 scaled with rounding",
         Bytes("P2 3 1 1000 0 2 998"),
         3,
         1,
         true,
         {k, RGB(1, 1, 1), RGB(254, 254, 254)}},
        {"P5 16 bits: the high byte",
         Bytes("P5 2 1 65535\n", {0x12, 0xFF, 0xFF, 0xFF}),
         2,
         1,
         true,
         {RGB(0x12, 0x12, 0x12), w}},
        {"P5 maxval 15", Bytes("P5 2 1 15\n", {15, 5}), 2, 1, true, {w, RGB(85, 85, 85)}},
        {"P3 plain colour",
         Bytes("P3\n2 1\n255\n255 0 0\n0 0 255\n"),
         2,
         1,
         false,
         {RGB(255, 0, 0), RGB(0, 0, 255)}},
        {"P6 colour",
         Bytes("P6\n1 2\n255\n", {10, 20, 30, 40, 50, 60}),
         1,
         2,
         false,
         {RGB(10, 20, 30), RGB(40, 50, 60)}},
        {"P6 16 bits", Bytes("P6 1 1 65535\n", {1, 2, 3, 4, 5, 6}), 1, 1, false, {RGB(1, 3, 5)}},
        // PAM: BLACKANDWHITE has 1 for white; alpha is drawn onto white.
        {"P7 black and white", Bytes(Pam(2, 1, 1, 1, "BLACKANDWHITE"), {0, 1}), 2, 1, true, {k, w}},
        {"P7 grey and alpha",
         Bytes(Pam(3, 1, 2, 255, "GRAYSCALE_ALPHA"), {0, 0, 0, 255, 0, 128}),
         3,
         1,
         true,
         {w, k, RGB(127, 127, 127)}},
        {"P7 RGB", Bytes(Pam(1, 1, 3, 255, "RGB"), {7, 8, 9}), 1, 1, false, {RGB(7, 8, 9)}},
        {"P7 RGB and alpha",
         Bytes(Pam(2, 1, 4, 255, "RGB_ALPHA"), {200, 0, 0, 255, 0, 0, 200, 0}),
         2,
         1,
         false,
         {RGB(200, 0, 0), w}},
        {"P7 RGB and alpha, 16 bits",
         Bytes(Pam(1, 1, 4, 65535, "RGB_ALPHA"), {0, 0, 0, 0, 0, 0, 0x80, 0x00}),
         1,
         1,
         false,
         {RGB(127, 127, 127)}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TBitmap bitmap;
        ReadPnm(c.File.data(), c.File.size(), bitmap);
        // The size is asserted, not just expected, because the loop below would otherwise ask for
        // pixels outside a smaller bitmap.
        ASSERT_EQ(bitmap.Width(), c.Width);
        ASSERT_EQ(bitmap.Height(), c.Height);
        EXPECT_EQ(bitmap.PixelFormat(), c.Grey ? pf8bit : pf24bit);
        for (int y = 0; y < c.Height; ++y)
            for (int x = 0; x < c.Width; ++x)
                EXPECT_EQ(bitmap.PixelColor(x, y), c.Pixels[static_cast<size_t>(y * c.Width + x)])
                    << x << "," << y;
    }
}

TEST(PnmReader, RefusesWithItsReasonAndKeepsTheOldBitmap) {
    // Built from the constant so that the expected message follows it. The cases need a limit of
    // at least 16000 x 16000 pixels and below 20000 x 20000.
    const std::string limit = std::to_string(MaxPixelCount);
    struct TCase {
        std::vector<uint8_t> File;
        std::string Reason;
    };
    // Many cases miss by the smallest step: 15 bytes for 4 x 4 grey pixels, three for two P4 rows
    // of two bytes each, and 0x03E9 = 1001 against a maximum of 1000. "P6 1 1 255" fails in the
    // header because the whitespace that ends the maximum value is missing. In P1 a 2 is reported
    // as no number, not as a sample above the maximum.
    const TCase cases[] = {
        {Bytes("P8 1 1 255\n", {0}), "the file does not start with P1 to P7"},
        {Bytes("GIF89a"), "the file does not start with P1 to P7"},
        {Bytes("P6 1"), "the header is damaged or cut short"},
        {Bytes("P6 1 1 255"), "the header is damaged or cut short"},
        {Bytes("P6 -1 1 255\n"), "the header is damaged or cut short"},
        {Bytes("P6 99999999999 1 255\n"), "the header is damaged or cut short"},
        {Bytes("P7\nWIDTH 1\nHEIGHT 1\nMAXVAL 255\nENDHDR\n", {0}),
         "the header is damaged or cut short"},
        {Bytes("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nCOLOURS 3\nENDHDR\n", {0}),
         "the header is damaged or cut short"},
        {Bytes(Pam(1, 1, 5, 255, "X"), {0, 0, 0, 0, 0}), "a PAM image has a depth of 1 to 4"},
        {Bytes(Pam(1, 1, 0, 255, "X")), "a PAM image has a depth of 1 to 4"},
        {Bytes("P5 1 1 0\n", {0}), "the maximum sample value is not 1 to 65535"},
        {Bytes("P5 1 1 65536\n", {0, 0}), "the maximum sample value is not 1 to 65535"},
        // The limit comes before the raster's size and before any allocation.
        {Bytes("P6 20000 20000 255\n"),
         "20000 x 20000 pixels exceeds the limit of " + limit + " pixels"},
        {Bytes("P5 4 4 255\n", std::vector<uint8_t>(15)),
         "the pixel data is shorter than the image"},
        {Bytes("P4 9 2\n", {0, 0, 0}), "the pixel data is shorter than the image"},
        {Bytes("P5 2 1 65535\n", {0, 0, 0}), "the pixel data is shorter than the image"},
        {Bytes("P2 2 2 255 1 2 3"), "the pixel data is shorter than the image"},
        {Bytes("P2 16000 16000 255 1 2 3"), "the pixel data is shorter than the image"},
        {Bytes("P5 1 1 100\n", {101}), "a sample exceeds the maximum value"},
        {Bytes("P5 1 1 1000\n", {0x03, 0xE9}), "a sample exceeds the maximum value"},
        {Bytes("P2 1 1 255 256"), "a sample exceeds the maximum value"},
        {Bytes("P3 1 1 255 1 x 3"), "a plain sample is not a decimal number"},
        {Bytes("P1 2 1 0 2"), "a plain sample is not a decimal number"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.File.begin(), c.File.end()));
        TBitmap bitmap;
        // No case claims 2 x 3 pixels, so these sides change if the reader allocates before it
        // refuses.
        bitmap.Allocate(2, 3, pf24bit);
        try {
            ReadPnm(c.File.data(), c.File.size(), bitmap);
            // Reached only when ReadPnm returns normally, in which case the check of the message
            // in the handler is skipped.
            ADD_FAILURE() << "no error";
        } catch (const EInvalidGraphic& e) {
            EXPECT_EQ(e.Message, "PNM image is not valid: " + c.Reason);
        }
        EXPECT_EQ(bitmap.Width(), 2);
        EXPECT_EQ(bitmap.Height(), 3);
    }
}

TEST(PnmReader, TheFirstImageOfSeveralIsRead) {
    // The first raster is the single byte 0x40, and the hex escape ends there because P is not a
    // hex digit. What follows is a complete second image of 2 x 2, which must neither raise an
    // error nor change the result.
    const std::vector<uint8_t> two = Bytes("P5 1 1 255\n\x40P5 2 2 255\n", {1, 2, 3, 4});
    TBitmap bitmap;
    ReadPnm(two.data(), two.size(), bitmap);
    EXPECT_EQ(bitmap.Width(), 1);
    EXPECT_EQ(bitmap.PixelColor(0, 0), RGB(0x40, 0x40, 0x40));
}

}  // namespace
}  // namespace clarovex
