/*
 * Checks bitmaps, their canvas and the picture holder with images so small that the result can be
 * worked out by hand. The usual pattern is to allocate, set a few pixels, run one operation and
 * read back by colour or through the raw row bytes. Coordinates count y from the top, while memory
 * begins with the bottom row, so tests that touch Bits() must convert between the two. The tests
 * share no state and can run in any order.
 */
#include "platform/bitmap.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/exceptions.h"
#include "platform/picture.h"

using namespace clarovex;

TEST(Bitmap, RowsAreBottomUpPaddedToFourBytes) {
    TBitmap b;
    b.Allocate(3, 2, pf24bit);
    // Three pixels of 3 bytes make 9, rounded up to the next multiple of four.
    EXPECT_EQ(b.RowStride(), 12);
    b.SetPixelColor(0, 0, RGB(1, 2, 3));  // top-left
    // The top row is the last row in memory; pixels are blue, green, red.
    const uint8_t* top = b.Bits() + 12;
    EXPECT_EQ(top[0], 3);
    EXPECT_EQ(top[1], 2);
    EXPECT_EQ(top[2], 1);
    EXPECT_EQ(b.ScanLine(0), b.Bits() + 12);
    // Row numbers run from 0 to Height() - 1, and both neighbours of that range raise.
    EXPECT_THROW(b.ScanLine(2), EInvalidGraphicOperation);
    EXPECT_THROW(b.ScanLine(-1), EInvalidGraphicOperation);
}

// The stride is the row's bits rounded up to 32-bit units. 33 pixels of 1 bit need two units, so 8
// bytes; 5 pixels of 24 bits are 120 bits, so 16 bytes. pf15bit takes 16 bits per pixel: 3 pixels
// are 48 bits and need 8 bytes.
TEST(Bitmap, StrideForEveryFormat) {
    struct Case {
        TPixelFormat format;
        int width, stride;
    } cases[] = {{pf1bit, 10, 4}, {pf1bit, 33, 8},  {pf4bit, 3, 4},
                 {pf4bit, 9, 8},  {pf8bit, 5, 8},   {pf15bit, 3, 8},
                 {pf16bit, 2, 4}, {pf24bit, 5, 16}, {pf32bit, 3, 12}};
    for (const auto& c : cases) {
        TBitmap b;
        b.Allocate(c.width, 2, c.format);
        EXPECT_EQ(b.RowStride(), c.stride) << c.format << " " << c.width;
    }
}

// The old image stays at the top left. As rows are stored bottom up, a greater height moves the
// old rows in memory, so the overlap has to be copied row by row. (2, 0) lies in the new column
// and (0, 2) in the new row.
TEST(Bitmap, NewSizeKeepsOverlapAndFillsWhite) {
    for (TPixelFormat format : {pf1bit, pf4bit, pf8bit, pf16bit, pf24bit, pf32bit}) {
        TBitmap b;
        b.Allocate(2, 2, format);
        b.Canvas().BrushColor = clBlack;
        b.Canvas().FillRect(Rect(0, 0, 2, 2));
        b.SetSize(3, 3);
        EXPECT_EQ(b.Canvas().Pixels(1, 1), clBlack) << format;
        EXPECT_EQ(b.Canvas().Pixels(2, 0), clWhite) << format;
        EXPECT_EQ(b.Canvas().Pixels(0, 2), clWhite) << format;
        EXPECT_EQ(b.PixelFormat(), format);
    }
}

// The channels of these colours are either 0 or 255, so cutting them to five or six bits and
// widening them again loses nothing.
TEST(Bitmap, PixelFormatConversionKeepsTheLook) {
    // Colours that every format holds exactly.
    const TColor colours[] = {clBlack, clWhite, clRed, clBlue};
    for (TPixelFormat from : {pf8bit, pf15bit, pf16bit, pf24bit, pf32bit}) {
        for (TPixelFormat to : {pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit}) {
            TBitmap b;
            b.Allocate(4, 1, from);
            for (int x = 0; x < 4; ++x) b.SetPixelColor(x, 0, colours[x]);
            b.SetPixelFormat(to);
            for (int x = 0; x < 4; ++x)
                EXPECT_EQ(b.PixelColor(x, 0), colours[x]) << from << "->" << to << " x=" << x;
        }
    }
}

TEST(Bitmap, WideningAnIndexedFormatKeepsIndicesAndTable) {
    TBitmap b;
    b.Allocate(10, 1, pf1bit);
    b.SetColorTable({{0, 0, 255, 0}, {0, 255, 0, 0}});  // red, green
    b.SetPixelColor(3, 0, clLime);
    b.SetPixelFormat(pf8bit);
    ASSERT_EQ(b.ColorTable().size(), 2u);
    // Lime is entry 1 of the table, so pixel 3 changes from a single set bit to a byte of 1. The
    // table keeps its two entries and is not filled up to 256.
    EXPECT_EQ(b.ScanLine(0)[3], 1);
    EXPECT_EQ(b.ScanLine(0)[2], 0);
    EXPECT_EQ(b.PixelColor(3, 0), clLime);
}

TEST(Bitmap, CanvasPixelsUseSystemColours) {
    TBitmap b;
    b.Allocate(1, 1, pf24bit);
    b.Canvas().SetPixels(0, 0, clWindow);
    EXPECT_EQ(b.Canvas().Pixels(0, 0), ColorToRGB(clWindow));
    EXPECT_EQ(ColorToRGB(clWindow), clWhite);
    // A value that is not a system colour only loses its top byte.
    EXPECT_EQ(ColorToRGB(0x12345678), 0x345678);
    // Reading outside the bitmap gives -1 and does not raise, unlike ScanLine.
    EXPECT_EQ(b.Canvas().Pixels(5, 0), -1);
}

TEST(Bitmap, MaskMarksTheTransparentColour) {
    TBitmap b;
    b.Allocate(3, 1, pf24bit);
    b.SetPixelColor(0, 0, clWhite);
    b.SetPixelColor(1, 0, clRed);
    b.SetPixelColor(2, 0, clWhite);
    auto mask = b.CreateMask(clWhite);
    EXPECT_EQ(mask->PixelFormat(), pf1bit);
    // Matching pixels are 1 and the leftmost pixel is the highest bit: 1, 0, 1 and five bits of
    // padding make 1010 0000.
    EXPECT_EQ(mask->ScanLine(0)[0], 0xA0);
}

TEST(Bitmap, TransparentColourDefaultsToBottomLeftPixel) {
    TBitmap b;
    b.Allocate(2, 2, pf24bit);
    // Row 1 is the bottom row here, so this is the pixel that serves as the default until a colour
    // is set explicitly.
    b.SetPixelColor(0, 1, clRed);
    EXPECT_EQ(b.TransparentColor(), clRed);
    b.SetTransparentColor(clBlue);
    EXPECT_EQ(b.TransparentColor(), clBlue);
}

TEST(Canvas, StretchCopiesNearestNeighbourAndMirrors) {
    TBitmap src;
    src.Allocate(2, 1, pf24bit);
    src.SetPixelColor(0, 0, clRed);
    src.SetPixelColor(1, 0, clBlue);
    TBitmap dst;
    dst.Allocate(4, 2, pf24bit);
    // Two source pixels over four columns: columns 0 and 1 take the first, 2 and 3 the second.
    dst.Canvas().StretchDraw(Rect(0, 0, 4, 2), src);
    const TColor expected[] = {clRed, clRed, clBlue, clBlue};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(dst.PixelColor(x, y), expected[x]);
    dst.Canvas().StretchDraw(Rect(4, 0, 0, 2), src);  // right edge left of the left one
    EXPECT_EQ(dst.PixelColor(0, 0), clBlue);
    EXPECT_EQ(dst.PixelColor(3, 1), clRed);
}

TEST(Canvas, TransparentBitmapLeavesKeyPixels) {
    TBitmap src;
    src.Allocate(2, 1, pf8bit);
    src.SetPixelColor(0, 0, clWhite);
    src.SetPixelColor(1, 0, clBlack);
    // Draw skips pixels of the key colour, so the grey laid down below must still show at x = 0.
    src.SetTransparent(true);
    src.SetTransparentColor(clWhite);
    TBitmap dst;
    dst.Allocate(2, 1, pf24bit);
    dst.Canvas().BrushColor = clGray;
    dst.Canvas().FillRect(Rect(0, 0, 2, 1));
    dst.Canvas().Draw(0, 0, src);
    EXPECT_EQ(dst.PixelColor(0, 0), clGray);
    EXPECT_EQ(dst.PixelColor(1, 0), clBlack);
}

TEST(Canvas, DrawingIsClippedToTheBitmap) {
    TBitmap src;
    src.Allocate(4, 4, pf24bit);
    src.Canvas().BrushColor = clRed;
    src.Canvas().FillRect(Rect(0, 0, 4, 4));
    TBitmap dst;
    dst.Allocate(3, 3, pf4bit);
    // With x = -2 the source columns 2 and 3 land on columns 0 and 1, and with y = 1 row 0 stays
    // free. The unpainted pixels keep the black of a new bitmap.
    dst.Canvas().Draw(-2, 1, src);
    EXPECT_EQ(dst.PixelColor(1, 2), clRed);
    EXPECT_EQ(dst.PixelColor(2, 2), clBlack);
    EXPECT_EQ(dst.PixelColor(0, 0), clBlack);
}

TEST(Bitmap, RefusesSizesBeyondThePixelLimit) {
    TBitmap b;
    // 65536 * 65536 is 2^32, which wraps to 0 in 32-bit arithmetic, so the limit has to be tested
    // in a wider type.
    EXPECT_THROW(b.Allocate(65536, 65536, pf24bit), EOutOfResources);
    EXPECT_THROW(b.Allocate(-1, 5, pf24bit), EOutOfResources);
    EXPECT_TRUE(b.Empty());
}

TEST(Bitmap, AssignCopiesAndUnknownSourcesRaise) {
    TBitmap a;
    a.Allocate(2, 2, pf24bit);
    a.SetPixelColor(1, 1, clRed);
    TBitmap b;
    b.Assign(&a);
    EXPECT_EQ(b.PixelColor(1, 1), clRed);
    TPicture picture;
    try {
        b.Assign(&picture);  // an empty picture has nothing to give
        FAIL();
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "Cannot assign a TPicture to a TBitmap");
    }
}

TEST(Picture, CopiesGraphicsAndNamesUnknownExtensions) {
    TBitmap a;
    a.Allocate(2, 3, pf24bit);
    TPicture picture;
    EXPECT_EQ(picture.Width(), 0);
    picture.SetGraphic(&a);
    // The picture holds a copy, so the caller keeps its own bitmap.
    EXPECT_NE(picture.Graphic(), &a);
    EXPECT_EQ(picture.Height(), 3);
    EXPECT_EQ(picture.Bitmap()->Width(), 2);
    try {
        picture.LoadFromFile("scan.xyz");
        FAIL();
    } catch (const EInvalidGraphic& e) {
        EXPECT_STREQ(e.what(), "Unknown picture file extension (.xyz)");
    }
    EXPECT_EQ(picture.Height(), 3);  // the old graphic stays
    EXPECT_EQ(TPicture::FileFormatDescription("jpg"), "JPEG Image File");
}

TEST(Bitmap, ReleasedStoreIsAdoptedWithItsPixels) {
    TBitmap from;
    from.Allocate(3, 2, pf24bit);
    from.SetPixelColor(0, 0, RGB(1, 2, 3));
    from.SetPixelColor(2, 1, RGB(200, 100, 50));
    // The address is kept to prove that the buffer itself moves from one bitmap to the other
    // without a copy.
    const uint8_t* const bits = from.Bits();
    TPixelStore store = from.ReleaseStore();
    EXPECT_TRUE(from.Empty());
    EXPECT_EQ(from.PixelFormat(), pf24bit);
    EXPECT_EQ(store.Data(), bits);

    // Stores of another depth or row order are refused and stay as they are.
    TBitmap to;
    // A refusal returns false and must not consume the store, because the same store is adopted
    // further down. This one is 24 bits deep and so does not fit pf8bit.
    EXPECT_FALSE(to.AdoptStore(store, pf8bit));
    TPixelStore topDown;
    ASSERT_TRUE(topDown.Allocate(3, 2, 24, TRowOrder::roTopDown));
    EXPECT_FALSE(to.AdoptStore(topDown, pf24bit));
    EXPECT_EQ(store.Data(), bits);
    EXPECT_TRUE(to.Empty());

    ASSERT_TRUE(to.AdoptStore(store, pf24bit));
    EXPECT_EQ(to.Bits(), bits);
    EXPECT_EQ(to.Width(), 3);
    EXPECT_EQ(to.Height(), 2);
    EXPECT_EQ(to.PixelColor(0, 0), RGB(1, 2, 3));
    EXPECT_EQ(to.PixelColor(2, 1), RGB(200, 100, 50));
    EXPECT_EQ(to.PixelColor(1, 0), RGB(0, 0, 0));
}
