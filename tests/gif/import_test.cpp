// Bitmap import into a frame: the routes by pixel format, transparency,
// the row writer and the program's own path end to end.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <new>

#include "gif/gif_extensions.h"
#include "gif_oracle.h"
#include "palette/dib.h"
#include "palette/frame_import.h"
#include "palette/pack_by_use.h"
#include "platform/picture.h"
#include "tests/support/colors.h"

namespace clarovex {
namespace {

using test::AddRawFrame;
using test::DecodedColor;
using test::DecodeWithGiflib;
using test::SaveToBytes;

// Expects width x height colours, row by row from the top; a shorter list would be read past its
// end.
std::unique_ptr<TBitmap> Bitmap24(int width, int height, const std::vector<TColor>& colors) {
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->Allocate(width, height, pf24bit);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const TColor c = colors[static_cast<size_t>(y) * width + x];
            // A 24-bit pixel takes three bytes in the order blue, green, red.
            uint8_t* p = bitmap->ScanLine(y) + 3 * x;
            p[0] = GetBValue(c);
            p[1] = GetGValue(c);
            p[2] = GetRValue(c);
        }
    return bitmap;
}

// Copies the indices in row order, so pixel (x, y) is at y * width + x.
std::vector<uint8_t> FramePixels(const TGIFSubImage& frame) {
    return std::vector<uint8_t>(frame.PixelData(), frame.PixelData() + frame.DataSize());
}

// The web cube has 216 colours, yet the table is expected to hold 256 entries. White is the last
// cube colour, at 5 * 36 + 5 * 6 + 5 = 215.
TEST(BitmapImport, DefaultsGiveTheFullCubeTable) {
    auto bitmap = Bitmap24(40, 30, std::vector<TColor>(1200, clWhite));
    // Byte 0 of a pixel is blue, so clearing it turns the white pixel at x = 5, y = 3 into yellow.
    bitmap->ScanLine(3)[5 * 3] = 0;  // one blue-less pixel
    TGIFImage image;
    std::vector<std::string> problems;
    image.OnProblem = [&](TPersistent*, int, const std::string& m) { problems.push_back(m); };
    AssignGraphic(image, bitmap.get());
    ASSERT_EQ(image.Frames().Count(), 1);
    const TGIFSubImage& frame = *image.Frames().Frame(0);
    EXPECT_EQ(frame.FrameLeft(), 0);
    EXPECT_EQ(frame.FrameWidth(), 40);
    EXPECT_EQ(frame.FrameHeight(), 30);
    EXPECT_EQ(image.Width(), 40);
    EXPECT_EQ(image.Height(), 30);
    EXPECT_TRUE(problems.empty());
    EXPECT_EQ(frame.LocalColorTable().Count(), 256);
    EXPECT_EQ(frame.LocalColorTable().Entry(215), (TGIFColor{255, 255, 255}));
    EXPECT_EQ(frame.LocalColorTable().Entry(255), (TGIFColor{0, 0, 0}));
    EXPECT_EQ(FramePixels(frame)[0], 215);
    // Yellow has the highest red and green steps and no blue, so its index is 5 * 36 + 5 * 6 + 0 =
    // 210.
    EXPECT_EQ(FramePixels(frame)[3 * 40 + 5], 210);  // (255, 255, 0)
}

// Indexed bitmaps keep their own indices and table. In the 1-bit row, 0xA5 unpacks from the high
// bit to 1 0 1 0 0 1 0 1, and only the top two bits of 0xC0 belong to the 10-pixel row. In the
// 4-bit row the high nibble comes first, and the low nibble of 0x30 is padding.
TEST(BitmapImport, IndexedRoutes) {
    struct Case {
        const char* Name;
        TPixelFormat Format;
        int Width;
        std::vector<uint8_t> Row;  // bytes of row 0
        std::vector<uint8_t> Indices;
    } cases[] = {
        {"1 bit, 10 wide", pf1bit, 10, {0xA5, 0xC0}, {1, 0, 1, 0, 0, 1, 0, 1, 1, 1}},
        {"4 bit, 3 wide", pf4bit, 3, {0x12, 0x30}, {1, 2, 3}},
        {"8 bit", pf8bit, 4, {7, 0, 15, 9}, {7, 0, 15, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TBitmap bitmap;
        bitmap.Allocate(c.Width, 1, c.Format);
        if (c.Format == pf8bit) {
            std::vector<TRGBQuad> table(16);
            // The quad lists blue, green, red, so entry 15 is blue 15, green 30, red 45. The
            // unequal multiples would expose swapped channels in the check of Entry(15) below.
            for (int i = 0; i < 16; ++i) table[i] = {uint8_t(i), uint8_t(i * 2), uint8_t(i * 3), 0};
            bitmap.SetColorTable(table);
        }
        std::copy(c.Row.begin(), c.Row.end(), bitmap.ScanLine(0));
        TGIFImage image;
        image.SetReductionMethod(rdBlackWhite);  // not used by indexed sources
        AssignGraphic(image, &bitmap);
        const TGIFSubImage& frame = *image.Frames().Frame(0);
        EXPECT_EQ(FramePixels(frame), c.Indices);
        // The 1-bit and 4-bit cases set no table, so their frames are compared with whatever table
        // the bitmap has after Allocate.
        EXPECT_EQ(frame.LocalColorTable().Count(), static_cast<int>(bitmap.ColorTable().size()));
        if (c.Format == pf8bit) {
            EXPECT_EQ(frame.LocalColorTable().Entry(15), (TGIFColor{45, 30, 15}));
        }
    }
}

// Fills the table to its limit of 256 colours, then goes one over. The red channel runs from 0 to
// 255, so the 256 colours are all different.
TEST(BitmapImport, TrueColourListsColoursInOrderOfAppearance) {
    std::vector<TColor> colors;
    for (int i = 0; i < 256; ++i) colors.push_back(test::Rgb(i, 255 - i, i / 2));
    // Colours seen long before come back with their first index.
    std::vector<TColor> pixels = colors;
    // Sixteen repeats, every ninth colour from 0 to 135, bring the list to 272 pixels, which is 16
    // x 17.
    for (int i = 0; i < 16; ++i) pixels.push_back(colors[i * 9]);
    auto bitmap = Bitmap24(16, 17, pixels);
    TGIFImage image;
    image.SetReductionMethod(rdTrueColor);
    AssignGraphic(image, bitmap.get());
    const TGIFSubImage& frame = *image.Frames().Frame(0);
    ASSERT_EQ(frame.LocalColorTable().Count(), 256);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(JoinColor(frame.LocalColorTable().Entry(i)), colors[i]);
    const auto indices = FramePixels(frame);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(indices[i], i);
    // A repeat must find its old entry; a search limited to recent colours would add a second one
    // and overflow the full table.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(indices[256 + i], i * 9);

    // One colour more overflows and leaves the image cleared, with a 0 x 0 screen.
    pixels.back() = RGB(1, 2, 3);
    // RGB(1, 2, 3) is new to the table, because the listed colour with red 1 has green 254. It
    // replaces the last repeat, so the bitmap size stays the same.
    auto tooMany = Bitmap24(16, 17, pixels);
    try {
        AssignGraphic(image, tooMany.get());
        FAIL();
    } catch (const EGIFException& e) {
        EXPECT_STREQ(e.what(), "Color table overflow");
    }
    // The same image held a good frame from the first import, so this also shows that a failed
    // import doesn't bring the old content back.
    EXPECT_TRUE(image.Empty());
    EXPECT_EQ(image.Width(), 0);
    EXPECT_EQ(image.Height(), 0);
}

// The reduction reads the caller's bitmap through a row reader, which
// converts it to 24 bits in place; the true-colour route converts its copy.
TEST(BitmapImport, ReductionConvertsTheCallersBitmapInPlace) {
    // CallerFormatAfter is the format of the caller's own bitmap after the import, which began as
    // 32-bit in each case.
    struct Case {
        TColorReduction Method;
        TPixelFormat CallerFormatAfter;
    } cases[] = {{rdWebCube216, pf24bit}, {rdGrey256, pf24bit}, {rdTrueColor, pf32bit}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.Method));
        TBitmap bitmap;
        bitmap.Allocate(3, 2, pf32bit);
        // Black goes to (0, 0) and (1, 1), and the other four pixels are white.
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) bitmap.SetPixelColor(x, y, x == y ? clBlack : clWhite);
        TGIFImage image;
        image.SetReductionMethod(c.Method);
        AssignGraphic(image, &bitmap);
        ASSERT_EQ(image.Frames().Count(), 1);
        EXPECT_EQ(bitmap.PixelFormat(), c.CallerFormatAfter);
        // Changing the format must not change the picture the caller still holds.
        EXPECT_EQ(bitmap.PixelColor(1, 1), clBlack);
        EXPECT_EQ(bitmap.PixelColor(2, 1), clWhite);
        const TGIFSubImage& frame = *image.Frames().Frame(0);
        const auto indices = FramePixels(frame);
        // Index 4 is pixel (1, 1) and index 5 is pixel (2, 1) in rows of 3. The colours are looked
        // up through the table because each reduction method may number them differently.
        EXPECT_EQ(JoinColor(frame.LocalColorTable().Entry(indices[4])), clBlack);
        EXPECT_EQ(JoinColor(frame.LocalColorTable().Entry(indices[5])), clWhite);
    }
}

// A bitmap without pixels still adds one frame, itself empty, and the import must not fire even a
// starting or ending report.
TEST(BitmapImport, EmptyBitmapGivesAClearedFrameWithoutProgress) {
    TBitmap empty;
    TGIFImage image;
    int reports = 0;
    image.OnProgress = [&](TPersistent*, TProgressStage, int, const std::string&) { ++reports; };
    AssignGraphic(image, &empty);
    ASSERT_EQ(image.Frames().Count(), 1);
    EXPECT_TRUE(image.Frames().Frame(0)->Empty());
    EXPECT_EQ(reports, 0);
}

TEST(BitmapImport, ProgressEvery32Rows) {
    auto bitmap = Bitmap24(2, 70, std::vector<TColor>(140, clRed));
    TGIFImage image;
    std::vector<std::pair<TProgressStage, int>> seen;
    image.OnProgress = [&](TPersistent*, TProgressStage stage, int percent, const std::string& m) {
        // Checked inside the callback, so the text must be the same for each report.
        EXPECT_EQ(m, "Converting...");
        seen.emplace_back(stage, percent);
    };
    AssignGraphic(image, bitmap.get());
    using S = TProgressStage;
    EXPECT_EQ(seen, (std::vector<std::pair<S, int>>{{S::psStarting, 0},
                                                    {S::psRunning, 0},
                                                    {S::psRunning, 46},
                                                    {S::psRunning, 91},
                                                    {S::psEnding, 100}}));
}

TEST(BitmapImport, TransparentSourceGetsABlackKeyEntry) {
    // Red background keyed out, blue mark.
    std::vector<TColor> pixels(12, clRed);
    // Pixel 5 is (1, 1) in rows of 4; the other eleven pixels carry the key colour.
    pixels[5] = clBlue;
    auto bitmap = Bitmap24(4, 3, pixels);
    bitmap->SetTransparent(true);
    bitmap->SetTransparentMode(tmFixed);
    bitmap->SetTransparentColor(clRed);
    TGIFImage image;
    image.SetReductionMethod(rdTrueColor);
    AssignGraphic(image, bitmap.get());
    const TGIFSubImage& frame = *image.Frames().Frame(0);
    // Red is entry 0 and blue entry 1 by order of appearance, and the key is added behind them as
    // entry 2. Red keeps its entry although no pixel uses it any more.
    ASSERT_EQ(frame.LocalColorTable().Count(), 3);
    EXPECT_EQ(JoinColor(frame.LocalColorTable().Entry(2)), clBlack);
    ASSERT_TRUE(frame.HasTransparency());
    ASSERT_NE(frame.ControlBlock(), nullptr);
    EXPECT_EQ(frame.ControlBlock()->KeyIndex(), 2);
    const auto indices = FramePixels(frame);
    // The keyed pixels move from red's index 0 to the key entry 2, while the blue pixel keeps
    // index 1.
    for (int i = 0; i < 12; ++i) EXPECT_EQ(indices[i], i == 5 ? 1 : 2) << i;

    // A key colour that no pixel has adds nothing.
    bitmap->SetTransparentColor(clGreen);
    // Without a match there is no third entry and no control block. Importing into the same image
    // also shows that the earlier frame's transparency doesn't carry over.
    AssignGraphic(image, bitmap.get());
    EXPECT_FALSE(image.Frames().Frame(0)->HasTransparency());
    EXPECT_EQ(image.Frames().Frame(0)->LocalColorTable().Count(), 2);
    EXPECT_EQ(image.Frames().Frame(0)->ExtensionBlocks().Count(), 0);
}

TEST(BitmapImport, FramesCopyFromFramesAndImages) {
    auto bitmap = Bitmap24(3, 1, {clRed, clWhite, clRed});
    TGIFImage source;
    // Red and white are corners of the web cube, so the default reduction keeps them exact and the
    // colours can be compared after rendering.
    AssignGraphic(source, bitmap.get());
    TGIFImage target;
    target.Assign(&source);
    EXPECT_EQ(FramePixels(*target.Frames().Frame(0)), FramePixels(*source.Frames().Frame(0)));
    // A GIF image assigned to a bitmap renders it; a bitmap of it imports again.
    TBitmap rendered;
    rendered.Assign(&source);
    EXPECT_EQ(rendered.Width(), 3);
    EXPECT_EQ(rendered.PixelColor(1, 0), clWhite);
    EXPECT_EQ(rendered.PixelColor(0, 0), RGB(255, 0, 0));
}

// The frame import removed for the length of a test, and put back.
class WithoutFrameImport {
public:
    // SetFrameImport returns the hook it replaces, which is kept here for the destructor to
    // restore. Being tied to scope, the restore also runs when an assertion returns early or an
    // exception leaves the test, so later tests still find the import installed.
    WithoutFrameImport() : saved_(SetFrameImport(nullptr)) {}
    ~WithoutFrameImport() { SetFrameImport(saved_); }
    // A copy would restore the hook a second time, possibly in the middle of another test.
    WithoutFrameImport(const WithoutFrameImport&) = delete;
    WithoutFrameImport& operator=(const WithoutFrameImport&) = delete;

private:
    TFrameImport saved_;
};

// The colour of every pixel of frame 0 as giflib reads the file.
std::vector<DecodedColor> DecodedPixels(TGIFImage& image) {
    const auto decoded = DecodeWithGiflib(SaveToBytes(image));
    // ASSERT_TRUE can't be used here, since it returns without a value and this function returns a
    // vector. A failed decode yields an empty list instead, which then differs from the expected
    // colours.
    EXPECT_TRUE(decoded.Ok) << decoded.Error;
    std::vector<DecodedColor> colours;
    if (!decoded.Ok || decoded.Frames.empty()) return colours;
    const auto& frame = decoded.Frames[0];
    // Only the local table is consulted. An index beyond it makes at() throw, which fails the test
    // instead of reading stray memory.
    for (uint8_t index : frame.Indices) colours.push_back(frame.LocalTable.at(index));
    return colours;
}

// The test sets nothing itself, so a null hook here means that the library's own installation
// didn't run.
TEST(FrameImport, InstalledBeforeMainByThePaletteLibrary) {
    EXPECT_NE(FrameImport(), nullptr);
}

// TGIFImage::Assign and AddFrame reach the palette's import through the
// hook, with the same result as the direct AssignGraphic.
TEST(FrameImport, ImageAssignAndAddFrameImportBitmaps) {
    // On the web cube: 51 102 153 stays, white and black are cube corners.
    const std::vector<TColor> colours = {RGB(51, 102, 153), clWhite, clBlack,
                                         clWhite,           clWhite, RGB(51, 102, 153)};
    const std::vector<DecodedColor> want = {{51, 102, 153},  {255, 255, 255}, {0, 0, 0},
                                            {255, 255, 255}, {255, 255, 255}, {51, 102, 153}};
    for (const bool transparent : {false, true}) {
        SCOPED_TRACE(transparent ? "white transparent" : "opaque");
        // Each import gets a fresh bitmap, because the reduction converts its source in place and
        // a shared one would reach the later imports already changed. The temporary is destroyed
        // right after each call.
        auto make = [&] {
            auto bitmap = Bitmap24(3, 2, colours);
            if (transparent) {
                bitmap->SetTransparent(true);
                bitmap->SetTransparentMode(tmFixed);
                bitmap->SetTransparentColor(clWhite);
            }
            return bitmap;
        };
        // The reference result: the direct call doesn't go through the hook.
        TGIFImage direct;
        AssignGraphic(direct, make().get());

        TGIFImage assigned;
        AddRawFrame(assigned, 1, 1, {clRed}, {0});  // replaced by the Assign
        assigned.Assign(make().get());
        ASSERT_EQ(assigned.Frames().Count(), 1);
        EXPECT_EQ(assigned.Width(), 3);
        EXPECT_EQ(assigned.Height(), 2);
        // Comparing the saved bytes covers table, pixels, extensions and screen size at once.
        EXPECT_EQ(SaveToBytes(assigned), SaveToBytes(direct));
        EXPECT_EQ(assigned.Frames().Frame(0)->HasTransparency(), transparent);
        // Decoded colours are compared only for the opaque case, as a transparent pixel may point
        // to a key entry whose stored colour isn't white.
        if (!transparent) {
            EXPECT_EQ(DecodedPixels(assigned), want);
        }

        TGIFImage added;
        AddRawFrame(added, 1, 1, {clRed}, {0});
        // AddFrame returns the index of the new frame, which is 1 because the raw frame already
        // holds index 0.
        EXPECT_EQ(added.AddFrame(make().get()), 1);
        ASSERT_EQ(added.Frames().Count(), 2);
        EXPECT_EQ(FramePixels(*added.Frames().Frame(1)), FramePixels(*direct.Frames().Frame(0)));
        EXPECT_EQ(added.Frames().Frame(1)->LocalColorTable().Count(),
                  direct.Frames().Frame(0)->LocalColorTable().Count());
        EXPECT_EQ(added.Frames().Frame(1)->HasTransparency(), transparent);
    }
    // A picture assigns its graphic.
    auto bitmap = Bitmap24(3, 2, colours);
    TPicture picture;
    picture.SetBitmap(bitmap.get());
    TGIFImage fromPicture;
    fromPicture.Assign(&picture);
    EXPECT_EQ(DecodedPixels(fromPicture), want);
}

TEST(FrameImport, WithoutItGraphicsAreNotSupported) {
    auto bitmap = Bitmap24(2, 1, {clRed, clWhite});
    // The hook is gone from here to the end of the test, including for the direct call at the
    // bottom.
    WithoutFrameImport noImport;
    // Catches just EGIFException, so an exception of another type escapes and fails the test.
    auto expectNotSupported = [](const std::function<void()>& call) {
        try {
            call();
            ADD_FAILURE() << "no exception";
        } catch (const EGIFException& e) {
            EXPECT_STREQ(e.what(), "Object type not supported for operation");
        }
    };
    TGIFImage image;
    // One frame to begin with, so the checks can tell an AddFrame that leaves the image alone from
    // an Assign that empties it.
    AddRawFrame(image, 1, 1, {clRed}, {0});
    expectNotSupported([&] { image.AddFrame(bitmap.get()); });
    EXPECT_EQ(image.Frames().Count(), 1);  // the new frame was freed
    expectNotSupported([&] { image.Assign(bitmap.get()); });
    EXPECT_TRUE(image.Empty());  // Assign clears first
    // This frame names the image as its owner but is never added to its list, so it tests the
    // frame's own Assign.
    TGIFSubImage frame(&image);
    expectNotSupported([&] { frame.Assign(bitmap.get()); });
    // The direct call needs no hook.
    AssignGraphic(image, bitmap.get());
    EXPECT_EQ(image.Frames().Count(), 1);
}

// A graphic of 2 x 1 pixels that refuses to become a bitmap with the given
// exception and draws itself red on a canvas.
class TRefusingGraphic final : public TGraphic {
public:
    // The callable runs on each attempt to assign this graphic to another object, and the
    // exception it throws selects the path under test.
    explicit TRefusingGraphic(std::function<void()> refuse) : refuse_(std::move(refuse)) {}
    std::string ClassName() const override { return "TRefusingGraphic"; }
    std::unique_ptr<TGraphic> NewInstance() const override { return nullptr; }
    // Fills the whole rectangle with one colour, so an image made by drawing can be recognised by
    // its single red table entry.
    void Draw(TCanvas& canvas, const TRect& rect) const override {
        canvas.BrushColor = clRed;
        canvas.FillRect(rect);
    }
    bool Empty() const override { return false; }
    int Width() const override { return 2; }
    int Height() const override { return 1; }
    // The setters ignore their argument, which fixes the size at 2 x 1.
    void SetWidth(int) override {}
    void SetHeight(int) override {}
    void LoadFromStream(TStream&) override {}
    void SaveToStream(TStream&) override {}

protected:
    // Throws in place of converting, so the importer can't obtain a bitmap by assignment.
    void AssignTo(TPersistent&) const override { refuse_(); }

private:
    std::function<void()> refuse_;
};

TEST(GraphicImport, DrawsAGraphicThatCannotBecomeABitmapButPassesOnOutOfMemory) {
    {
        SCOPED_TRACE("a conversion error: drawn instead");
        // EConvertError means that the graphic can't be converted, so the importer falls back to
        // Draw on a bitmap of its own.
        TRefusingGraphic graphic([] { throw EConvertError("Cannot assign"); });
        TGIFImage image;
        image.SetReductionMethod(rdTrueColor);
        AssignGraphic(image, &graphic);
        ASSERT_EQ(image.Frames().Count(), 1);
        const TGIFSubImage& frame = *image.Frames().Frame(0);
        EXPECT_EQ(frame.FrameWidth(), 2);
        // Exactly one colour shows that the drawing covered both pixels; an untouched one would
        // normally add a second entry.
        ASSERT_EQ(frame.LocalColorTable().Count(), 1);
        EXPECT_EQ(JoinColor(frame.LocalColorTable().Entry(0)), clRed);
    }
    {
        SCOPED_TRACE("out of memory: no second attempt");
        // If this were treated like a conversion error, the graphic would be drawn and a frame
        // would appear. The exception must reach the caller unchanged, with the image left empty.
        TRefusingGraphic graphic([] { throw std::bad_alloc(); });
        TGIFImage image;
        EXPECT_THROW(AssignGraphic(image, &graphic), std::bad_alloc);
        EXPECT_TRUE(image.Empty());
    }
}

TEST(DIBWriter, ErrorsAndLayout) {
    TBitmap target;
    struct Case {
        TPixelFormat Format;
        int Width, Height;
        const char* Error;
    } cases[] = {{pf4bit, 2, 2, "Unsupported PixelFormat"},
                 {pf32bit, 2, 2, "Unsupported PixelFormat"},
                 {pf8bit, 0, 2, "Invalid image dimensions"},
                 {pf24bit, 2, 0, "Invalid image dimensions"}};
    // The constructor itself has to reject these, before a row is asked for. The writer takes
    // 8-bit and 24-bit targets, and neither dimension may be zero.
    for (const Case& c : cases) {
        try {
            TDIBWriter writer(target, c.Format, c.Width, c.Height, nullptr);
            FAIL();
        } catch (const EGIFException& e) {
            EXPECT_STREQ(e.what(), c.Error);
        }
    }
    {
        // The writer has its own scope, and the target bitmap is examined only after the writer
        // has been destroyed.
        TDIBWriter writer(target, pf8bit, 5, 3, MakePalette({{1, 2, 3, 0}, {4, 5, 6, 0}}));
        EXPECT_EQ(writer.PixelBlockSize(), 0u);  // nothing until the first row
        // Each row is filled with its own number, so rows stored in the wrong order would show up
        // in the target.
        for (int y = 0; y < 3; ++y) std::fill_n(writer.RowAddress(y), 5, static_cast<uint8_t>(y));
        // A 40-byte info header plus a full table of 256 entries at 4 bytes each, although the
        // palette names only two colours.
        EXPECT_EQ(writer.InfoSize(), 1064u);
        // Five 8-bit pixels take 5 bytes, rounded up to a multiple of 4, which gives 8; three such
        // rows make the 24 bytes checked next.
        EXPECT_EQ(writer.RowStride(), 8u);
        EXPECT_EQ(writer.PixelBlockSize(), 24u);
        // Rows run from 0 to 2, so 3 is the first one out of range.
        EXPECT_THROW(writer.RowAddress(3), EInvalidGraphicOperation);
    }
    ASSERT_EQ(target.PixelFormat(), pf8bit);
    // The last pixel of the last row, which was filled with 2.
    EXPECT_EQ(target.ScanLine(2)[4], 2);
    ASSERT_EQ(target.ColorTable().size(), 256u);
    // The palette lists red first and the bitmap's table blue first, so 4, 5, 6 comes back as 6,
    // 5, 4. Entries that the palette doesn't name are zero.
    EXPECT_EQ(target.ColorTable()[1], (TRGBQuad{6, 5, 4, 0}));
    EXPECT_EQ(target.ColorTable()[2], TRGBQuad{});
}

// The program's path: web cube, packed by use, white transparent, LZW.
TEST(ProgramPath, StampOnWhiteBecomesATransparentGif) {
    // The stamp covers 32 x 20 = 640 of the 3072 pixels, which leaves 2432 white. Inside it 128
    // pixels are black and 512 blue, so the three colours have clearly different use counts.
    const int width = 64, height = 48;
    std::vector<TColor> pixels(width * height, clWhite);
    for (int y = 10; y < 30; ++y)
        for (int x = 8; x < 40; ++x)
            pixels[y * width + x] = (x + y) % 5 ? RGB(20, 30, 200) : clBlack;
    auto bitmap = Bitmap24(width, height, pixels);
    TGIFImage image;
    AssignGraphic(image, bitmap.get());
    TGIFSubImage& frame = *image.Frames().Frame(0);
    // Sorts the table by use and drops unused colours, so the cube table shrinks to three entries
    // with white, the most frequent, at index 0. It runs before the key colour is set, so white
    // already has its final place by then.
    PackByUse(frame.LocalColorTable());
    auto control = std::make_unique<TGIFGraphicControlExtension>(&frame);
    control->SetUseTransparency(true);
    control->SetKeyColor(clWhite);
    frame.ExtensionBlocks().Add(std::move(control));
    const auto bytes = SaveToBytes(image);

    ASSERT_EQ(frame.LocalColorTable().Count(), 3);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 6), "GIF89a");
    // The top bit is clear, so the file has no global table and the first block follows directly
    // after the 6-byte signature and the 7-byte screen descriptor.
    EXPECT_EQ(bytes[10], 0x11);  // resolution 1, size field 1
    // The graphic control block: introducer, label, length 4, the transparency flag, a delay of
    // zero in two bytes, key index 0 and the terminator.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 13, bytes.begin() + 21),
              (std::vector<uint8_t>{0x21, 0xF9, 0x04, 0x01, 0x00, 0x00, 0x00, 0x00}));
    const auto decoded = DecodeWithGiflib(bytes);
    ASSERT_TRUE(decoded.Ok) << decoded.Error;
    const auto& f = decoded.Frames[0];
    // White is entry 0 and transparent; the ink (20, 30, 200) snapped to (0, 0, 153).
    std::map<int, std::tuple<int, int, int>> colorOf;
    for (size_t i = 0; i < f.Indices.size(); ++i) {
        const auto& c = f.LocalTable[f.Indices[i]];
        // Channels go down to a multiple of 51, not to the nearest one: 200 / 51 gives 3 and so
        // 153, although 204 is closer. In the same way 20 and 30 both become 0.
        const TColor expected = pixels[i] == clWhite   ? clWhite
                                : pixels[i] == clBlack ? clBlack
                                                       : RGB(0, 0, 153);
        ASSERT_EQ(RGB(c.Red, c.Green, c.Blue), expected) << i;
        // Checks both directions: each white pixel has the transparent index, and no ink pixel has
        // it, which would punch a hole in the stamp.
        ASSERT_EQ(f.Indices[i] == 0, pixels[i] == clWhite) << i;
    }
}

}  // namespace
}  // namespace clarovex
