// bitmap import, KeyColor, TransparencyKind, tRNS, AssignTo a bitmap.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/bitmap.h"
#include "platform/jpeg.h"
#include "tests/png/libpng_oracle.h"
#include "tests/png/png_test_util.h"
#include "tests/support/colors.h"

using namespace clarovex;
using namespace clarovex::test;

namespace {

// Checks how transparency enters a TPNGObject from bitmaps and PNG streams, how KeyColor and the
// tRNS chunk reflect it, and how it leaves again in saved files and assigned bitmaps. Images are
// imported with Assign, loaded from files put together by PngBuilder, or set up directly with
// MakeStorageImage. Results are read from the chunk list in memory, from the chunks of a saved
// file, or from libpng's decoding of that file. Palette images made by hand get their PLTE chunk
// at index 1, behind IHDR, before SetPalette is called.
std::unique_ptr<TBitmap> WhiteBitmap(int w, int h, TPixelFormat format = pf24bit) {
    auto b = std::make_unique<TBitmap>();
    b->Allocate(w, h, format);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) b->SetPixelColor(x, y, clWhite);
    return b;
}

// Reads the order of the chunks held in memory; ChunkTypes, used beside it, reads the order in a
// saved file.
std::vector<std::string> ListTypes(const TPNGObject& png) {
    std::vector<std::string> types;
    for (int i = 0; i < png.ChunkList.Count(); ++i)
        types.push_back(ChunkTypeText(png.ChunkList.ChunkAt(i)->TypeCode));
    return types;
}

// Copies only the first BodySize() bytes, since AlphaValues can be read beyond the chunk's data.
// An absent chunk and an empty one both give an empty result.
Bytes TrnsBytes(const TPNGObject& png) {
    const TChunktRNS* t = png.ChunkList.Find<TChunktRNS>();
    return t ? Bytes(t->AlphaValues, t->AlphaValues + t->BodySize()) : Bytes{};
}

// A 4 x 1 palette image read from a stream, with the tRNS data given.
Bytes PaletteFile(const Bytes& trns, uint8_t depth = 8) {
    PngBuilder b;
    b.Signature()
        .Ihdr(4, 1, depth, 3)
        .Chunk("PLTE", {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255});
    // An empty argument leaves the chunk out of the file altogether; it does not write one of
    // length zero.
    if (!trns.empty()) b.Chunk("tRNS", trns);
    // Filter byte 0, then the palette indices 0, 1, 2, 3 packed at the given depth. At 2 bits they
    // are 00 01 10 11, which is 0x1B; depths other than 8 and 4 take that last form.
    Bytes row = depth == 8   ? Bytes{0, 0, 1, 2, 3}
                : depth == 4 ? Bytes{0, 0x01, 0x23}
                             : Bytes{0, 0x1B};
    return b.Idat(row).Iend().Build();
}

}  // namespace

TEST(PngTransparency, ImportOf24BitBitmapAndWhiteKey) {
    auto bitmap = WhiteBitmap(3, 2);
    TPNGObject png;
    png.Assign(bitmap.get());
    EXPECT_EQ(ListTypes(png), (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
    TChunkIHDR& h = png.HeaderChunk();
    EXPECT_EQ(h.Width, 3u);
    EXPECT_EQ(h.Height, 2u);
    EXPECT_EQ(h.BitDepth, 8);
    EXPECT_EQ(h.ColorType, 2);
    // Three pixels of three bytes make 9, rounded up to a multiple of four.
    EXPECT_EQ(h.RowStride(), 12);
    EXPECT_EQ(png.TransparencyKind(), tkNone);
    EXPECT_FALSE(png.Transparent());
    EXPECT_EQ(png.KeyColor(), 0);

    png.SetTransparent(true);  // the platform flag only
    EXPECT_EQ(png.TransparencyKind(), tkNone);
    EXPECT_EQ(ChunkTypes(SaveBytes(png)), (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));

    png.SetKeyColor(clWhite);
    EXPECT_EQ(ListTypes(png), (std::vector<std::string>{"IHDR", "tRNS", "IDAT", "IEND"}));
    EXPECT_EQ(png.ChunkList.Find<TChunktRNS>()->BodySize(), 6u);
    // tRNS holds a 16-bit big-endian number per channel even at depth 8, so 255 is written as 0,
    // 0xFF.
    EXPECT_EQ(TrnsBytes(png), (Bytes{0, 0xFF, 0, 0xFF, 0, 0xFF}));
    EXPECT_EQ(png.TransparencyKind(), tkColorKey);
    EXPECT_TRUE(png.Transparent());
    EXPECT_EQ(png.KeyColor(), clWhite);

    // A second key replaces the values in the existing chunk; the list must still hold one tRNS.
    png.SetKeyColor(clRed);
    EXPECT_EQ(ListTypes(png), (std::vector<std::string>{"IHDR", "tRNS", "IDAT", "IEND"}));
    EXPECT_EQ(TrnsBytes(png), (Bytes{0, 0xFF, 0, 0, 0, 0}));
    // A system colour is turned into a plain one first.
    png.SetKeyColor(clWindow);
    EXPECT_EQ(png.KeyColor(), ColorToRGB(clWindow));
}

TEST(PngTransparency, ImportedPixelsMatchTheBitmap) {
    for (TPixelFormat format : {pf15bit, pf16bit, pf24bit, pf32bit, pfDevice}) {
        TBitmap bitmap;
        bitmap.Allocate(5, 3, format);
        // Red follows x, green follows y and blue follows both, so swapped axes or channels are
        // noticed. Pixel (4, 2) is set to 200, 200, 48.
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x)
                bitmap.SetPixelColor(x, y, test::Rgb(x * 50, y * 100, 8 * (x + y)));
        TPNGObject png;
        png.Assign(&bitmap);
        EXPECT_EQ(png.HeaderChunk().ColorType, COLOR_RGB) << format;
        EXPECT_EQ(png.HeaderChunk().BitDepth, 8) << format;
        const LibpngImage rgba = LibpngDecodeRGBA(SaveBytes(png));
        ASSERT_TRUE(rgba.Ok);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x) {
                // Compared with what the bitmap gives back, not with the colour that was set,
                // because 15- and 16-bit pixels cannot keep 8 bits per channel.
                EXPECT_EQ(png.PixelAt(x, y), bitmap.PixelColor(x, y)) << format;
                const TColor c = bitmap.PixelColor(x, y);
                EXPECT_EQ(rgba.Rows[y][4 * x], GetRValue(c));
                EXPECT_EQ(rgba.Rows[y][4 * x + 1], GetGValue(c));
                EXPECT_EQ(rgba.Rows[y][4 * x + 2], GetBValue(c));
            }
    }
}

TEST(PngTransparency, ImportOfIndexedBitmaps) {
    for (TPixelFormat format : {pf1bit, pf4bit, pf8bit}) {
        SCOPED_TRACE(format);
        const int bits = PixelFormatBits(format);
        TBitmap bitmap;
        bitmap.Allocate(7, 2, format);
        std::vector<TRGBQuad> table;
        // TRGBQuad starts with blue, so blue is i * 3 and wraps at i = 86 (258 becomes 2). Green
        // is 255 - i and differs for each entry, which ties a colour to one index.
        for (int i = 0; i < (1 << bits); ++i)
            table.push_back({static_cast<uint8_t>(i * 3), static_cast<uint8_t>(255 - i), 7, 0});
        bitmap.SetColorTable(table);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 7; ++x) {
                // The modulo keeps the index inside a two-entry table; there the pixels form a
                // checkerboard. The larger tables use entries 0 to 7.
                const TRGBQuad& q = table[(x + y) % table.size()];
                bitmap.SetPixelColor(x, y, RGB(q.rgbRed, q.rgbGreen, q.rgbBlue));
            }
        TPNGObject png;
        png.Assign(&bitmap);
        EXPECT_EQ(ListTypes(png), (std::vector<std::string>{"IHDR", "PLTE", "IDAT", "IEND"}));
        EXPECT_EQ(png.HeaderChunk().ColorType, COLOR_PALETTE);
        EXPECT_EQ(png.HeaderChunk().BitDepth, bits);
        EXPECT_EQ(png.ChunkList.Find<TChunkPLTE>()->EntryCount, 1 << bits);
        for (int i = 0; i < (1 << bits); ++i) EXPECT_EQ(png.HeaderChunk().Colors[i], table[i]);
        const Bytes file = SaveBytes(png);
        const LibpngImage raw = LibpngDecodeRaw(file);
        ASSERT_TRUE(raw.Ok);
        // Three bytes per entry for 2^bits entries: 6, 48 or 768 bytes.
        EXPECT_EQ(raw.Palette.size(), size_t(3) << bits);
        const LibpngImage rgba = LibpngDecodeRGBA(file);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 7; ++x) {
                const TColor c = bitmap.PixelColor(x, y);
                EXPECT_EQ(png.PixelAt(x, y), c);
                EXPECT_EQ(rgba.Rows[y][4 * x], GetRValue(c));
                EXPECT_EQ(rgba.Rows[y][4 * x + 1], GetGValue(c));
                EXPECT_EQ(rgba.Rows[y][4 * x + 2], GetBValue(c));
            }
    }
}

TEST(PngTransparency, TransparentEightBitBitmapKeysItsPaletteEntry) {
    TBitmap bitmap;
    bitmap.Allocate(4, 4, pf8bit);
    std::vector<TRGBQuad> table(256);
    // Blue and green are both i and red is 0, so RGB(0, 5, 5) matches entry 5 and no other.
    for (int i = 0; i < 256; ++i)
        table[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i), 0, 0};
    bitmap.SetColorTable(table);
    bitmap.SetTransparentColor(RGB(0, 5, 5));  // palette entry 5
    bitmap.SetTransparent(true);
    TPNGObject png;
    png.Assign(&bitmap);
    EXPECT_EQ(ListTypes(png), (std::vector<std::string>{"IHDR", "PLTE", "tRNS", "IDAT", "IEND"}));
    // One alpha byte per palette entry, ending at the key: five opaque entries, then 0 for entry
    // 5. PNG treats entries past the end of tRNS as opaque, so the other 250 need no bytes.
    EXPECT_EQ(TrnsBytes(png), (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00}));
    EXPECT_EQ(ParseChunks(SaveBytes(png))[2].Data, (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00}));
    EXPECT_EQ(png.TransparencyKind(), tkColorKey);
    EXPECT_EQ(png.KeyColor(), RGB(0, 5, 5));
}

TEST(PngTransparency, SetKeyColorPerColourType) {
    TPNGObject grey;
    MakeStorageImage(grey, 2, 2, 8, COLOR_GRAYSCALE);
    // The grey key is taken from the red component, 77; green and blue are dropped. Reading it
    // back repeats 77 in the three channels.
    grey.SetKeyColor(RGB(77, 1, 2));
    EXPECT_EQ(TrnsBytes(grey), (Bytes{0, 77}));
    EXPECT_EQ(grey.KeyColor(), RGB(77, 77, 77));
    EXPECT_EQ(grey.TransparencyKind(), tkColorKey);

    for (uint8_t colorType : {COLOR_GRAYSCALEALPHA, COLOR_RGBALPHA}) {
        TPNGObject alpha;
        MakeStorageImage(alpha, 2, 2, 8, colorType);
        // These types already carry alpha per pixel, and PNG forbids tRNS for them. The call has
        // to throw before it adds a chunk.
        EXPECT_THROW(alpha.SetKeyColor(clWhite), EPNGCannotChangeTransparent);
        EXPECT_EQ(alpha.ChunkList.Find<TChunktRNS>(), nullptr);  // unchanged
        EXPECT_EQ(alpha.TransparencyKind(), tkAlphaChannel);
    }
    TPNGObject none;
    none.SetKeyColor(clWhite);  // nothing without a header
    EXPECT_TRUE(none.Empty());

    // A palette with no entry of the colour: the chunk names no entry.
    TPNGObject pal;
    MakeStorageImage(pal, 2, 2, 1, COLOR_PALETTE);
    pal.ChunkList.InsertAt(std::make_unique<TChunkPLTE>(&pal), 1);
    pal.SetPalette(MakePalette({{0, 0, 0, 0}, {10, 10, 10, 0}}));
    pal.SetKeyColor(clWhite);
    EXPECT_EQ(TrnsBytes(pal), Bytes{});
    // The colour is entry 1, so the data becomes one opaque byte and a 0. This also shows that a
    // key can be set after one that matched nothing.
    pal.SetKeyColor(RGB(10, 10, 10));
    EXPECT_EQ(TrnsBytes(pal), (Bytes{255, 0}));
}

TEST(PngTransparency, ReadTrnsOfPaletteImages) {
    // SingleKey holds when exactly one entry is below 255, even if it is only partly transparent:
    // {0xFF, 0x80, 0xFF} is a colour key. Two such entries, or none, make the kind tkAlphaChannel
    // as long as the chunk exists. The empty case has no chunk at all and gives tkNone.
    struct Case {
        Bytes Trns;
        bool SingleKey;
        TPNGTransparencyKind Kind;
    } cases[] = {
        {{0xFF, 0x80, 0xFF}, true, tkColorKey},
        {{0x00, 0x80}, false, tkAlphaChannel},
        {{0xFF, 0x00}, true, tkColorKey},
        {{0xFF, 0xFF}, false, tkAlphaChannel},
        {{}, false, tkNone},
    };
    for (const auto& c : cases) {
        TPNGObject png;
        LoadBytes(png, PaletteFile(c.Trns));
        EXPECT_EQ(png.TransparencyKind(), c.Kind);
        const TChunktRNS* t = png.ChunkList.Find<TChunktRNS>();
        // The last case has no tRNS, so there is nothing more to look at.
        if (t) {
            EXPECT_EQ(t->SingleKey, c.SingleKey);
            // The file gives at most three alpha bytes; entries after them must read as opaque.
            EXPECT_EQ(t->AlphaValues[200], 255);
        }
    }
    TPNGObject keyed;
    LoadBytes(keyed, PaletteFile({0xFF, 0x00}));
    // Entry 1 of the palette in PaletteFile is green.
    EXPECT_EQ(keyed.KeyColor(), RGB(0, 255, 0));
    // Written back as read.
    EXPECT_EQ(ParseChunks(SaveBytes(keyed))[2].Data, (Bytes{0xFF, 0x00}));
}

TEST(PngTransparency, ReadTrnsOfGreyAndColourImages) {
    PngBuilder b;
    // The image data is 7 zero bytes: one filter byte and two pixels of three bytes. The key is
    // stored as the 16-bit numbers 10, 20 and 30.
    b.Signature().Ihdr(2, 1, 8, 2).Chunk("tRNS", {0, 10, 0, 20, 0, 30}).Idat(Bytes(7, 0)).Iend();
    TPNGObject rgb;
    LoadBytes(rgb, b.Build());
    EXPECT_TRUE(rgb.ChunkList.Find<TChunktRNS>()->SingleKey);
    EXPECT_EQ(rgb.KeyColor(), RGB(10, 20, 30));
    PngBuilder g;
    // At 16 bits the row is one filter byte and two samples of two bytes. The key 0xFFFF must come
    // back as an 8-bit colour, white.
    g.Signature().Ihdr(2, 1, 16, 0).Chunk("tRNS", {0xFF, 0xFF}).Idat(Bytes(5, 0)).Iend();
    TPNGObject grey;
    LoadBytes(grey, g.Build());
    EXPECT_EQ(grey.TransparencyKind(), tkColorKey);
    EXPECT_EQ(grey.KeyColor(), clWhite);
}

TEST(PngTransparency, AssignToBitmapPixelFormats) {
    // The format follows from colour type, depth and transparency. Depth 2 goes to pf4bit because
    // there is no 2-bit bitmap format, and 16-bit samples and images with an alpha channel go to
    // pf24bit. The last row has the same type and depth as the fourth, but its partly transparent
    // entry rules out an indexed bitmap.
    struct Case {
        uint8_t ColorType, Depth;
        Bytes Trns;
        TPixelFormat Format;
    } cases[] = {
        {3, 4, {}, pf4bit},        {3, 2, {}, pf4bit},   {3, 1, {}, pf1bit},  {3, 8, {}, pf8bit},
        {0, 8, {}, pf24bit},       {0, 16, {}, pf24bit}, {0, 1, {}, pf1bit},  {0, 4, {}, pf4bit},
        {2, 8, {}, pf24bit},       {2, 16, {}, pf24bit}, {6, 8, {}, pf24bit}, {4, 8, {}, pf24bit},
        {3, 8, {0, 128}, pf24bit},  // partial alpha
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.ColorType) << "/" << int(c.Depth));
        TPNGObject png;
        MakeStorageImage(png, 3, 2, c.Depth, c.ColorType);
        if (c.ColorType == COLOR_PALETTE) {
            auto plte = std::make_unique<TChunkPLTE>(&png);
            // Set while the local pointer still owns the chunk; after the move into the list plte
            // is null.
            plte->EntryCount = 2;
            png.ChunkList.InsertAt(std::move(plte), 1);
            png.SetPalette(MakePalette({{10, 20, 30, 0}, {40, 50, 60, 0}}));
        }
        if (!c.Trns.empty()) {
            auto* t = static_cast<TChunktRNS*>(png.ChunkList.AddChunk(TChunktRNS::Class));
            // The alpha bytes are written straight into the chunk, without SetKeyColor or a
            // stream. The test therefore sets the size and SingleKey itself; {0, 128} has two
            // entries below 255 and so is no single key.
            std::memcpy(t->AlphaValues, c.Trns.data(), c.Trns.size());
            t->SetBodySize(static_cast<uint32_t>(c.Trns.size()));
            t->SingleKey = false;
        }
        TBitmap bitmap;
        bitmap.Assign(&png);
        EXPECT_EQ(bitmap.PixelFormat(), c.Format);
        EXPECT_EQ(bitmap.Width(), 3);
        EXPECT_EQ(bitmap.Height(), 2);
        // Pixels are compared only for images without transparency. With alpha, the colour in the
        // bitmap also depends on the background, so just format and size are checked.
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
                if (c.Trns.empty() && c.ColorType != 4 && c.ColorType != 6) {
                    EXPECT_EQ(bitmap.PixelColor(x, y), png.PixelAt(x, y));
                }
    }
}

TEST(PngTransparency, AssignToIndexedBitmapKeepsTheImagePalette) {
    // A 4-bit palette image with a colour key: the bitmap's table is the
    // image's palette plus white, and key pixels come out white.
    TPNGObject png;
    LoadBytes(png, PaletteFile({0xFF, 0xFF, 0x00}, 4));
    // Palette: red, green, blue, white; entry 2 (blue) is the key. Make the
    // palette lack white to see it added.
    TPNGObject noWhite;
    PngBuilder b;
    b.Signature()
        .Ihdr(4, 1, 4, 3)
        .Chunk("PLTE", {255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 9, 9})
        .Chunk("tRNS", {0xFF, 0xFF, 0x00})
        .Idat({0, 0x01, 0x23})
        .Iend();
    LoadBytes(noWhite, b.Build());
    TBitmap bitmap;
    bitmap.Assign(&noWhite);
    ASSERT_EQ(bitmap.PixelFormat(), pf4bit);
    // The four palette entries keep their indices 0 to 3 and white is appended as index 4, which a
    // 4-bit table has room for.
    ASSERT_EQ(bitmap.ColorTable().size(), 5u);
    // Blue comes first in TRGBQuad, so this is red.
    EXPECT_EQ(bitmap.ColorTable()[0], (TRGBQuad{0, 0, 255, 0}));
    EXPECT_EQ(bitmap.ColorTable()[3], (TRGBQuad{9, 9, 9, 0}));
    EXPECT_EQ(bitmap.ColorTable()[4], (TRGBQuad{255, 255, 255, 0}));
    EXPECT_EQ(bitmap.PixelColor(0, 0), RGB(255, 0, 0));
    EXPECT_EQ(bitmap.PixelColor(1, 0), RGB(0, 255, 0));
    EXPECT_EQ(bitmap.PixelColor(2, 0), clWhite);  // the key: the white background shows
    EXPECT_EQ(bitmap.PixelColor(3, 0), RGB(9, 9, 9));
    EXPECT_TRUE(bitmap.Transparent());
    // The bitmap's transparent colour is the key's own palette colour, blue, although the key
    // pixel itself was painted white.
    EXPECT_EQ(bitmap.TransparentColor(), RGB(0, 0, 255));

    // A full 1-bit table without white: the bitmap becomes 24-bit.
    PngBuilder full;
    // The data byte 0x40 begins with the bits 0 and 1, so pixel 0 is the key entry and pixel 1 is
    // entry 1. Both places of a 1-bit table are taken and leave no room for white.
    full.Signature()
        .Ihdr(2, 1, 1, 3)
        .Chunk("PLTE", {1, 2, 3, 4, 5, 6})
        .Chunk("tRNS", {0x00})
        .Idat({0, 0x40})
        .Iend();
    TPNGObject one;
    LoadBytes(one, full.Build());
    TBitmap wide;
    wide.Assign(&one);
    EXPECT_EQ(wide.PixelFormat(), pf24bit);
    EXPECT_EQ(wide.PixelColor(0, 0), clWhite);
    EXPECT_EQ(wide.PixelColor(1, 0), RGB(4, 5, 6));
}

// Fault: drawn onto a white 24-bit bitmap of its size (as a source is
// loaded), a palette image with a transparent entry showed a palette colour
// where white belongs: the white went through the halftone table and then
// took the index of another colour when the image's table was set.
TEST(PngTransparency, ColourKeyOverAWhiteBitmapLeavesWhite) {
    for (uint8_t depth : {uint8_t{8}, uint8_t{4}}) {
        SCOPED_TRACE(int(depth));
        PngBuilder b;
        // Pixel 0 has index 0, which is opaque, and pixel 1 has index 1, the key. At depth 8 the
        // indices are the bytes 0 and 1; at depth 4 they share the byte 0x01.
        b.Signature()
            .Ihdr(2, 1, depth, 3)
            .Chunk("PLTE", {200, 0, 0, 0, 186, 0})
            .Chunk("tRNS", {0xFF, 0x00})
            .Idat(depth == 8 ? Bytes{0, 0, 1} : Bytes{0, 0x01})
            .Iend();
        TPNGObject png;
        LoadBytes(png, b.Build());
        // The target must be white, 24-bit and of the image's size before Assign, since that is
        // the state in which the wrong colour appeared.
        auto bitmap = WhiteBitmap(2, 1);
        bitmap->Assign(&png);
        EXPECT_EQ(bitmap->PixelColor(0, 0), RGB(200, 0, 0));
        EXPECT_EQ(bitmap->PixelColor(1, 0), clWhite);
    }
}

TEST(PngTransparency, AssignToBitmapErrors) {
    TPNGObject empty;
    TBitmap bitmap;
    EXPECT_THROW(bitmap.Assign(&empty), EConvertError);
    TPNGObject odd;
    MakeStorageImage(odd, 2, 2, 3, COLOR_GRAYSCALE);  // a pair outside the table
    // A size other than the image's 2 x 2, so the width check at the end can tell whether the
    // failed Assign touched the bitmap.
    bitmap.Allocate(5, 5, pf24bit);
    try {
        bitmap.Assign(&odd);
        FAIL();
    } catch (const EConvertError&) {
        // An empty source gives EConvertError, as above. An image that has content but an
        // unsupported depth must give another exception, one that names the depth and colour type.
        FAIL();
    } catch (const Exception& e) {
        // Fault: the message was empty, so the error box said nothing.
        EXPECT_EQ(e.Message,
                  "This \"Portable Network Graphics\" image of bit depth 3 and colour type 0 "
                  "cannot be copied into a bitmap.");
    }
    EXPECT_EQ(bitmap.Width(), 5);  // before the bitmap is changed

    TJPEGImage jpeg;
    TPNGObject png;
    EXPECT_THROW(png.Assign(&jpeg), EConvertError);
}
