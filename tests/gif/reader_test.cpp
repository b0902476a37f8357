// Reading hand-made GIF streams into the object model: signature, screen,
// frames, extensions, lenient reports and fatal errors; round trips through
// the writer with both encoders; loading through the picture container.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "gif/gif_extensions.h"
#include "gif/gif_image.h"
#include "gif/gif_texts.h"
#include "gif_builder.h"
#include "gif_oracle.h"
#include "platform/picture.h"
#include "platform/stream.h"
#include "tests/support/colors.h"
#include "tests/support/test_files.h"

namespace clarovex {
namespace {

using test::PackCodes;
using test::TGifBuilder;

// What one load leaves behind. An empty Error means that the load did not throw; Image stays
// usable after a failed load and holds the frames read before the failure.
struct TLoaded {
    std::unique_ptr<TGIFImage> Image = std::make_unique<TGIFImage>();
    std::vector<std::string> Problems;
    std::string Error;
    int64_t Position = 0;

    bool Reported(const std::string& text) const {
        return std::find(Problems.begin(), Problems.end(), text) != Problems.end();
    }
};

// Runs one load and records its reports, error and final stream position. Only EGIFException
// counts as an expected failure; an exception of another type would escape and fail the calling
// test.
TLoaded Load(const std::vector<uint8_t>& bytes) {
    TLoaded result;
    result.Image->OnProblem = [&result](TPersistent*, int severity, const std::string& message) {
        // Every problem reported during a load is expected to have severity 1, so this is checked
        // here for all tests that use Load.
        EXPECT_EQ(severity, 1);
        result.Problems.push_back(message);
    };
    TMemoryStream stream(bytes);
    try {
        result.Image->LoadFromStream(stream);
    } catch (const EGIFException& e) {
        result.Error = e.Message;
    }
    result.Position = stream.Position();
    // The handler refers to the local result, which may be moved on return. Taking it off keeps
    // the image from calling into a dead object later, for instance when a test clears or saves
    // it.
    result.Image->OnProblem = nullptr;
    return result;
}

std::vector<uint8_t> Pixels(const TGIFSubImage& frame) {
    // A blank frame has no pixel buffer, so it gives an empty list, the same form in which
    // TFrameExpectation describes it.
    if (!frame.PixelData()) return {};
    return {frame.PixelData(), frame.PixelData() + frame.DataSize()};
}

std::vector<uint8_t> DotGif() {
    return TGifBuilder().Header(1, 1).DotFrame().Trailer().Bytes();
}

// Codes clear, 1, then nothing: the data ends after two of four pixels.
std::vector<uint8_t> ShortData() {
    // The bytes are the minimum code size, a sub-block length of 1, the data and the terminator.
    // 0x0C holds clear and 1 in its low six bits; the two zero bits left over still give a second
    // pixel, 0.
    return {0x02, 0x01, 0x0C, 0x00};
}

struct TFrameExpectation {
    int Width, Height;
    std::vector<uint8_t> Pixels;  // empty: a blank frame
};

// Frames is checked even when Error is set, because a failed load keeps the frames completed
// before the failure. An empty Problems list means that no report at all is allowed.
struct TReadCase {
    const char* Name;
    std::vector<uint8_t> Bytes;
    std::vector<TFrameExpectation> Frames;
    std::vector<std::string> Problems;
    std::string Error;
};
// The test list names a case, not its bytes.
void PrintTo(const TReadCase& c, std::ostream* os) {
    *os << c.Name;
}

// The recipes pair a byte stream with what must come out of it. Some damage is only reported and
// the frames are kept, such as an unknown block type. Other damage ends the load with an error,
// such as an unknown extension label.
std::vector<TReadCase> ReadCases() {
    const std::vector<uint8_t> dot = DotGif();
    // These four bytes go in front of a complete file, so the reader has to search for the
    // signature instead of expecting it at the start.
    std::vector<uint8_t> prefixed = {0xDE, 0xAD, 0xBE, 0xEF};
    prefixed.insert(prefixed.end(), dot.begin(), dot.end());

    // A zero width makes the frame take the 3 x 2 screen; its codes 0, 6 and 7 give 1 + 2 + 3 = 6
    // pixels. In the early-end cases the missing pixels become 3 when the control block's
    // transparency flag is set and 0 when it is not, although both name index 3. The huge frame
    // would need 4294836225 pixels, so it is refused before its buffer is allocated. A comment
    // with no image after it is kept in a blank 0 x 0 frame. After the unknown block 0x99, the
    // second dot frame is not read.
    return {
        {"DotFrame", dot, {{1, 1, {0}}}, {}, ""},
        {"FourBytePrefixIsSkipped", prefixed, {{1, 1, {0}}}, {}, ""},
        {"LowerCaseSignature",
         TGifBuilder().Header(1, 1, true, 1, "gif89a").DotFrame().Trailer().Bytes(),
         {{1, 1, {0}}},
         {},
         ""},
        {"VersionBytesNotExamined",
         TGifBuilder().Header(1, 1, true, 1, "GIF12x").DotFrame().Trailer().Bytes(),
         {{1, 1, {0}}},
         {},
         ""},
        {"InvalidSignature",
         TGifBuilder().Header(1, 1, true, 1, "PNG89a").DotFrame().Trailer().Bytes(),
         {},
         {},
         giftext::InvalidSignature},
        {"ShortScreenDescriptor",
         TGifBuilder().Text("GIF89a").Raw({1, 0, 1}).Bytes(),
         {},
         {},
         giftext::PrematureEnd},
        {"ShortGlobalTable",
         TGifBuilder().Text("GIF89a").Word(1).Word(1).Raw({0x81, 0, 0, 1, 2, 3}).Bytes(),
         {},
         {},
         giftext::PrematureEnd},
        {"ShortImageDescriptor",
         TGifBuilder().Header(1, 1).Raw({0x2C, 0, 0, 0}).Bytes(),
         {},
         {},
         giftext::PrematureEnd},
        {"ZeroWidthFrameTakesScreenSize",
         TGifBuilder()
             .Header(3, 2)
             .Descriptor(0, 0, 0, 5)
             .ImageData(2, PackCodes({{4, 3}, {0, 3}, {6, 3}, {7, 3}, {5, 4}}))
             .Trailer()
             .Bytes(),
         {{3, 2, {0, 0, 0, 0, 0, 0}}},
         {giftext::ImageExceedsScreen},
         ""},
        {"EarlyEndLeavesTransparentIndex",
         TGifBuilder()
             .Header(4, 1)
             .Control(0x01, 0, 3)
             .Descriptor(0, 0, 4, 1)
             .Raw(ShortData())
             .Trailer()
             .Bytes(),
         {{4, 1, {1, 0, 3, 3}}},
         {giftext::DecoderUnderrun},
         ""},
        {"EarlyEndLeavesZeroWithoutTransparency",
         TGifBuilder()
             .Header(4, 1)
             .Control(0x00, 0, 3)
             .Descriptor(0, 0, 4, 1)
             .Raw(ShortData())
             .Trailer()
             .Bytes(),
         {{4, 1, {1, 0, 0, 0}}},
         {giftext::DecoderUnderrun},
         ""},
        {"MinimumCodeSizeNineReadAsEight",
         TGifBuilder()
             .Header(2, 1, true, 7)
             .Descriptor(0, 0, 2, 1)
             .ImageData(9, PackCodes({{256, 9}, {7, 9}, {200, 9}, {257, 9}}))
             .Trailer()
             .Bytes(),
         {{2, 1, {7, 200}}},
         {},
         ""},
        {"InterlacedRowsInPassOrder",
         TGifBuilder()
             .Header(1, 3, true, 3)
             .Descriptor(0, 0, 1, 3, 0x40)
             .ImageData(4, PackCodes({{16, 5}, {5, 5}, {6, 5}, {7, 5}, {17, 5}}))
             .Trailer()
             .Bytes(),
         {{1, 3, {5, 7, 6}}},
         {},
         ""},
        {"ZeroBytesBetweenBlocksSkipped",
         TGifBuilder().Header(1, 1).DotFrame().Raw({0, 0, 0}).DotFrame().Raw({0}).Trailer().Bytes(),
         {{1, 1, {0}}, {1, 1, {0}}},
         {},
         ""},
        {"UnknownBlockStopsReading",
         TGifBuilder().Header(1, 1).DotFrame().Raw({0x99}).DotFrame().Trailer().Bytes(),
         {{1, 1, {0}}},
         {giftext::UnknownBlockType, giftext::InvalidTrailer},
         ""},
        {"MissingTrailerIsQuiet",
         TGifBuilder().Header(1, 1).DotFrame().Bytes(),
         {{1, 1, {0}}},
         {},
         ""},
        {"CommentBeforeTrailerIsBlankFrame",
         TGifBuilder().Header(1, 1).DotFrame().Comment("ab").Trailer().Bytes(),
         {{1, 1, {0}}, {0, 0, {}}},
         {},
         ""},
        {"UnknownExtensionLabel",
         TGifBuilder()
             .Header(1, 1)
             .Raw({0x21, 0x02, 0x01, 0x00, 0x00})
             .DotFrame()
             .Trailer()
             .Bytes(),
         {},
         {},
         giftext::UnknownExtension},
        {"HugeFrameRefusedBeforeAllocation",
         TGifBuilder()
             .Header(1, 1)
             .Descriptor(0, 0, 65535, 65535)
             .Raw({0x02, 0x02, 0x44, 0x01, 0x00})
             .Trailer()
             .Bytes(),
         {},
         {},
         giftext::ImageTooLarge},
        {"CircularTableKeepsEarlierFrames",
         TGifBuilder()
             .Header(1, 1)
             .DotFrame()
             .Descriptor(0, 0, 1, 10)
             .ImageData(2, PackCodes({{4, 3}, {0, 3}, {7, 3}, {7, 3}, {7, 4}}))
             .Trailer()
             .Bytes(),
         {{1, 1, {0}}},
         {},
         giftext::CircularTableEntry},
    };
}

class ReadRecipe : public testing::TestWithParam<TReadCase> {};

TEST_P(ReadRecipe, LoadsAsRecipeSays) {
    const TReadCase& c = GetParam();
    const TLoaded loaded = Load(c.Bytes);
    EXPECT_EQ(loaded.Error, c.Error);
    if (!c.Error.empty()) {
        // The stream must be back where the load began, so that a caller can try something else
        // with the same data.
        EXPECT_EQ(loaded.Position, 0) << "a failed read puts the stream back";
    }
    const TGIFImageList& frames = loaded.Image->Frames();
    // This must stop the test on a mismatch, since the loop below indexes the expected frames by
    // the loaded count.
    ASSERT_EQ(frames.Count(), static_cast<int>(c.Frames.size()));
    for (int i = 0; i < frames.Count(); ++i) {
        const TGIFSubImage& f = *frames.Frame(i);
        EXPECT_EQ(f.FrameWidth(), c.Frames[i].Width) << i;
        EXPECT_EQ(f.FrameHeight(), c.Frames[i].Height) << i;
        EXPECT_EQ(Pixels(f), c.Frames[i].Pixels) << i;
    }
    for (const std::string& p : c.Problems) {
        EXPECT_TRUE(loaded.Reported(p)) << p;
    }
    if (c.Problems.empty()) {
        // The message is evaluated only if the check fails, and then the list has a first element
        // to show.
        EXPECT_TRUE(loaded.Problems.empty()) << loaded.Problems.front();
    }
}

INSTANTIATE_TEST_SUITE_P(Recipes, ReadRecipe, testing::ValuesIn(ReadCases()),
                         [](const auto& param) { return std::string(param.param.Name); });

TEST(GifReader, DotFrameDataEndsAtItsTerminator) {
    // The frame reader leaves the stream at the trailer: nothing is reported.
    const TLoaded loaded = Load(DotGif());
    // The trailer byte is consumed as well, so the position equals the file size. A frame reader
    // that stopped early or ran too far would meet another byte where the trailer belongs.
    EXPECT_EQ(loaded.Position, static_cast<int64_t>(DotGif().size()));
    EXPECT_TRUE(loaded.Problems.empty());
}

TEST(GifReader, FailedFrameLeavesEarlierFramesInsideTheScreen) {
    // The first frame lies beyond the 1 x 1 screen; the second fails. The
    // kept frame fits the screen, and freeing the image and the failed frame
    // raises nothing.
    const TLoaded loaded =
        Load(TGifBuilder()
                 .Header(1, 1)
                 .Descriptor(0, 0, 200, 1)
                 .Raw({0x02, 0x02, 0x44, 0x01, 0x00})
                 .Descriptor(300, 0, 100, 10)
                 .ImageData(2, PackCodes({{4, 3}, {0, 3}, {7, 3}, {7, 3}, {7, 4}}))
                 .Trailer()
                 .Bytes());
    EXPECT_EQ(loaded.Error, giftext::CircularTableEntry);
    ASSERT_EQ(loaded.Image->Frames().Count(), 1);
    // The first frame is 200 wide and sets the screen. The failed frame would have needed 300 +
    // 100 = 400 columns, so 200 also shows that it had no lasting effect on the size.
    EXPECT_EQ(loaded.Image->Width(), 200);
    EXPECT_FALSE(loaded.Reported(giftext::ImageWidthTooSmall));
    // Clearing here, inside the test, makes an exception raised while the frames are freed count
    // as a failure.
    loaded.Image->ClearAll();
}

TEST(GifReader, ScreenAndTablesAsInTheFile) {
    TGifBuilder b;
    // The low three bits of the packed byte hold the table size as a power of two, less one: 2
    // means 8 local colours, and the 1 passed to Header means 4 global ones. The flag 0x80 says
    // that a local table follows, so its 24 bytes must come directly after the descriptor.
    b.Header(5, 4, true, 1).Raw({}).Descriptor(1, 2, 1, 1, 0x80 | 0x02);
    for (int i = 0; i < 8; ++i) b.Raw({static_cast<uint8_t>(10 * i), 1, 2});
    b.Raw({0x02, 0x02, 0x44, 0x01, 0x00}).Trailer();
    const TLoaded loaded = Load(b.Bytes());
    ASSERT_EQ(loaded.Error, "");
    const TGIFImage& image = *loaded.Image;
    EXPECT_EQ(image.Width(), 5);
    EXPECT_EQ(image.Height(), 4);
    EXPECT_EQ(image.ScreenHeader().GlobalColorTable().Count(), 4);
    ASSERT_EQ(image.Frames().Count(), 1);
    const TGIFSubImage& f = *image.Frames().Frame(0);
    EXPECT_EQ(f.FrameLeft(), 1);
    EXPECT_EQ(f.FrameTop(), 2);
    ASSERT_EQ(f.LocalColorTable().Count(), 8);
    // The last entry is checked because a table read too short or out of step would show there
    // first: 10 * 7 = 70.
    EXPECT_EQ(f.LocalColorTable().Entry(7), (TGIFColor{70, 1, 2}));
}

// The screen must reach the right and bottom edges of the frame: 3 + 1 = 4 columns and 4 + 1 = 5
// rows, although the header states 1 x 1.
TEST(GifReader, ScreenGrowsToHoldFrames) {
    const TLoaded loaded = Load(TGifBuilder()
                                    .Header(1, 1)
                                    .Descriptor(3, 4, 1, 1)
                                    .Raw({0x02, 0x02, 0x44, 0x01, 0x00})
                                    .Trailer()
                                    .Bytes());
    EXPECT_EQ(loaded.Image->Width(), 4);
    EXPECT_EQ(loaded.Image->Height(), 5);
}

TEST(GifReader, SortFlagIsNotKept) {
    const TLoaded loaded =
        Load(TGifBuilder().Header(1, 1, true, 1, "GIF89a", 0x08).DotFrame().Trailer().Bytes());
    ASSERT_EQ(loaded.Error, "");
    EXPECT_FALSE(loaded.Image->ScreenHeader().GlobalColorTable().SortedByUse());
    const std::vector<uint8_t> written = test::SaveToBytes(*loaded.Image);
    // Byte 10 holds the packed screen flags, after six signature bytes and four bytes of width and
    // height. The length is checked first because the next line reads that byte.
    ASSERT_GT(written.size(), 10u);
    EXPECT_EQ(written[10] & 0x08, 0);
}

// Builds one of each extension kind ahead of a single frame. All five must end up in that frame's
// list in file order, since the tests below reach them by index.
TEST(GifReader, ExtensionsReadIntoTheirClasses) {
    TGifBuilder b;
    // The packed byte is 9: bit 0 turns transparency on, and the disposal method 2 sits two bits
    // higher. The delay is 25 and the transparent index 1.
    b.Header(1, 1).Control(0x01 | (2 << 2), 25, 1);
    // The payload sub-block has 3 bytes: 01, then the loop count with its low byte first, so 05 00
    // means 5.
    b.Raw({0x21, 0xFF, 0x0B}).Text("NETSCAPE2.0").Raw({0x03, 0x01, 0x05, 0x00, 0x00});
    // This identity has no class of its own here, so its payload must be kept raw. The two
    // sub-blocks stay separate rather than being joined, which lets them be written back with the
    // same division.
    b.Raw({0x21, 0xFF, 0x0B}).Text("XMP DataXMP").Raw({0x02, 'h', 'i', 0x01, '!', 0x00});
    b.Comment("hello");
    // A text block has 12 fixed bytes: four 16-bit numbers for the grid position and size, then
    // four single bytes. The values 1 to 8 all differ, so a field read from the wrong place is
    // noticed: grid height is the fourth, background index the last.
    b.Raw({0x21, 0x01, 0x0C}).Word(1).Word(2).Word(3).Word(4).Raw({5, 6, 7, 8});
    b.SubBlocks({'t', 'x', 't'});
    b.DotFrame().Trailer();
    const TLoaded loaded = Load(b.Bytes());
    ASSERT_EQ(loaded.Error, "");
    ASSERT_EQ(loaded.Image->Frames().Count(), 1);
    TGIFSubImage& f = *loaded.Image->Frames().Frame(0);
    const TGIFExtensionList& list = f.ExtensionBlocks();
    ASSERT_EQ(list.Count(), 5);

    auto* control = dynamic_cast<TGIFGraphicControlExtension*>(list.Extension(0));
    ASSERT_NE(control, nullptr);
    EXPECT_TRUE(control->UseTransparency());
    EXPECT_EQ(control->DisposalMethod(), 2);
    EXPECT_EQ(control->FrameDelay(), 25);
    EXPECT_EQ(control->KeyIndex(), 1);
    EXPECT_TRUE(f.HasTransparency());
    EXPECT_EQ(f.ControlBlock(), control);

    auto* loop = dynamic_cast<TGIFAppExtNSLoop*>(list.Extension(1));
    ASSERT_NE(loop, nullptr);
    EXPECT_EQ(loop->Repetitions(), 5);

    auto* unknown = dynamic_cast<TGIFUnknownAppExtension*>(list.Extension(2));
    ASSERT_NE(unknown, nullptr);
    ASSERT_EQ(unknown->RawBlocks().size(), 2u);
    EXPECT_EQ(unknown->RawBlocks()[0].Data, (std::vector<uint8_t>{'h', 'i'}));

    auto* comment = dynamic_cast<TGIFCommentExtension*>(list.Extension(3));
    ASSERT_NE(comment, nullptr);
    EXPECT_EQ(comment->CommentLines(), (std::vector<std::string>{"hello"}));

    auto* text = dynamic_cast<TGIFTextExtension*>(list.Extension(4));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->GridHeight(), 4);
    EXPECT_EQ(text->BackgroundIndex(), 8);
    EXPECT_EQ(text->TextLines(), (std::vector<std::string>{"txt"}));

    // Written back, the blocks come out as they went in.
    const test::DecodedGif before = test::DecodeWithGiflib(b.Bytes());
    const test::DecodedGif after = test::DecodeWithGiflib(test::SaveToBytes(*loaded.Image));
    ASSERT_TRUE(before.Ok && after.Ok) << after.Error;
    ASSERT_EQ(after.Frames.size(), 1u);
    // The counts must agree before the loop, which indexes both lists with the same counter.
    ASSERT_EQ(after.Frames[0].Extensions.size(), before.Frames[0].Extensions.size());
    for (size_t i = 0; i < before.Frames[0].Extensions.size(); ++i) {
        EXPECT_EQ(after.Frames[0].Extensions[i].Function, before.Frames[0].Extensions[i].Function)
            << i;
        EXPECT_EQ(after.Frames[0].Extensions[i].Bytes, before.Frames[0].Extensions[i].Bytes) << i;
    }
}

TEST(GifReader, ApplicationBlockAboveElevenBytesKeepsItsSubBlocks) {
    TGifBuilder b;
    // The size byte says 12, but the identity is 11 characters long, so x is an extra byte of the
    // fixed block. If the reader skipped only the identity, it would take x for the length of the
    // first sub-block and lose its place in the stream.
    b.Header(1, 1).Raw({0x21, 0xFF, 0x0C}).Text("ABCDEFGH123").Raw({'x'});
    b.Raw({0x02, 0x10, 0x20, 0x00}).DotFrame().Trailer();
    const TLoaded loaded = Load(b.Bytes());
    ASSERT_EQ(loaded.Error, "");
    ASSERT_EQ(loaded.Image->Frames().Count(), 1);
    const TGIFExtensionList& list = loaded.Image->Frames().Frame(0)->ExtensionBlocks();
    ASSERT_EQ(list.Count(), 1);
    auto* unknown = dynamic_cast<TGIFUnknownAppExtension*>(list.Extension(0));
    ASSERT_NE(unknown, nullptr);
    // Only the real payload counts as a sub-block; the extra x does not appear among them.
    ASSERT_EQ(unknown->RawBlocks().size(), 1u);
    EXPECT_EQ(unknown->RawBlocks()[0].Data, (std::vector<uint8_t>{0x10, 0x20}));
}

// The class of an application extension depends on its block size (only 11
// bytes are an identity) and on the size of its first payload sub-block (only
// 10 or 11 read on as a block); the class survives a copy and a write-back.
TEST(GifReader, ApplicationBlockAndLoopSubBlockSizes) {
    // An empty Written stands for output equal to Block. The loop block needs its own value: its
    // 12-byte sub-block holds 3 bytes that matter and 9 of padding, and it is written back in the
    // usual 3-byte form.
    struct Case {
        const char* Name;
        std::vector<uint8_t> Block;
        const char* Class;
        int Repetitions;               // for the looping class
        std::vector<uint8_t> Written;  // the block as written back
    } cases[] = {
        {"12-byte block naming the looping identity",
         TGifBuilder()
             .Raw({0x21, 0xFF, 0x0C})
             .Text("NETSCAPE2.0x")
             .Raw({0x03, 0x01, 0x07, 0x00, 0x00})
             .Bytes(),
         "TGIFUnknownAppExtension",
         0,
         {}},
        {"12-byte loop sub-block",
         TGifBuilder()
             .Raw({0x21, 0xFF, 0x0B})
             .Text("NETSCAPE2.0")
             .Raw({0x0C, 0x01, 0x05, 0x00})
             .Raw(std::vector<uint8_t>(9, 0))  // padding
             .Raw({0x00})
             .Bytes(),
         "TGIFAppExtNSLoop", 5,
         TGifBuilder()
             .Raw({0x21, 0xFF, 0x0B})
             .Text("NETSCAPE2.0")
             .Raw({0x03, 0x01, 0x05, 0x00, 0x00})
             .Bytes()},
    };
    // The cases are taken by plain reference because the loop fills in Written.
    for (Case& c : cases) {
        SCOPED_TRACE(c.Name);
        if (c.Written.empty()) c.Written = c.Block;  // kept byte for byte
        const TLoaded loaded =
            Load(TGifBuilder().Header(1, 1).Raw(c.Block).DotFrame().Trailer().Bytes());
        ASSERT_EQ(loaded.Error, "");
        TGIFImage copy;
        // The copy is made before anything is saved, so it reflects the blocks as they were read.
        copy.Assign(loaded.Image.get());
        const std::vector<uint8_t> written = test::SaveToBytes(*loaded.Image);
        // The block is searched for anywhere in the output, so the test does not depend on the
        // sizes of the header and colour table before it.
        EXPECT_TRUE(std::search(written.begin(), written.end(), c.Written.begin(),
                                c.Written.end()) != written.end())
            << test::Hex(written);
        const TLoaded reread = Load(written);
        ASSERT_EQ(reread.Error, "");
        // The same checks run on the loaded image, its copy and the image read back from the
        // written bytes. A class or payload lost on any of these ways is caught.
        for (const TGIFImage* image : {loaded.Image.get(), &copy, reread.Image.get()}) {
            ASSERT_EQ(image->Frames().Count(), 1);
            const TGIFExtensionList& list = image->Frames().Frame(0)->ExtensionBlocks();
            ASSERT_EQ(list.Count(), 1);
            EXPECT_EQ(list.Extension(0)->ClassName(), c.Class);
            // The class name has been checked above, so just one of the two casts matches and the
            // other branch is skipped.
            if (auto* loop = dynamic_cast<const TGIFAppExtNSLoop*>(list.Extension(0))) {
                EXPECT_EQ(loop->Repetitions(), c.Repetitions);
            }
            if (auto* unknown = dynamic_cast<const TGIFUnknownAppExtension*>(list.Extension(0))) {
                ASSERT_EQ(unknown->RawBlocks().size(), 1u);
                // In the 12-byte block, the three payload bytes that would mean 7 repetitions are
                // kept as plain data, because the block is not taken for a looping one. Its
                // twelfth byte, x, is kept apart from them.
                EXPECT_EQ(unknown->RawBlocks()[0].Data, (std::vector<uint8_t>{0x01, 0x07, 0x00}));
                EXPECT_EQ(unknown->BlockExcess(), std::vector<uint8_t>{'x'});
            }
        }
    }
}

TEST(GifReader, CommentBeforeTrailerIsWrittenBeforeTrailer) {
    const TLoaded loaded =
        Load(TGifBuilder().Header(1, 1).DotFrame().Comment("ab").Trailer().Bytes());
    // The second frame is the blank one that holds the comment.
    ASSERT_EQ(loaded.Image->Frames().Count(), 2);
    const std::vector<uint8_t> written = test::SaveToBytes(*loaded.Image);
    // Comment introducer and label, length 2, the text, the terminator and the trailer. Comparing
    // from the end proves that the blank frame puts no image descriptor or pixel data between its
    // comment and the trailer.
    const std::vector<uint8_t> tail = {0x21, 0xFE, 0x02, 'a', 'b', 0x00, 0x3B};
    ASSERT_GE(written.size(), tail.size());
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), written.end() - tail.size()))
        << test::Hex(written);
}

// Only the first and last calls are pinned: starting at 0 and ending at 100. The steps between may
// vary, but each call has to carry the loading text.
TEST(GifReader, ProgressRunsFromStartToEnd) {
    TGIFImage image;
    std::vector<std::pair<TProgressStage, int>> seen;
    image.OnProgress = [&](TPersistent*, TProgressStage stage, int percent, const std::string& m) {
        EXPECT_EQ(m, giftext::ProgressLoading);
        seen.emplace_back(stage, percent);
    };
    TMemoryStream stream(DotGif());
    image.LoadFromStream(stream);
    // Guards front and back, and makes sure that start and end came as separate calls.
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen.front(), std::make_pair(TProgressStage::psStarting, 0));
    EXPECT_EQ(seen.back(), std::make_pair(TProgressStage::psEnding, 100));
}

TEST(GifReader, LoadsThroughThePictureContainer) {
    test::TTempDir dir;
    // The container picks the class by file extension, which must match in either case. Where file
    // names ignore case, the second pass simply rewrites the same file with the same bytes.
    for (const char* name : {"dot.gif", "DOT.GIF"}) {
        test::WriteFileBytes(dir.File(name), DotGif());
        TPicture picture;
        picture.LoadFromFile(dir.File(name));
        auto* gif = dynamic_cast<TGIFImage*>(picture.Graphic());
        ASSERT_NE(gif, nullptr) << name;
        EXPECT_EQ(gif->Frames().Count(), 1);
        EXPECT_EQ(TPicture::FileFormatDescription("gif"), giftext::FormatDescription);
    }
}

// Round trips through the writer.

struct TRoundTripCase {
    const char* Name;
    TGIFEncoderKind Encoder;
    bool Interlaced;  // frames on the global table keep the interlace bit
    int Width, Height, Colors;
};
void PrintTo(const TRoundTripCase& c, std::ostream* os) {
    *os << c.Name;
}

// The large noisy pictures, 120000 and 75000 pixels with 256 colours, are there to use up the code
// table and force the encoders past it. The small ones cover the other end: one pixel with one
// colour, and 3 x 9 with two. Both encoders run with a local table and with a global, interlaced
// one.
const TRoundTripCase RoundTripCases[] = {
    {"LzwPlain", ekLZW, false, 37, 23, 200},
    {"LzwInterlaced", ekLZW, true, 37, 23, 200},
    {"RleLocalTable", ekRLE, false, 64, 17, 5},
    {"RleInterlaced", ekRLE, true, 19, 41, 16},
    {"LzwFillsDictionary", ekLZW, false, 400, 300, 256},
    {"RleFillsCodes", ekRLE, true, 300, 250, 256},
    {"LzwTwoColours", ekLZW, true, 3, 9, 2},
    {"LzwOnePixel", ekLZW, false, 1, 1, 1},
};

class RoundTrip : public testing::TestWithParam<TRoundTripCase> {};

// Saves an image of two frames, loads it and compares the frames field by field. It then saves the
// loaded image again, which checks that reading lost nothing the writer needs.
TEST_P(RoundTrip, WrittenFramesReadBackIdentical) {
    const TRoundTripCase& c = GetParam();
    TGIFImage image;
    image.SetEncoderKind(c.Encoder);
    // The seed depends on the size alone, so a failing case gives the same pixels on every run.
    // The first case uses 37 * 131 + 23 = 4870.
    test::Lcg random(c.Width * 131 + c.Height);
    std::vector<TColor> colors;
    for (int i = 0; i < c.Colors; ++i) colors.push_back(test::Rgb(i, 255 - i, (7 * i) & 0xFF));
    // A frame of runs and noise, then a small second frame at an offset.
    std::vector<uint8_t> pixels(static_cast<size_t>(c.Width) * c.Height);
    // Works in stretches of 50 pixels. Every third stretch is a run of one colour and the other
    // two are noise: pixels 0 to 49 are 0, 50 to 149 are random, and 150 to 199 are 3 modulo the
    // colour count. This gives an encoder both long repeats and data that hardly repeats.
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<uint8_t>((i / 50) % 3 == 0 ? (i / 50) % c.Colors
                                                           : random.Next() % c.Colors);
    // The interlace setting also selects the global table, because the writer keeps the interlace
    // bit only for frames without a local table.
    const bool global = c.Interlaced;
    if (global)
        for (TColor color : colors) image.GlobalColorTable().AppendColor(color);
    TGIFSubImage& first = test::AddRawFrame(image, c.Width, c.Height,
                                            global ? std::vector<TColor>{} : colors, pixels);
    first.SetInterlaced(c.Interlaced);
    // This frame has its own two colours in every case, so the global cases also mix both kinds of
    // table in one file.
    TGIFSubImage& second =
        test::AddRawFrame(image, 2, 3, {RGB(1, 2, 3), RGB(4, 5, 6)}, {0, 1, 1, 0, 1, 0});
    // The frame now reaches column 1 + 2 = 3. In the one-pixel case it is therefore this frame,
    // not the first, that decides the screen size.
    second.SetFrameLeft(1);

    const std::vector<uint8_t> bytes = test::SaveToBytes(image);
    const TLoaded loaded = Load(bytes);
    ASSERT_EQ(loaded.Error, "");
    EXPECT_TRUE(loaded.Problems.empty()) << loaded.Problems.front();
    ASSERT_EQ(loaded.Image->Frames().Count(), 2);
    for (int i = 0; i < 2; ++i) {
        const TGIFSubImage& want = *image.Frames().Frame(i);
        const TGIFSubImage& got = *loaded.Image->Frames().Frame(i);
        EXPECT_EQ(got.FrameLeft(), want.FrameLeft()) << i;
        EXPECT_EQ(got.FrameWidth(), want.FrameWidth()) << i;
        EXPECT_EQ(got.FrameHeight(), want.FrameHeight()) << i;
        // Derived from the source frame instead of fixed: interlacing should survive only where
        // the local table is empty.
        EXPECT_EQ(got.IsInterlaced(), want.IsInterlaced() && want.LocalColorTable().Count() == 0)
            << i;
        // Tables come back padded with black to a power of two, as written.
        std::vector<test::DecodedColor> table = test::TableColors(want.LocalColorTable());
        // Five colours need 3 bits, so the table is written with 8 entries, the last three black.
        // An empty table is left out of this, since it has no entries in the file and must come
        // back empty.
        if (!table.empty())
            table.resize(size_t{1} << want.LocalColorTable().IndexBits(), {0, 0, 0});
        EXPECT_EQ(test::TableColors(got.LocalColorTable()), table) << i;
        EXPECT_EQ(Pixels(got), Pixels(want)) << i;
    }
    // The global table is padded in the same way: 200 colours need 8 bits and come back as 256.
    // Without a global table the count must be 0.
    EXPECT_EQ(test::TableColors(loaded.Image->ScreenHeader().GlobalColorTable()).size(),
              global ? size_t{1} << image.GlobalColorTable().IndexBits() : 0u);
    // Written again with the same encoder, the file is the same.
    loaded.Image->SetEncoderKind(c.Encoder);
    // The padding does not grow on the second save: a table that came back with 8 entries still
    // needs 3 bits. The encoder had to be set again because a newly loaded image starts with its
    // own default rather than the one used for the file.
    EXPECT_EQ(test::SaveToBytes(*loaded.Image), bytes);
}

INSTANTIATE_TEST_SUITE_P(Encoders, RoundTrip, testing::ValuesIn(RoundTripCases),
                         [](const auto& param) { return std::string(param.param.Name); });

}  // namespace
}  // namespace clarovex
