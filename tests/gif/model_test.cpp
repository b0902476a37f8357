// The object model: colour tables, frames, the image and its defaults.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "gif/gif_extensions.h"
#include "gif_oracle.h"
#include "platform/picture.h"
#include "tests/support/colors.h"

namespace clarovex {
namespace {

using test::AddRawFrame;

// The expected values are written out as literals, so changing a default constant makes this test
// fail. CopyOfADefaultImageResetsTheSettings uses the named constants for two of them and would
// follow such a change unnoticed.
TEST(GifImage, Defaults) {
    TGIFImage image;
    EXPECT_TRUE(image.Empty());
    EXPECT_EQ(image.Width(), 0);
    EXPECT_EQ(image.Height(), 0);
    EXPECT_EQ(image.GifVersion(), verNone);
    EXPECT_EQ(image.ReductionMethod(), rdWebCube216);
    EXPECT_EQ(image.DitherMethod(), dtNearest);
    EXPECT_EQ(image.QuantizerBits(), 8);
    EXPECT_EQ(image.EncoderKind(), ekLZW);
    EXPECT_EQ(image.PaintOptions(), 0x068F);
    EXPECT_EQ(image.PlaybackSpeed(), 100);
    EXPECT_EQ(image.PinnedFrame(), -1);
    EXPECT_EQ(image.BackdropColor(), 0x1FFFFFFF);
    EXPECT_EQ(image.ScreenHeader().BackgroundIndex(), 0);
    EXPECT_EQ(image.ScreenHeader().AspectRatio(), 0);
    EXPECT_EQ(image.GlobalColorTable().Count(), 0);
    // A header of its own starts with all seven bytes zero.
    TGIFHeader header(&image);
    for (uint8_t b : header.Descriptor()) EXPECT_EQ(b, 0);
}

// The test registers nothing itself, so the GIF class must already be known to the container when
// the look-ups run. The description is asked for in upper case and the graphic in lower case.
TEST(GifImage, RegisteredWithThePictureContainer) {
    EXPECT_EQ(TPicture::FileFormatDescription("GIF"), "GIF Image");
    auto graphic = TPicture::CreateForExtension("gif");
    ASSERT_NE(graphic, nullptr);
    EXPECT_EQ(graphic->ClassName(), "TGIFImage");
}

// Capacity is rounded up beyond the request: 17 entries give 32, and 33 give 64 rather than 48. It
// does not pass 256, and a smaller request leaves it alone, as when 10 is asked of a table that
// holds 64.
TEST(ColorMap, ReserveGrowsInSteps) {
    struct Case {
        int Before, Ask, Capacity;
    } cases[] = {{0, 1, 16},    {0, 16, 16},   {0, 17, 32},   {0, 33, 64},
                 {0, 225, 256}, {0, 250, 256}, {0, 256, 256}, {64, 10, 64}};
    for (const Case& c : cases) {
        TGIFLocalColorMap table(nullptr);
        if (c.Before) table.Reserve(c.Before);
        table.Reserve(c.Ask);
        EXPECT_EQ(table.Capacity(), c.Capacity) << c.Ask;
    }
}

// The result is the smallest number of bits whose range covers the count, so 4 colours need 2 bits
// and 5 need 3. The two low ends are special: an empty table gives 0, while a single colour still
// gives 1.
TEST(ColorMap, IndexBits) {
    struct Case {
        int Count, Bits;
    } cases[] = {{0, 0}, {1, 1}, {2, 1}, {3, 2},   {4, 2},
                 {5, 3}, {8, 3}, {9, 4}, {129, 8}, {256, 8}};
    for (const Case& c : cases) {
        TGIFLocalColorMap table(nullptr);
        for (int i = 0; i < c.Count; ++i) table.AppendColor(test::Rgb(i, 0, 0));
        EXPECT_EQ(table.IndexBits(), c.Bits) << c.Count;
    }
}

TEST(ColorMap, AppendFindRemove) {
    TGIFLocalColorMap table(nullptr);
    // Red is stored twice, at 2 and at 7, so that the look-ups below show which of two equal
    // entries is found.
    for (int i = 0; i < 10; ++i) table.AppendColor(i == 2 || i == 7 ? clRed : test::Rgb(0, i, 0));
    // An unsorted table yields the last match, a sorted one the first. The sort flag therefore
    // changes the index returned for duplicate colours, not just a bit in the file.
    EXPECT_EQ(table.FindColor(clRed), 7);
    table.SetSortedByUse(true);
    EXPECT_EQ(table.FindColor(clRed), 2);
    EXPECT_EQ(table.FindColor(clBlue), -1);
    // Finding an existing colour leaves the sort flag set. Appending a new one clears it, since
    // the new entry at index 10 need not fit the order by use.
    EXPECT_EQ(table.FindOrAppend(clRed), 2);
    EXPECT_TRUE(table.SortedByUse());
    EXPECT_EQ(table.FindOrAppend(clBlue), 10);
    EXPECT_FALSE(table.SortedByUse());
    table.SetSortedByUse(true);
    // Removal closes the gap, so the red entry moves from 2 to 1 and the count drops from 11 to
    // 10. It clears the sort flag as well.
    table.RemoveAt(0);
    EXPECT_FALSE(table.SortedByUse());
    EXPECT_EQ(table.Count(), 10);
    EXPECT_EQ(table.Entry(1), SplitColor(clRed));
    try {
        // The count is 10, so 10 is the first index that is out of range.
        table.RemoveAt(10);
        FAIL();
    } catch (const EGIFException& e) {
        EXPECT_STREQ(e.what(), "Invalid color index");
    }
    // Colours are 0x00BBGGRR outside the tables, red-green-blue inside.
    table.AppendColor(RGB(1, 2, 3));
    // Each entry takes three bytes, so entry 10 starts at byte 30, with red first and blue at byte
    // 32. ColorAt puts the same bytes back together with red lowest, which gives 0x030201.
    EXPECT_EQ(table.Entries()[3 * 10], 1);
    EXPECT_EQ(table.Entries()[3 * 10 + 2], 3);
    EXPECT_EQ(table.ColorAt(10), 0x030201);
}

TEST(ColorMap, OverflowAtTheTwoHundredFiftySeventhColour) {
    TGIFLocalColorMap table(nullptr);
    for (int i = 0; i < 256; ++i) table.AppendColor(test::Rgb(i, 0, 0));
    // The table is full here, yet the call succeeds, because the colour is found at 255 and
    // nothing has to be appended. The next call asks for a 257th entry and must throw.
    EXPECT_EQ(table.FindOrAppend(RGB(255, 0, 0)), 255);
    try {
        table.AppendColor(clBlue);
        FAIL();
    } catch (const EGIFException& e) {
        EXPECT_STREQ(e.what(), "Color table overflow");
    }
}

// A bad index into a table with colours is reported through the image, and entry 0 is returned in
// place of the missing colour. An empty table has no such entry to fall back on, so it throws.
TEST(ColorMap, ColorAtOutsideTheTable) {
    TGIFImage image;
    std::vector<std::string> problems;
    image.OnProblem = [&](TPersistent*, int, const std::string& m) { problems.push_back(m); };
    TGIFSubImage& frame = AddRawFrame(image, 1, 1, {clRed, clBlue}, {0});
    EXPECT_EQ(frame.LocalColorTable().ColorAt(5), clRed);
    EXPECT_EQ(problems, std::vector<std::string>{"Invalid color index"});
    frame.LocalColorTable().ClearTable();
    EXPECT_THROW(frame.LocalColorTable().ColorAt(0), EGIFException);
}

// Every load replaces the previous content, which is why the count goes from 2 to 1 and then to 0.
// A null palette empties the table, and an empty table in turn yields a null handle.
TEST(ColorMap, LoadsPalettesAndQuadTables) {
    TGIFLocalColorMap table(nullptr);
    table.LoadPaletteHandle(MakePalette({{1, 2, 3, 0}, {4, 5, 6, 0}}));
    EXPECT_EQ(table.Count(), 2);
    EXPECT_EQ(table.Entry(1), (TGIFColor{4, 5, 6}));
    const TRGBQuad quads[] = {{10, 20, 30, 0}};
    table.LoadQuadTable(quads, 1);
    // A quad stores blue first, so 10, 20, 30 becomes red 30, green 20, blue 10.
    EXPECT_EQ(table.Entry(0), (TGIFColor{30, 20, 10}));
    HPALETTE palette = table.MakePaletteHandle();
    ASSERT_EQ(PaletteEntryCount(palette), 1);
    // The exported entry carries 4 in its last byte, although the quad it came from had 0 there.
    EXPECT_EQ(palette->Entries[0], (TPaletteEntry{30, 20, 10, 4}));
    table.LoadPaletteHandle(nullptr);
    EXPECT_EQ(table.Count(), 0);
    EXPECT_EQ(table.MakePaletteHandle(), nullptr);
}

// A frame may outgrow the screen, but the image may not be cut below its frames. Widening the
// frame enlarges the screen and reports it, while setting the image's own width too low throws and
// changes nothing.
TEST(Frame, BoundsDefineTheScreenOfANewImage) {
    TGIFImage image;
    std::vector<std::string> problems;
    image.OnProblem = [&](TPersistent*, int, const std::string& m) { problems.push_back(m); };
    TGIFSubImage& frame = AddRawFrame(image, 40, 30, {clRed}, {});
    EXPECT_EQ(image.Width(), 40);
    EXPECT_EQ(image.Height(), 30);
    EXPECT_TRUE(problems.empty());
    // One byte per pixel: 40 x 30 gives 1200, and after the widening 50 x 30 gives 1500.
    EXPECT_EQ(frame.DataSize(), 1200u);
    frame.SetFrameWidth(50);
    EXPECT_EQ(frame.DataSize(), 1500u);
    EXPECT_EQ(image.Width(), 50);
    // The comparison covers the order too: the width report comes before the one about the logical
    // screen, and the first frame caused neither.
    EXPECT_EQ(problems, (std::vector<std::string>{"Image width too small for contained frames",
                                                  "Image exceeds Logical Screen size"}));
    try {
        image.SetWidth(49);
        FAIL();
    } catch (const EGIFException& e) {
        EXPECT_STREQ(e.what(), "Image width too small for contained frames");
    }
    EXPECT_EQ(image.Width(), 50);
    EXPECT_THROW(image.SetHeight(29), EGIFException);
    image.SetWidth(60);
    EXPECT_EQ(image.Width(), 60);
}

TEST(Frame, PixelAccess) {
    TGIFImage image;
    // Pixels are given row by row, so row 1 starts at the fourth value, which is 1.
    TGIFSubImage& frame = AddRawFrame(image, 3, 2, {clRed, clBlue}, {0, 1, 0, 1, 1, 0});
    EXPECT_EQ(frame.IndexAt(1, 0), 1);
    EXPECT_EQ(frame.ScanlineAt(1)[0], 1);
    // The pairs are x, y. They step just outside each edge: x of -1 and 3 for a width of 3, y of
    // -1 and 2 for a height of 2.
    for (auto xy : {std::pair{-1, 0}, std::pair{3, 0}, std::pair{0, 2}, std::pair{0, -1}}) {
        try {
            frame.IndexAt(xy.first, xy.second);
            FAIL();
        } catch (const EGIFException& e) {
            EXPECT_STREQ(e.what(), "Invalid pixel coordinates");
        }
    }
    // This frame is made for the image without being added to its list. It has no size, so there
    // is nothing to allocate and asking for pixel data throws.
    TGIFSubImage empty(&image);
    EXPECT_TRUE(empty.Empty());
    EXPECT_THROW(empty.EnsurePixelData(), EGIFException);
}

// A local table with colours wins over the global one. An empty local table gives way only to a
// global table that has colours, so with both empty the local one is active. That makes appending
// to either table change the answer.
TEST(Frame, ActiveTableAndVersion) {
    TGIFImage image;
    TGIFSubImage& frame = AddRawFrame(image, 1, 1, {}, {0});
    EXPECT_EQ(&frame.ActiveColorTable(), &frame.LocalColorTable());
    image.GlobalColorTable().AppendColor(clRed);
    EXPECT_EQ(&frame.ActiveColorTable(), &image.GlobalColorTable());
    frame.LocalColorTable().AppendColor(clBlue);
    EXPECT_EQ(&frame.ActiveColorTable(), &frame.LocalColorTable());
    EXPECT_EQ(frame.RequiredVersion(), ver87a);
    // Version 87a is enough for a plain frame with a local table. The sort flag on that table
    // raises the requirement to 89a.
    frame.LocalColorTable().SetSortedByUse(true);
    EXPECT_EQ(frame.RequiredVersion(), ver89a);
}

TEST(Frame, FreeingAFrameDetachesIt) {
    TGIFImage image;
    AddRawFrame(image, 1, 1, {clRed}, {0});
    AddRawFrame(image, 1, 1, {clRed}, {0});
    // Detach takes the frame out of the list and hands over its ownership, so the image no longer
    // counts it and the frame can be freed on its own. The one left is at index 0 and is deleted
    // through the list.
    std::unique_ptr<TGIFItem> second = image.Frames().Detach(1);
    EXPECT_EQ(image.Frames().Count(), 1);
    second.reset();
    image.Frames().Delete(0);
    EXPECT_TRUE(image.Empty());
}

TEST(GifImage, AddFrameAcceptsGraphicsOnly) {
    TGIFImage image;
    // A colour table serves as the wrong argument here: the call accepts its type, so the refusal
    // comes at run time as an exception.
    TGIFLocalColorMap notAGraphic(nullptr);
    try {
        image.AddFrame(&notAGraphic);
        FAIL();
    } catch (const EGIFException& e) {
        EXPECT_STREQ(e.what(), "Object type not supported for operation");
    }
}

TEST(GifImage, FitScreenToFramesNeverLowers) {
    TGIFImage image;
    TGIFSubImage& frame = AddRawFrame(image, 4, 4, {clRed}, {});
    // Writing the descriptor byte directly bypasses the frame setter, so the screen is still 4
    // wide until it is fitted. Fitting then needs 10 + 4 = 14 columns.
    frame.Descriptor()[1] = 10;  // left 10, as a reader stores it
    image.FitScreenToFrames();
    EXPECT_EQ(image.Width(), 14);
    EXPECT_EQ(image.Height(), 4);
    // The frame needs 4 rows only, so a height of 20 that survives the second fit shows that
    // fitting raises the screen size and does not cut it.
    image.SetHeight(20);
    image.FitScreenToFrames();
    EXPECT_EQ(image.Height(), 20);
}

TEST(GifImage, CopyIsDeep) {
    TGIFImage source;
    TGIFSubImage& frame = AddRawFrame(source, 2, 1, {clRed, clWhite}, {1, 0});
    auto control = std::make_unique<TGIFGraphicControlExtension>(&frame);
    control->SetUseTransparency(true);
    control->SetKeyIndex(1);
    // The list takes over the block, so control is empty after this line. Later checks reach the
    // block through ControlBlock.
    frame.ExtensionBlocks().Add(std::move(control));
    source.SetReductionMethod(rdGrey256);
    source.SetEncoderKind(ekRLE);

    TGIFImage copy;
    copy.Assign(&source);
    ASSERT_EQ(copy.Frames().Count(), 1);
    TGIFSubImage& c = *copy.Frames().Frame(0);
    EXPECT_NE(&c, &frame);
    EXPECT_EQ(c.IndexAt(0, 0), 1);
    EXPECT_TRUE(c.HasTransparency());
    ASSERT_NE(c.ControlBlock(), nullptr);
    EXPECT_NE(c.ControlBlock(), frame.ControlBlock());
    EXPECT_EQ(c.ControlBlock()->KeyIndex(), 1);
    EXPECT_EQ(copy.Width(), 2);
    EXPECT_EQ(copy.ReductionMethod(), rdGrey256);
    EXPECT_EQ(copy.EncoderKind(), ekLZW);  // not copied
    // The source saves with the RLE encoder and the copy with LZW, yet the bytes agree: two
    // different pixels hold neither a run nor a repeated string to shorten. A larger frame could
    // come out differently.
    EXPECT_EQ(test::SaveToBytes(copy), test::SaveToBytes(source));
}

TEST(GifImage, CopyTakesTheScreenAndTheDrawingAndImportSettings) {
    TGIFImage source;
    AddRawFrame(source, 2, 1, {clRed, clWhite}, {1, 0});
    source.ScreenHeader().SetBackgroundIndex(1);
    source.ScreenHeader().SetAspectRatio(49);
    source.SetPainterPriority(tpHighest);
    source.SetBackdropColor(clNavy);
    source.SetPaintOptions(0x0101);
    source.SetReductionMethod(rdGrey256);
    source.SetDitherMethod(dtBurkes);
    source.SetPinnedFrame(3);
    source.SetQuantizerBits(5);
    source.SetEncoderKind(ekRLE);
    source.SetPlaybackSpeed(250);
    // Each event says which of the five it is and whom it was sent for.
    std::vector<std::pair<std::string, TPersistent*>> calls;
    // The handler holds a reference to calls and must not be run after calls is gone. It holds the
    // name as a pointer, which is fine for the string literals passed below.
    auto recorder = [&calls](const char* name) {
        return [&calls, name](TPersistent* sender) { calls.emplace_back(name, sender); };
    };
    source.OnStartPaint = recorder("start");
    source.OnPaint = recorder("paint");
    source.OnAfterPaint = recorder("after");
    source.OnLoop = recorder("loop");
    source.OnEndPaint = recorder("end");

    TGIFImage copy;
    // These values differ from both the defaults, 8 and 100, and the source's 5 and 250. After the
    // copy they show that the receiver's own settings were kept rather than reset or overwritten.
    copy.SetQuantizerBits(6);
    copy.SetPlaybackSpeed(40);
    copy.Assign(&source);

    EXPECT_EQ(copy.ScreenHeader().BackgroundIndex(), 1);
    EXPECT_EQ(copy.ScreenHeader().AspectRatio(), 49);
    EXPECT_EQ(copy.PainterPriority(), tpHighest);
    EXPECT_EQ(copy.BackdropColor(), clNavy);
    EXPECT_EQ(copy.PaintOptions(), 0x0101);
    EXPECT_EQ(copy.ReductionMethod(), rdGrey256);
    EXPECT_EQ(copy.DitherMethod(), dtBurkes);
    EXPECT_EQ(copy.PinnedFrame(), 3);
    // Not copied: the receiver keeps its own.
    EXPECT_EQ(copy.QuantizerBits(), 6);
    EXPECT_EQ(copy.EncoderKind(), ekLZW);
    EXPECT_EQ(copy.PlaybackSpeed(), 40);

    // The order here must match that in want, because the recorded calls are compared as a
    // sequence.
    const TGIFPaintEvent* events[] = {&copy.OnStartPaint, &copy.OnPaint, &copy.OnAfterPaint,
                                      &copy.OnLoop, &copy.OnEndPaint};
    for (const TGIFPaintEvent* event : events) {
        // An event without a handler cannot be called, so the test stops here if one was not
        // copied.
        ASSERT_TRUE(*event);
        (*event)(&copy);
    }
    const std::vector<std::pair<std::string, TPersistent*>> want = {
        {"start", &copy}, {"paint", &copy}, {"after", &copy}, {"loop", &copy}, {"end", &copy}};
    EXPECT_EQ(calls, want);
}

// Copying must also carry over default values and unset handlers. The receiver starts with other
// settings and a loop handler, so anything that Assign skipped would still be visible afterwards.
TEST(GifImage, CopyOfADefaultImageResetsTheSettings) {
    TGIFImage source;
    AddRawFrame(source, 1, 1, {clRed}, {0});
    TGIFImage copy;
    copy.SetPainterPriority(tpIdle);
    copy.SetBackdropColor(clRed);
    copy.SetPaintOptions(0);
    copy.SetDitherMethod(dtSierra);
    copy.SetPinnedFrame(0);
    copy.OnLoop = [](TPersistent*) {};
    copy.Assign(&source);
    EXPECT_EQ(copy.PainterPriority(), tpNormal);
    EXPECT_EQ(copy.BackdropColor(), DefaultBackdropColor);
    EXPECT_EQ(copy.PaintOptions(), DefaultPaintOptions);
    EXPECT_EQ(copy.DitherMethod(), dtNearest);
    EXPECT_EQ(copy.PinnedFrame(), -1);
    EXPECT_FALSE(copy.OnLoop);
}

}  // namespace
}  // namespace clarovex
