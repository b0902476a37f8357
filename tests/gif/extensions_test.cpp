// Extension blocks: layouts both ways, the registries, frame transparency.
#include <gtest/gtest.h>

#include "gif/gif_extensions.h"
#include "gif_builder.h"
#include "gif_oracle.h"
#include "palette/pack_by_use.h"
#include "tests/support/colors.h"

namespace clarovex {
namespace {

using test::AddRawFrame;
using test::Hex;
using test::TGifBuilder;

// Returns the complete block, from the 0x21 introducer to the zero terminator.
std::vector<uint8_t> Written(TGIFExtension& extension) {
    TMemoryStream stream;
    extension.SaveToStream(stream);
    return stream.Bytes();
}

struct Problems {
    std::vector<std::string> Messages;
    void Attach(TGIFImage& image) {
        // The handler holds a pointer to this object, so it must neither move nor go away while
        // the image can still report. Each report is also checked to have severity 1.
        image.OnProblem = [this](TPersistent*, int severity, const std::string& m) {
            EXPECT_EQ(severity, 1);
            Messages.push_back(m);
        };
    }
};

// The order is pack the table, create the control, switch transparency on, set the key colour.
// Packing has to come first because the control stores an index, not a colour: in the second case
// white moves from 1 to 0, and a key taken earlier would then point at black.
TEST(GraphicControl, TheProgramsFourSteps) {
    struct Case {
        std::vector<TColor> Colors;
        std::vector<uint8_t> Pixels;
        uint8_t Key;
        int CountAfter;
        bool Sorted;
    } cases[] = {
        {{clWhite, clBlack}, {0, 0, 0, 1}, 0, 2, true},
        {{clBlack, clWhite}, {1, 1, 1, 0}, 0, 2, true},  // white most used: index 0 after packing
        {{clBlack, clRed}, {0, 0, 1, 1}, 2, 3, false},   // no white: appended
    };
    for (const Case& c : cases) {
        TGIFImage image;
        TGIFSubImage& frame = AddRawFrame(image, 2, 2, c.Colors, c.Pixels);
        PackByUse(frame.LocalColorTable());
        auto control = std::make_unique<TGIFGraphicControlExtension>(&frame);
        // The constructor already ties the control to the frame, before the extension list owns
        // it.
        EXPECT_EQ(frame.ControlBlock(), control.get());
        EXPECT_EQ(Hex(std::vector<uint8_t>(control->Bytes().begin(), control->Bytes().end())),
                  "04 00 00 00 00 00");
        control->SetUseTransparency(true);
        EXPECT_TRUE(frame.HasTransparency());
        control->SetKeyColor(clWhite);
        EXPECT_EQ(control->KeyIndex(), c.Key);
        // Taken before the move, which empties the pointer but leaves the object where it is.
        TGIFGraphicControlExtension& ref = *control;
        frame.ExtensionBlocks().Add(std::move(control));
        // Introducer, label, size 4, flags with bit 0 for transparency, two delay bytes, key
        // index, terminator.
        EXPECT_EQ(Written(ref), (std::vector<uint8_t>{0x21, 0xF9, 4, 1, 0, 0, c.Key, 0}));
        EXPECT_EQ(frame.LocalColorTable().Count(), c.CountAfter);
        // White appended behind black and red gets index 2 and ends the order by use, hence the
        // false in the third case.
        EXPECT_EQ(frame.LocalColorTable().SortedByUse(), c.Sorted);
    }
}

// White is not among the 256 reds, so it would need a 257th entry. A colour that is already
// present needs no room, so the full table still accepts RGB(7, 0, 0) and the control stays usable
// after the failed call.
TEST(GraphicControl, KeyColorOnAFullTableOverflows) {
    TGIFImage image;
    std::vector<TColor> colors;
    for (int i = 0; i < 256; ++i) colors.push_back(test::Rgb(i, 0, 0));
    TGIFSubImage& frame = AddRawFrame(image, 1, 1, colors, {0});
    TGIFGraphicControlExtension control(&frame);
    try {
        control.SetKeyColor(clWhite);
        FAIL();
    } catch (const EGIFException& e) {
        EXPECT_STREQ(e.what(), "Color table overflow");
    }
    control.SetKeyColor(RGB(7, 0, 0));
    EXPECT_EQ(control.KeyIndex(), 7);
}

TEST(GraphicControl, KeyIndexOutsideTheActiveTable) {
    // The bound is the number of entries, not of different colours, since all of them are red
    // here: with 20 entries 19 is the last valid index and 20 is already refused. In the last case
    // neither the frame nor the image has colours, so there is nothing to check against and 40 is
    // kept.
    struct Case {
        int Colors;
        uint8_t Set, Stored;
        bool Reported;
    } cases[] = {{20, 40, 0, true}, {20, 19, 19, false}, {20, 20, 0, true}, {0, 40, 40, false}};
    for (const Case& c : cases) {
        TGIFImage image;
        Problems problems;
        problems.Attach(image);
        std::vector<TColor> colors(c.Colors, clRed);
        TGIFSubImage& frame = AddRawFrame(image, 1, 1, colors, {0});
        TGIFGraphicControlExtension control(&frame);
        control.SetKeyIndex(c.Set);
        EXPECT_EQ(control.KeyIndex(), c.Stored);
        EXPECT_EQ(problems.Messages, c.Reported ? std::vector<std::string>{"Invalid color index"}
                                                : std::vector<std::string>{});
    }
}

TEST(GraphicControl, FlagsAndFields) {
    TGIFImage image;
    TGIFSubImage& frame = AddRawFrame(image, 1, 1, {clRed}, {0});
    TGIFGraphicControlExtension control(&frame);
    control.SetUseTransparency(true);
    control.SetDisposalMethod(2);
    // Disposal method 2 sits from bit 2 up, giving 8, and transparency adds bit 0: 9 in total.
    EXPECT_EQ(control.Bytes()[1], 0x09);
    EXPECT_EQ(control.DisposalMethod(), 2);
    control.SetFrameDelay(0x1234);
    // The delay is stored low byte first, after the size byte and the flags.
    EXPECT_EQ(control.Bytes()[2], 0x34);
    EXPECT_EQ(control.Bytes()[3], 0x12);
    control.SetUseTransparency(false);
    // Clearing transparency touches only its own bit; the disposal method stays as 8.
    EXPECT_EQ(control.Bytes()[1], 0x08);
    EXPECT_FALSE(frame.HasTransparency());
}

TEST(GraphicControl, FreeingItClearsTheFrameState) {
    TGIFImage image;
    TGIFSubImage& frame = AddRawFrame(image, 1, 1, {clRed}, {0});
    auto control = std::make_unique<TGIFGraphicControlExtension>(&frame);
    control->SetUseTransparency(true);
    frame.ExtensionBlocks().Add(std::move(control));
    ASSERT_TRUE(frame.HasTransparency());
    // The list owns the control, so deleting the entry destroys it, and that must clear both the
    // transparency and the frame's pointer, or the frame would keep referring to a freed object.
    frame.ExtensionBlocks().Delete(0);
    EXPECT_FALSE(frame.HasTransparency());
    EXPECT_EQ(frame.ControlBlock(), nullptr);
    EXPECT_EQ(frame.ExtensionBlocks().Count(), 0);
    // A second one does not take over the frame's control block.
    TGIFGraphicControlExtension first(&frame), second(&frame);
    // The first can register only because the deletion above left the frame without a control
    // block.
    EXPECT_EQ(frame.ControlBlock(), &first);
}

TEST(GraphicControl, ShortBlockIsReportedAndChangesNothing) {
    TGIFImage image;
    Problems problems;
    problems.Attach(image);
    TGIFSubImage& frame = AddRawFrame(image, 1, 1, {clRed}, {0});
    TGIFGraphicControlExtension control(&frame);
    // The data breaks off after the flags and one delay byte. The flags byte 01 would switch
    // transparency on, so the frame staying opaque shows that nothing is applied before the whole
    // block has been read.
    auto stream = TGifBuilder().Raw({0x21, 0xF9, 0x04, 0x01, 0x00}).Stream();
    control.LoadFromStream(stream);
    EXPECT_EQ(problems.Messages, std::vector<std::string>{"Premature end of data"});
    EXPECT_FALSE(frame.HasTransparency());
    auto full = TGifBuilder().Raw({0x21, 0xF9, 0x04, 0x01, 0x0A, 0x00, 0x03, 0x00}).Stream();
    control.LoadFromStream(full);
    EXPECT_TRUE(frame.HasTransparency());
    // Index 3 is kept although the table has one colour: loading does not replace it with 0 the
    // way SetKeyIndex does.
    EXPECT_EQ(control.KeyIndex(), 3);
    EXPECT_EQ(control.FrameDelay(), 10);
}

TEST(Extensions, CommentAndTextLayouts) {
    TGIFImage image;
    TGIFSubImage& frame = AddRawFrame(image, 1, 1, {clRed}, {0});
    TGIFCommentExtension comment(&frame);
    comment.CommentLines() = {"ab", ""};
    // The empty line is left out, because a sub-block of length 0 would be taken for the
    // terminator. It is therefore lost when the comment is read back.
    EXPECT_EQ(Hex(Written(comment)), "21 FE 02 61 62 00");
    auto stream = TMemoryStream(Written(comment));
    TGIFCommentExtension back(&frame);
    back.LoadFromStream(stream);
    EXPECT_EQ(back.CommentLines(), std::vector<std::string>{"ab"});

    // A line longer than 255 bytes reads back as several lines.
    comment.CommentLines() = {std::string(300, 'x')};
    auto longStream = TMemoryStream(Written(comment));
    back.LoadFromStream(longStream);
    // Loading replaces the lines of the earlier read, so "ab" is gone. Each sub-block becomes one
    // line, and with at most 255 bytes in each, 300 characters split into 255 and 45.
    EXPECT_EQ(back.CommentLines(),
              (std::vector<std::string>{std::string(255, 'x'), std::string(45, 'x')}));

    TGIFTextExtension text(&frame);
    text.SetGrid(1, 2, 300, 4);
    text.SetCell(8, 16);
    text.SetColorIndices(1, 0);
    text.TextLines() = {"Hi"};
    // The 0C counts twelve bytes: left 1, top 2, width 300 as 2C 01 and height 4 in two bytes
    // each, low byte first, then cell size 8 by 16 and the two colour indices. The text follows in
    // its own sub-blocks.
    EXPECT_EQ(Hex(Written(text)), "21 01 0C 01 00 02 00 2C 01 04 00 08 10 01 00 02 48 69 00");
    auto textStream = TMemoryStream(Written(text));
    TGIFTextExtension textBack(&frame);
    textBack.LoadFromStream(textStream);
    EXPECT_EQ(textBack.GridWidth(), 300);
    EXPECT_EQ(textBack.TextLines(), std::vector<std::string>{"Hi"});
}

TEST(Extensions, LoopingExtensionLayout) {
    TGIFImage image;
    TGIFSubImage& frame = AddRawFrame(image, 1, 1, {clRed}, {0});
    TGIFAppExtNSLoop loop(&frame);
    const auto bytes = Written(loop);
    EXPECT_EQ(bytes.size(), 19u);
    // A repetition count of 0 is still written, but with no buffer hint set there is no second
    // sub-block.
    EXPECT_EQ(Hex(bytes), "21 FF 0B 4E 45 54 53 43 41 50 45 32 2E 30 03 01 00 00 00");
    loop.SetRepetitions(5);
    loop.SetBufferHint(0x01020304);
    const auto hinted = Written(loop);
    // Skips the first 14 bytes: introducer, label, size and the 11-byte identity. What is left is
    // sub-block 1 with the repetitions and sub-block 2 with the hint, both low byte first.
    EXPECT_EQ(Hex(std::vector<uint8_t>(hinted.begin() + 14, hinted.end())),
              "03 01 05 00 05 02 04 03 02 01 00");
    auto stream = TMemoryStream(hinted);
    TGIFAppExtNSLoop back(&frame);
    back.LoadFromStream(stream);
    EXPECT_EQ(back.Repetitions(), 5);
    EXPECT_EQ(back.BufferHint(), 0x01020304u);
    // The terminator must be consumed as well, or the next read of a list would start on it.
    EXPECT_EQ(stream.Position(), stream.Size());
}

TEST(Extensions, LoopingSubBlockTooShortIsInvalid) {
    TGIFImage image;
    TGIFSubImage& frame = AddRawFrame(image, 1, 1, {clRed}, {0});
    // Both sub-blocks are complete by their own length byte but too short for their kind: the
    // repetitions need 3 bytes including the id and get 2, the hint needs 5 and gets 4.
    for (auto bytes : {std::vector<uint8_t>{0x02, 0x01, 0x00, 0x00},
                       std::vector<uint8_t>{0x04, 0x02, 0x00, 0x00, 0x00, 0x00}}) {
        TGifBuilder w;
        w.Raw({0x21, 0xFF, 0x0B}).Text("NETSCAPE2.0");
        auto data = w.Bytes();
        data.insert(data.end(), bytes.begin(), bytes.end());
        TMemoryStream stream(data);
        TGIFAppExtNSLoop loop(&frame);
        try {
            loop.LoadFromStream(stream);
            FAIL();
        } catch (const EGIFException& e) {
            EXPECT_STREQ(e.what(), "Invalid GIF data");
        }
    }
}

// Reading a frame's extension list through the registries.
TEST(ExtensionList, ReadsEachKindByLabelAndIdentity) {
    TGifBuilder w;
    w.Raw({0x21, 0xF9, 0x04, 0x01, 0x00, 0x00, 0x02, 0x00});
    w.Raw({0x21, 0xFE}).SubBlocks({'h', 'i'});
    w.Raw({0x21, 0xFF, 0x0B}).Text("NETSCAPE2.0").Raw({0x03, 0x01, 0x07, 0x00, 0x00});
    w.Raw({0x21, 0xFF, 0x0B}).Text("ANIMEXTS1.0").Raw({0x03, 0x01, 0x02, 0x00, 0x00});
    w.Raw({0x21, 0xFF, 0x0B}).Text("XMP DataXMP").Raw({0x02, 0xAA, 0xBB, 0x01, 0xCC, 0x00});
    w.Raw({0x21, 0x01, 0x0C, 0, 0, 0, 0, 8, 0, 8, 0, 8, 8, 1, 0}).SubBlocks({'t'});
    // The image separator ends the list. It belongs to the frame that follows, so ReadItems has to
    // leave it unread.
    w.Raw({0x2C});
    TMemoryStream stream = w.Stream();
    TGIFImage image;
    TGIFSubImage& frame = AddRawFrame(image, 1, 1, {clRed, clBlue, clWhite}, {0});
    frame.ExtensionBlocks().ReadItems(stream);
    EXPECT_EQ(stream.Position(), stream.Size() - 1);  // back at the separator
    // Both loop identities lead to the same class, while an identity nobody registered falls to
    // the unknown kind, which keeps its data as it came.
    const std::vector<std::string> kinds = {"TGIFGraphicControlExtension",
                                            "TGIFCommentExtension",
                                            "TGIFAppExtNSLoop",
                                            "TGIFAppExtNSLoop",
                                            "TGIFUnknownAppExtension",
                                            "TGIFTextExtension"};
    ASSERT_EQ(frame.ExtensionBlocks().Count(), static_cast<int>(kinds.size()));
    for (size_t i = 0; i < kinds.size(); ++i)
        EXPECT_EQ(frame.ExtensionBlocks().Extension(static_cast<int>(i))->ClassName(), kinds[i]);
    EXPECT_TRUE(frame.HasTransparency());
    EXPECT_EQ(frame.ControlBlock(), frame.ExtensionBlocks().Extension(0));
    auto* unknown = static_cast<TGIFUnknownAppExtension*>(frame.ExtensionBlocks().Extension(4));
    // The payload stays split into its original sub-blocks of 2 and 1 bytes; joined together it
    // could not be written back unchanged.
    ASSERT_EQ(unknown->RawBlocks().size(), 2u);
    EXPECT_EQ(unknown->RawBlocks()[1].Data, std::vector<uint8_t>{0xCC});
    // Written back byte for byte.
    TMemoryStream out;
    frame.ExtensionBlocks().SaveItems(out);
    // Leaves out the separator, which SaveItems does not write. The match also needs the second
    // loop extension to remember that it was read as ANIMEXTS1.0.
    EXPECT_EQ(Hex(out.Bytes()), Hex(std::vector<uint8_t>(w.Bytes().begin(), w.Bytes().end() - 1)));
}

TEST(ExtensionList, ReadingErrors) {
    // Exactly one of Error and Reported is set in each case: the first three stop with an
    // exception, the last only calls the problem handler.
    struct Case {
        const char* Name;
        std::vector<uint8_t> Bytes;
        const char* Error;  // nullptr: reported instead
        const char* Reported;
    } cases[] = {
        {"unknown label", {0x21, 0x02, 0x00}, "Unknown extension type", nullptr},
        {"app block size 9",
         {0x21, 0xFF, 0x09, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00},
         "Unsupported Application Extension block size",
         nullptr},
        {"truncated text block", {0x21, 0x01, 0x0C, 0, 0}, "Premature end of data", nullptr},
        {"stray byte", {0x99, 0x2C}, nullptr, "Invalid extension introducer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TGIFImage image;
        Problems problems;
        problems.Attach(image);
        TGIFSubImage& frame = AddRawFrame(image, 1, 1, {clRed}, {0});
        TMemoryStream stream(c.Bytes);
        if (c.Error) {
            try {
                frame.ExtensionBlocks().ReadItems(stream);
                FAIL();
            } catch (const EGIFException& e) {
                EXPECT_STREQ(e.what(), c.Error);
            }
            // An extension that fails while it is being read must not stay in the list half
            // filled.
            EXPECT_EQ(frame.ExtensionBlocks().Count(), 0);
        } else {
            frame.ExtensionBlocks().ReadItems(stream);
            EXPECT_EQ(problems.Messages, std::vector<std::string>{c.Reported});
            // The stray byte is not consumed, so the caller finds the stream where it was.
            EXPECT_EQ(stream.Position(), 0);
        }
    }
}

TEST(ExtensionList, IdentificationLeavesTheStreamWhereItWas) {
    // Two outcomes look alike. Data that ends before the identity is complete gives the general
    // TGIFApplicationExtension, while a readable identity without a match gives
    // TGIFUnknownAppExtension.
    struct Case {
        std::vector<uint8_t> Bytes;  // after the introducer
        const char* Class;
    } cases[] = {
        {{0xF9, 0x04}, "TGIFGraphicControlExtension"},
        {{0xFF, 0x0B, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 0x03},
         "TGIFAppExtNSLoop"},
        {{0xFF, 0x0A, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', 0x03},
         "TGIFUnknownAppExtension"},
        {{0xFF, 0x0C, 0x01}, "TGIFApplicationExtension"},
        {{0xFF, 0x0C, 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', '1', '2', '3', 'x', 0x02},
         "TGIFUnknownAppExtension"},
        // Only a block of exactly 11 bytes is looked up by its identity.
        {{0xFF, 0x0C, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 'x', 0x03},
         "TGIFUnknownAppExtension"},
        // Only a first payload sub-block of 10 or 11 bytes is read as a block again.
        {{0xFF, 0x0B, 'N',  'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 0x0C,
          0x01, 0x05, 0x00, 0,   0,   0,   0,   0,   0,   0,   0,   0,   0x00},
         "TGIFAppExtNSLoop"},
        {{0xFF, 0x0B, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0',
          0x0B, 'A',  'B', 'C', 'D', 'E', 'F', 'G', 'H', '1', '2', '3', 0x00},
         "TGIFUnknownAppExtension"},
        {{0xFF, 0x0B, 'a', 'b'}, "TGIFApplicationExtension"},
        {{0x02}, nullptr},
        {{}, nullptr},
    };
    for (const Case& c : cases) {
        TMemoryStream stream(c.Bytes);
        const TGIFExtensionClass* kind = IdentifyExtension(stream);
        // Holds for truncated, unknown and empty input too, so the class that is chosen can read
        // its block from the start.
        EXPECT_EQ(stream.Position(), 0);
        if (c.Class) {
            ASSERT_NE(kind, nullptr);
            EXPECT_STREQ(kind->Name, c.Class);
        } else {
            // Label 0x02 has no class; it is the label that makes ReadItems throw "Unknown
            // extension type" in the test above.
            EXPECT_EQ(kind, nullptr);
        }
    }
}

TEST(Extensions, EveryKindRequires89a) {
    TGIFImage image;
    TGIFSubImage& frame = AddRawFrame(image, 1, 1, {clRed}, {0});
    EXPECT_EQ(frame.RequiredVersion(), ver87a);
    EXPECT_EQ(image.GifVersion(), ver87a);
    // These two are built for the frame but never added to its list, so they are asked for their
    // version directly.
    TGIFTextExtension text(&frame);
    TGIFAppExtNSLoop loop(&frame);
    EXPECT_EQ(text.RequiredVersion(), ver89a);
    EXPECT_EQ(loop.RequiredVersion(), ver89a);
    // A single comment in the list is enough to raise the frame, and through it the image, from
    // 87a to 89a.
    frame.ExtensionBlocks().Add(std::make_unique<TGIFCommentExtension>(&frame));
    EXPECT_EQ(frame.RequiredVersion(), ver89a);
    EXPECT_EQ(image.GifVersion(), ver89a);
}

}  // namespace
}  // namespace clarovex
