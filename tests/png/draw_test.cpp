// the three drawing methods, with the exact blending formula.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/bitmap.h"
#include "platform/picture.h"
#include "tests/png/png_test_util.h"
#include "tests/support/colors.h"
#include "tests/support/test_files.h"

using namespace clarovex;
using namespace clarovex::test;

namespace {

// Gives each test a bitmap of one known colour to draw on. It is 24 bits deep, so a blended colour
// reads back as computed, with no colour table in between.
std::unique_ptr<TBitmap> Filled(int w, int h, TColor color) {
    auto b = std::make_unique<TBitmap>();
    b->Allocate(w, h, pf24bit);
    b->Canvas().BrushColor = color;
    b->Canvas().FillRect(Rect(0, 0, w, h));
    return b;
}

// What one channel must hold after drawing x with alpha a. The 255 added before the division by
// 256 keeps both ends exact: a = 255 with x = 12 gives (3060 + 255) / 256 = 12, and a = 0 gives
// the background back unchanged.
int Blend(int x, int a, int background) {
    return (x * a + (255 - a) * background + 255) / 256;
}

}  // namespace

TEST(PngDraw, ProgramOutputShowsTheBackgroundWhereWhite) {
    // A 24-bit bitmap with a white background and a dark mark, as the program
    // builds it: colour type 2 with a white tRNS key.
    TBitmap source;
    source.Allocate(4, 3, pf24bit);
    // Column 1 is the mark and the other three columns are white, so each row shows on both sides
    // of the mark whether the key colour was left out.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) source.SetPixelColor(x, y, x == 1 ? RGB(20, 30, 200) : clWhite);
    TPNGObject png;
    png.Assign(&source);
    png.SetTransparent(true);
    png.SetKeyColor(clWhite);
    // At scale 3 the canvas is 12 x 9 and its columns 3 to 5 come from source column 1, which is
    // what x / scale == 1 selects.
    for (int scale : {1, 2, 3}) {
        auto canvas = Filled(4 * scale, 3 * scale, clGray);
        canvas->Canvas().StretchDraw(Rect(0, 0, 4 * scale, 3 * scale), png);
        for (int y = 0; y < 3 * scale; ++y)
            for (int x = 0; x < 4 * scale; ++x)
                EXPECT_EQ(canvas->PixelColor(x, y), x / scale == 1 ? RGB(20, 30, 200) : clGray)
                    << scale << " " << x << "," << y;
    }
    // Shrunk to half.
    auto small = Filled(2, 2, clGray);
    small->Canvas().StretchDraw(Rect(0, 0, 2, 2), png);
    // The first target pixel comes from source column 0, which is white and thus the key, so the
    // grey must still be there.
    EXPECT_EQ(small->PixelColor(0, 0), clGray);
}

TEST(PngDraw, OpaqueImageIsAPlainCopy) {
    TPNGObject png;
    MakeStorageImage(png, 3, 2, 8, COLOR_RGB);
    png.SetPixelAt(0, 0, RGB(1, 2, 3));
    png.SetPixelAt(2, 1, RGB(250, 251, 252));
    auto canvas = Filled(5, 4, clWhite);
    // Drawn at (1, 1), image pixel (x, y) lands on canvas (x + 1, y + 1), so the image's last
    // pixel (2, 1) is found at (3, 2).
    canvas->Canvas().Draw(1, 1, png);
    EXPECT_EQ(canvas->PixelColor(1, 1), RGB(1, 2, 3));
    EXPECT_EQ(canvas->PixelColor(3, 2), RGB(250, 251, 252));
    // Image pixel (1, 0) was not set. New storage is zero, so an opaque draw must put black here
    // and not leave the white.
    EXPECT_EQ(canvas->PixelColor(2, 1), clBlack);
    EXPECT_EQ(canvas->PixelColor(0, 0), clWhite);
    EXPECT_EQ(canvas->PixelColor(4, 3), clWhite);

    // Indexed storage goes through its colour entries.
    TPNGObject pal;
    MakeStorageImage(pal, 2, 1, 4, COLOR_PALETTE);
    pal.SetPalette(MakePalette({{0, 0, 0, 0}, {200, 100, 50, 0}}));
    // Two 4-bit pixels share the byte with the left one in the high half: 0x10 is index 1, then
    // index 0.
    pal.PixelRow(0)[0] = 0x10;
    auto c2 = Filled(2, 1, clWhite);
    c2->Canvas().Draw(0, 0, pal);
    EXPECT_EQ(c2->PixelColor(0, 0), RGB(200, 100, 50));
    EXPECT_EQ(c2->PixelColor(1, 0), clBlack);
}

TEST(PngDraw, RgbaBlending) {
    struct Case {
        int Alpha, Source, Background, Want;
    } cases[] = {
        {0, 255, 77, 77},    // leaves the background
        {255, 12, 200, 12},  // replaces it
        {128, 255, 0, 128},  // (255 x 128 + 0 + 255) div 256
        {1, 255, 0, Blend(255, 1, 0)},
        {254, 0, 255, Blend(0, 254, 255)},
        {100, 37, 211, Blend(37, 100, 211)},
    };
    // Source and background are greys, so one number stands for the three channels. The last case
    // works out as (3700 + 155 x 211 + 255) / 256 = 143.
    for (const auto& c : cases) {
        TPNGObject png;
        MakeStorageImage(png, 1, 1, 8, COLOR_RGBALPHA);
        png.SetPixelAt(0, 0, test::Rgb(c.Source, c.Source, c.Source));
        // Alpha has a plane of its own which SetPixelAt leaves alone, so it is set separately
        // here.
        png.AlphaRow(0)[0] = static_cast<uint8_t>(c.Alpha);
        auto canvas = Filled(1, 1, test::Rgb(c.Background, c.Background, c.Background));
        canvas->Canvas().Draw(0, 0, png);
        EXPECT_EQ(canvas->PixelColor(0, 0), test::Rgb(c.Want, c.Want, c.Want)) << c.Alpha;
    }
}

TEST(PngDraw, GreyAlphaBlendsForEveryAlpha) {
    struct Case {
        int Alpha, Grey, Background, Want;
    } cases[] = {
        {0, 0, 255, 255},  // (0 + 255 x 255 + 255) div 256
        {0, 9, 100, Blend(9, 0, 100)},
        {255, 9, 100, 9},
        {77, 200, 30, Blend(200, 77, 30)},
    };
    for (const auto& c : cases) {
        TPNGObject png;
        MakeStorageImage(png, 1, 1, 8, COLOR_GRAYSCALEALPHA);
        // The sample is written straight into the row, since for 8-bit grey the stored byte is the
        // grey value. For grey 200, alpha 77 on 30 the result is (15400 + 5340 + 255) / 256 = 82.
        png.PixelRow(0)[0] = static_cast<uint8_t>(c.Grey);
        png.AlphaRow(0)[0] = static_cast<uint8_t>(c.Alpha);
        auto canvas = Filled(1, 1, test::Rgb(c.Background, c.Background, c.Background));
        canvas->Canvas().Draw(0, 0, png);
        EXPECT_EQ(canvas->PixelColor(0, 0), test::Rgb(c.Want, c.Want, c.Want)) << c.Alpha;
    }
}

TEST(PngDraw, PaletteWithPartialAlpha) {
    // The first IDAT byte is the row's filter type, and the three indexes follow. The tRNS entries
    // pair with the palette entries, so red is hidden, green is half covered and blue is opaque.
    PngBuilder b;
    b.Signature()
        .Ihdr(3, 1, 8, 3)
        .Chunk("PLTE", {255, 0, 0, 0, 255, 0, 0, 0, 255})
        .Chunk("tRNS", {0, 128, 255})
        .Idat({0, 0, 1, 2})
        .Iend();
    TPNGObject png;
    LoadBytes(png, b.Build());
    // The 128 is neither hidden nor opaque, so a single key colour cannot express this table. The
    // blending below is meaningful only for this kind, hence ASSERT.
    ASSERT_EQ(png.TransparencyKind(), tkAlphaChannel);
    auto canvas = Filled(3, 1, RGB(100, 100, 100));
    canvas->Canvas().Draw(0, 0, png);
    EXPECT_EQ(canvas->PixelColor(0, 0), RGB(100, 100, 100));
    // Green at alpha 128 over 100: red and blue give (0 + 12700 + 255) / 256 = 50, green gives
    // (32640 + 12700 + 255) / 256 = 178.
    EXPECT_EQ(canvas->PixelColor(1, 0),
              test::Rgb(Blend(0, 128, 100), Blend(255, 128, 100), Blend(0, 128, 100)));
    EXPECT_EQ(canvas->PixelColor(2, 0), RGB(0, 0, 255));

    // An index without palette entry raises and leaves the canvas as it was.
    PngBuilder bad;
    // Six PLTE bytes make two entries, while the row also uses index 2. Loading accepts this, and
    // the fault comes up when the pixel is drawn.
    bad.Signature()
        .Ihdr(3, 1, 8, 3)
        .Chunk("PLTE", {255, 0, 0, 0, 255, 0})
        .Chunk("tRNS", {0, 128, 255})
        .Idat({0, 0, 1, 2})
        .Iend();
    TPNGObject missing;
    LoadBytes(missing, bad.Build());
    auto untouched = Filled(3, 1, RGB(100, 100, 100));
    try {
        untouched->Canvas().Draw(0, 0, missing);
        FAIL();
    } catch (const EPngError& e) {
        EXPECT_EQ(e.Message, "There is no such palette entry.");
    }
    // Pixel 1 has a valid index and would have been blended before the bad pixel 2 is met. Its old
    // colour shows that a failed draw writes nothing back, not even the part already worked out.
    for (int x = 0; x < 3; ++x) EXPECT_EQ(untouched->PixelColor(x, 0), RGB(100, 100, 100));
}

TEST(PngDraw, AlphaStretchingAndReversedRectangles) {
    TPNGObject png;
    MakeStorageImage(png, 2, 2, 8, COLOR_RGBALPHA);
    png.SetPixelAt(0, 0, RGB(10, 0, 0));
    png.SetPixelAt(1, 0, RGB(20, 0, 0));
    png.SetPixelAt(0, 1, RGB(30, 0, 0));
    png.SetPixelAt(1, 1, RGB(40, 0, 0));
    // One byte per pixel without row padding, so 4 covers the 2 x 2 image. New alpha is zero, and
    // without this step the draws below would change nothing.
    std::memset(png.HeaderChunk().AlphaPlane(), 255, 4);

    // 2 x 2 drawn into 3 x 3: source column trunc(i / 1.5): 0, 0, 1.
    auto canvas = Filled(3, 3, clWhite);
    canvas->Canvas().StretchDraw(Rect(0, 0, 3, 3), png);
    EXPECT_EQ(canvas->PixelColor(1, 0), RGB(10, 0, 0));
    EXPECT_EQ(canvas->PixelColor(2, 0), RGB(20, 0, 0));
    EXPECT_EQ(canvas->PixelColor(0, 2), RGB(30, 0, 0));
    EXPECT_EQ(canvas->PixelColor(2, 2), RGB(40, 0, 0));

    // A rectangle with right left of left draws as the normalised one.
    auto a = Filled(6, 5, clWhite), b = Filled(6, 5, clWhite);
    a->Canvas().StretchDraw(Rect(1, 1, 5, 4), png);
    // The same corners in swapped order. The four pixels differ in red, so a mirrored result would
    // not match the first bitmap.
    b->Canvas().StretchDraw(Rect(5, 4, 1, 1), png);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x) EXPECT_EQ(a->PixelColor(x, y), b->PixelColor(x, y));

    // Zero width draws nothing; partly outside the bitmap is clipped.
    auto c = Filled(2, 2, clWhite);
    c->Canvas().StretchDraw(Rect(1, 0, 1, 2), png);
    EXPECT_EQ(c->PixelColor(1, 0), clWhite);
    c->Canvas().StretchDraw(Rect(-1, -1, 1, 1), png);
    // The target is 2 x 2 and starts at (-1, -1), so there is no scaling and canvas (0, 0) shows
    // image pixel (1, 1). Right and bottom are exclusive, which leaves canvas (1, 1) white.
    EXPECT_EQ(c->PixelColor(0, 0), RGB(40, 0, 0));
    EXPECT_EQ(c->PixelColor(1, 1), clWhite);
}

TEST(PngDraw, EmptyImageDrawsNothing) {
    TPNGObject png;
    auto canvas = Filled(2, 2, clGray);
    canvas->Canvas().Draw(0, 0, png);
    canvas->Canvas().StretchDraw(Rect(0, 0, 2, 2), png);
    EXPECT_EQ(canvas->PixelColor(0, 0), clGray);
    // A list whose first chunk is no header: the platform's invalid cast.
    png.ChunkList.Append(std::make_unique<TChunkIEND>(&png));
    // With a chunk in the list the image no longer passes as empty, so drawing goes on to use the
    // first chunk as the header.
    EXPECT_THROW(canvas->Canvas().StretchDraw(Rect(0, 0, 2, 2), png), EInvalidCast);
}

TEST(PngDraw, PngSourcesOntoAWhiteBitmap) {
    // As the program loads a PNG source: every colour type drawn onto white.
    struct Case {
        const char* Name;
        Bytes File;
        TColor Pixel0, Pixel1;
    };
    PngBuilder grey, rgbKey, pal, ga, rgba;
    grey.Signature().Ihdr(2, 1, 8, 0).Idat({0, 10, 200}).Iend();
    // tRNS holds 16-bit big-endian samples even for an 8-bit image, so these six bytes are the key
    // (1, 2, 3), the colour of the first pixel.
    rgbKey.Signature()
        .Ihdr(2, 1, 8, 2)
        .Chunk("tRNS", {0, 1, 0, 2, 0, 3})
        .Idat({0, 1, 2, 3, 9, 9, 9})
        .Iend();
    pal.Signature()
        .Ihdr(2, 1, 8, 3)
        .Chunk("PLTE", {5, 6, 7, 8, 9, 10})
        .Chunk("tRNS", {255, 0})
        .Idat({0, 0, 1})
        .Iend();
    // After the filter byte come pairs of grey and alpha: (0, 0) is hidden, and (50, 128) over
    // white gives (6400 + 32385 + 255) / 256 = 152.
    ga.Signature().Ihdr(2, 1, 8, 4).Idat({0, 0, 0, 50, 128}).Iend();
    rgba.Signature().Ihdr(2, 1, 8, 6).Idat({0, 1, 2, 3, 255, 9, 9, 9, 0}).Iend();
    const Case cases[] = {
        {"grey", grey.Build(), RGB(10, 10, 10), RGB(200, 200, 200)},
        {"rgb key", rgbKey.Build(), clWhite, RGB(9, 9, 9)},
        {"palette key", pal.Build(), RGB(5, 6, 7), clWhite},
        {"grey alpha", ga.Build(), clWhite,
         test::Rgb(Blend(50, 128, 255), Blend(50, 128, 255), Blend(50, 128, 255))},
        {"rgba", rgba.Build(), RGB(1, 2, 3), clWhite},
    };
    for (const auto& c : cases) {
        TPNGObject png;
        LoadBytes(png, c.File);
        TBitmap bitmap;
        bitmap.Assign(&png);
        // Brings the bitmap to direct colour whatever format Assign left it in, so the same
        // comparison serves the five colour types.
        bitmap.SetPixelFormat(pf24bit);
        EXPECT_EQ(bitmap.PixelColor(0, 0), c.Pixel0) << c.Name;
        EXPECT_EQ(bitmap.PixelColor(1, 0), c.Pixel1) << c.Name;
    }
}

TEST(PngDraw, RegisteredWithThePictureContainer) {
    EXPECT_EQ(TPicture::FileFormatDescription("PNG"), "Portable Network Graphics");
    auto graphic = TPicture::CreateForExtension("png");
    ASSERT_NE(graphic, nullptr);
    EXPECT_EQ(graphic->ClassName(), "TPNGObject");

    TTempDir dir;
    TPNGObject png;
    MakeStorageImage(png, 3, 2, 8, COLOR_RGB);
    png.SetPixelAt(2, 1, RGB(7, 8, 9));
    // The mixed case in the name shows that the lookup by extension ignores case, here and in
    // LoadFromFile below.
    png.SaveToFile(dir.File("a.PnG"));
    TPicture picture;
    picture.LoadFromFile(dir.File("a.PnG"));
    ASSERT_NE(picture.Graphic(), nullptr);
    EXPECT_EQ(picture.Graphic()->ClassName(), "TPNGObject");
    EXPECT_EQ(picture.Width(), 3);
    EXPECT_EQ(static_cast<TPNGObject*>(picture.Graphic())->PixelAt(2, 1), RGB(7, 8, 9));
}
