// reading hand-built chunk streams, hostile and edge cases.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>

#include "tests/png/libpng_oracle.h"
#include "tests/png/png_test_util.h"

using namespace clarovex;
using namespace clarovex::test;

namespace {

// Raw image data of `rows` rows of `rowBytes` zero bytes, filter None.
Bytes ZeroRows(size_t rows, size_t rowBytes) {
    // The extra byte per row is the filter type that opens a PNG row; zero means None. ZeroRows(4,
    // 12), four rows of four RGB pixels, gives 4 * 13 = 52 bytes, still uncompressed.
    return Bytes(rows * (rowBytes + 1), 0);
}

// A valid 4 x 4 RGB 8-bit image with the given chunks between IHDR and IDAT.
Bytes Rgb4x4(const std::function<void(PngBuilder&)>& middle = nullptr) {
    // The order is IHDR, whatever middle adds, IDAT, IEND, so a chunk added by middle ends up at
    // index 1. With no callback the stream has three chunks, the count the tests below build on.
    PngBuilder b;
    b.Signature().Ihdr(4, 4, 8, 2);
    if (middle) middle(b);
    b.Idat(ZeroRows(4, 12)).Iend();
    return b.Build();
}

// Loads stands for a load without an exception; the other values each match one exception class
// tested in LoadOutcome. This turns the result of a load into a plain value that the case table
// can compare.
enum class Outcome {
    Loads,
    InvalidFileHeader,
    UnexpectedEnd,
    IHDRNotFirst,
    UnknownCriticalChunk,
    InvalidCRC,
    InvalidIHDR,
    SizeExceeds,
    UnknownCompression,
    UnknownInterlace,
    InvalidPalette,
    NoImageData,
    MissingMultipleIDAT,
    ZLIBError,
    OutMemory,
};

// Runs one load and turns the exception type into an Outcome. The message is written just when an
// Exception is caught, so after a successful load the caller's string keeps its old value.
// Exceptions not derived from Exception pass through to the test framework.
Outcome LoadOutcome(TPNGObject& png, const Bytes& bytes, std::string* message = nullptr) {
    try {
        LoadBytes(png, bytes);
        return Outcome::Loads;
    } catch (const Exception& e) {
        if (message) *message = e.Message;
        // The first matching cast decides. If one of these classes is derived from another, the
        // derived one must be tested first, or it would be reported as its base. A new exception
        // class needs a line here and a value in Outcome.
        if (dynamic_cast<const EPNGInvalidFileHeader*>(&e)) return Outcome::InvalidFileHeader;
        if (dynamic_cast<const EPngUnexpectedEnd*>(&e)) return Outcome::UnexpectedEnd;
        if (dynamic_cast<const EPNGIHDRNotFirst*>(&e)) return Outcome::IHDRNotFirst;
        if (dynamic_cast<const EPNGUnknownCriticalChunk*>(&e)) return Outcome::UnknownCriticalChunk;
        if (dynamic_cast<const EPngInvalidCRC*>(&e)) return Outcome::InvalidCRC;
        if (dynamic_cast<const EPngInvalidIHDR*>(&e)) return Outcome::InvalidIHDR;
        if (dynamic_cast<const EPNGSizeExceeds*>(&e)) return Outcome::SizeExceeds;
        if (dynamic_cast<const EPNGUnknownCompression*>(&e)) return Outcome::UnknownCompression;
        if (dynamic_cast<const EPNGUnknownInterlace*>(&e)) return Outcome::UnknownInterlace;
        if (dynamic_cast<const EPNGInvalidPalette*>(&e)) return Outcome::InvalidPalette;
        if (dynamic_cast<const EPNGNoImageData*>(&e)) return Outcome::NoImageData;
        if (dynamic_cast<const EPNGMissingMultipleIDAT*>(&e)) return Outcome::MissingMultipleIDAT;
        if (dynamic_cast<const EPNGZLIBError*>(&e)) return Outcome::ZLIBError;
        if (dynamic_cast<const EPNGOutMemory*>(&e)) return Outcome::OutMemory;
        // The recorded failure makes the test fail even where the caller expects Loads, so the
        // value returned next cannot hide an exception type that the chain does not know.
        ADD_FAILURE() << "unexpected exception: " << e.Message;
        return Outcome::Loads;
    }
}

// One row of the table in HostileAndEdgeStreams. Want and ChunksAfter together pin down how far
// the reader got: the exception tells why it stopped, the chunk count tells where.
struct StreamCase {
    const char* Name;
    Bytes Stream;
    Outcome Want;
    int ChunksAfter;  // chunks in the list afterwards; -1 = not checked
};

// Joins encoded rows end to end. The caller supplies the filter byte of each row, and the rows may
// differ in length, which the passes of an Adam7 image need.
Bytes Rows(std::initializer_list<Bytes> rows) {
    Bytes out;
    for (const Bytes& r : rows) out.insert(out.end(), r.begin(), r.end());
    return out;
}

}  // namespace

// Fault: an image over the pixel limit was refused as "out of resources.
// Close some windows and try again.", which sends the user the wrong way.
TEST(PngReader, ImageOverThePixelLimitSaysSo) {
    // 20000 * 20000 is 400000000 pixels, above the limit of 268435456, though both sides are below
    // 65536. The stream has no IDAT, so the refusal has to come from the header alone.
    TPNGObject png;
    std::string message;
    EXPECT_EQ(LoadOutcome(png, PngBuilder().Signature().Ihdr(20000, 20000, 8, 2).Iend().Build(),
                          &message),
              Outcome::OutMemory);
    EXPECT_EQ(message,
              "This \"Portable Network Graphics\" image of 20000 x 20000 pixels exceeds the limit "
              "of 268435456 pixels.");
}

TEST(PngReader, HostileAndEdgeStreams) {
    const Bytes sig = PngBuilder().Signature().Build();
    // The compressed form of a complete 4 x 4 RGB image. The cases reuse it whole, cut in two, or
    // with a wrong CRC, so that the framing of the chunks is what differs and not the pixels.
    const Bytes idat = Zlib(ZeroRows(4, 12));
    Bytes idatBad = idat;
    idatBad[0] ^= 0xFF;  // a broken zlib header
    // A palette entry takes three bytes. 770 does not divide by 3; 771 does, but gives 257 entries
    // where 256 are allowed, so the two sizes reach different rules.
    const Bytes plte770(770, 1), plte771(771, 1);

    // A chunk refused for its content or CRC still counts in ChunksAfter: a bad IHDR CRC leaves 1.
    // A chunk whose length runs past the stream does not: an IHDR of claimed length 1000 leaves 0.
    // Side lengths are judged apart from the pixel limit: 4 x 65536 is few pixels but SizeExceeds,
    // while 65535 x 65535 passes that check and ends as OutMemory. 16000 x 16000 is 256000000
    // pixels, within the limit, and is refused for lack of data.
    const StreamCase cases[] = {
        {"eight zero bytes", Bytes(8, 0), Outcome::InvalidFileHeader, 0},
        {"damaged signature", Concat({{137, 80, 78, 71, 13, 10, 26, 11}}),
         Outcome::InvalidFileHeader, 0},
        {"signature only", sig, Outcome::UnexpectedEnd, 0},
        {"short length", Concat({sig, {0, 0}}), Outcome::UnexpectedEnd, 0},
        {"first chunk gAMA", PngBuilder().Signature().Chunk("gAMA", BE32(45455)).Iend().Build(),
         Outcome::IHDRNotFirst, 0},
        {"width 70000", PngBuilder().Signature().Ihdr(70000, 4, 8, 2).Iend().Build(),
         Outcome::SizeExceeds, 1},
        {"height 65536", PngBuilder().Signature().Ihdr(4, 65536, 8, 2).Iend().Build(),
         Outcome::SizeExceeds, 1},
        {"IHDR of 12 bytes",
         PngBuilder().Signature().Chunk("IHDR", Concat({BE32(4), BE32(4), {8, 2, 0, 0}})).Build(),
         Outcome::InvalidIHDR, 1},
        {"compression 1", PngBuilder().Signature().Ihdr(4, 4, 8, 2, 0, 1).Build(),
         Outcome::UnknownCompression, 1},
        {"interlace 2", PngBuilder().Signature().Ihdr(4, 4, 8, 2, 2).Build(),
         Outcome::UnknownInterlace, 1},
        // Headers the PNG standard does not allow are refused.
        {"colour type 1", PngBuilder().Signature().Ihdr(4, 4, 8, 1).Build(), Outcome::InvalidIHDR,
         1},
        {"colour type 5", PngBuilder().Signature().Ihdr(4, 4, 8, 5).Build(), Outcome::InvalidIHDR,
         1},
        {"colour type 9", PngBuilder().Signature().Ihdr(4, 4, 8, 9).Build(), Outcome::InvalidIHDR,
         1},
        {"RGB at depth 4", PngBuilder().Signature().Ihdr(4, 4, 4, 2).Build(), Outcome::InvalidIHDR,
         1},
        {"palette at depth 16", PngBuilder().Signature().Ihdr(4, 4, 16, 3).Build(),
         Outcome::InvalidIHDR, 1},
        {"grey at depth 3", PngBuilder().Signature().Ihdr(4, 4, 3, 0).Build(), Outcome::InvalidIHDR,
         1},
        {"depth 0", PngBuilder().Signature().Ihdr(4, 4, 0, 2).Build(), Outcome::InvalidIHDR, 1},
        {"width 0", PngBuilder().Signature().Ihdr(0, 4, 8, 2).Build(), Outcome::InvalidIHDR, 1},
        {"height 0", PngBuilder().Signature().Ihdr(4, 0, 8, 2).Build(), Outcome::InvalidIHDR, 1},
        // The pixel limit, checked before any allocation.
        {"65535 x 65535 claimed", PngBuilder().Signature().Ihdr(65535, 65535, 8, 6).Iend().Build(),
         Outcome::OutMemory, 1},
        {"20000 x 20000 claimed", PngBuilder().Signature().Ihdr(20000, 20000, 1, 0).Iend().Build(),
         Outcome::OutMemory, 1},
        // Within the limit, but more image data than the rest of the file can
        // inflate to: refused before the storage is reserved.
        {"16000 x 16000 from a few bytes",
         PngBuilder().Signature().Ihdr(16000, 16000, 8, 2).Iend().Build(), Outcome::UnexpectedEnd,
         1},
        // A length beyond the stream, refused before allocation.
        {"IDAT length beyond the stream",
         PngBuilder().Signature().Ihdr(4, 4, 8, 2).ChunkWithLength("IDAT", 100000, idat).Build(),
         Outcome::UnexpectedEnd, 1},
        {"tEXt length 2^32 - 1",
         PngBuilder()
             .Signature()
             .Ihdr(4, 4, 8, 2)
             .ChunkWithLength("tEXt", 0xFFFFFFFFu, {1, 2})
             .Build(),
         Outcome::UnexpectedEnd, 1},
        {"IHDR length beyond the stream",
         PngBuilder().Signature().ChunkWithLength("IHDR", 1000, {}).Build(), Outcome::UnexpectedEnd,
         0},
        {"IHDR and IEND only", PngBuilder().Signature().Ihdr(4, 4, 8, 2).Iend().Build(),
         Outcome::NoImageData, 2},
        {"critical ABCD", Rgb4x4([](PngBuilder& b) {
             // An upper-case first letter marks a chunk as critical in PNG, so a reader that does
             // not know it must give up. The count of 2 is IHDR plus this chunk; IDAT is not
             // reached.
             b.Chunk("ABCD", {1, 2, 3});
         }),
         Outcome::UnknownCriticalChunk, 2},
        {"ancillary abCD", Rgb4x4([](PngBuilder& b) {
             // Here the first letter is lower case, which makes the chunk ancillary: the load goes
             // on and the chunk stays in the list, giving IHDR, abCD, IDAT and IEND.
             b.Chunk("abCD", {1, 2, 3});
         }),
         Outcome::Loads, 4},
        {"cHRM skipped", Rgb4x4([](PngBuilder& b) { b.Chunk("cHRM", Bytes(32, 7)); }),
         Outcome::Loads, 3},
        {"cHRM with bad CRC unnoticed",
         Rgb4x4([](PngBuilder& b) { b.BadCrcChunk("cHRM", Bytes(32, 7)); }), Outcome::Loads, 3},
        {"PLTE of 770 bytes",
         PngBuilder().Signature().Ihdr(4, 4, 8, 3).Chunk("PLTE", plte770).Build(),
         Outcome::InvalidPalette, 2},
        {"PLTE of 771 bytes (257 entries)",
         PngBuilder().Signature().Ihdr(4, 4, 8, 3).Chunk("PLTE", plte771).Build(),
         Outcome::InvalidPalette, 2},
        {"tRNS of 257 bytes", Rgb4x4([](PngBuilder& b) { b.Chunk("tRNS", Bytes(257, 0)); }),
         Outcome::InvalidPalette, 2},
        {"bad IHDR CRC",
         PngBuilder()
             .Signature()
             .BadCrcChunk("IHDR", Concat({BE32(4), BE32(4), {8, 2, 0, 0, 0}}))
             .Build(),
         Outcome::InvalidCRC, 1},
        {"bad PLTE CRC",
         PngBuilder().Signature().Ihdr(4, 4, 8, 3).BadCrcChunk("PLTE", Bytes(6, 0)).Build(),
         Outcome::InvalidCRC, 2},
        {"bad tRNS CRC", Rgb4x4([](PngBuilder& b) { b.BadCrcChunk("tRNS", Bytes(6, 0)); }),
         Outcome::InvalidCRC, 2},
        {"bad gAMA CRC", Rgb4x4([](PngBuilder& b) { b.BadCrcChunk("gAMA", BE32(45455)); }),
         Outcome::InvalidCRC, 2},
        {"bad ancillary CRC", Rgb4x4([](PngBuilder& b) { b.BadCrcChunk("abCD", {1}); }),
         Outcome::InvalidCRC, 2},
        {"bad IEND CRC",
         PngBuilder()
             .Signature()
             .Ihdr(4, 4, 8, 2)
             .Idat(ZeroRows(4, 12))
             .BadCrcChunk("IEND", {})
             .Build(),
         Outcome::InvalidCRC, 3},
        {"bad IDAT CRC",
         PngBuilder().Signature().Ihdr(4, 4, 8, 2).BadCrcChunk("IDAT", idat).Iend().Build(),
         Outcome::InvalidCRC, 2},
        {"broken zlib header",
         PngBuilder().Signature().Ihdr(4, 4, 8, 2).Chunk("IDAT", idatBad).Iend().Build(),
         Outcome::ZLIBError, 2},
        {"later IDAT with bad CRC skipped",
         PngBuilder()
             .Signature()
             .Ihdr(4, 4, 8, 2)
             .Idat(ZeroRows(4, 12))
             .Chunk("tEXt", Text("a\0b"))
             .BadCrcChunk("IDAT", idat)
             .Iend()
             .Build(),
         Outcome::Loads, 4},
        {"image data incomplete, group interrupted",
         PngBuilder()
             .Signature()
             .Ihdr(4, 4, 8, 2)
             .Chunk("IDAT", Bytes(idat.begin(), idat.begin() + 5))
             .Chunk("tEXt", Text("a"))
             .Chunk("IDAT", Bytes(idat.begin() + 5, idat.end()))
             .Iend()
             .Build(),
         Outcome::MissingMultipleIDAT, 2},
        {"zlib stream too short for the rows",
         PngBuilder().Signature().Ihdr(4, 4, 8, 2).Idat(ZeroRows(2, 12)).Iend().Build(),
         Outcome::MissingMultipleIDAT, 2},
        {"empty IDAT chunks inside the group",
         PngBuilder()
             .Signature()
             .Ihdr(4, 4, 8, 2)
             .Chunk("IDAT", {})
             .Chunk("IDAT", Bytes(idat.begin(), idat.begin() + 3))
             .Chunk("IDAT", {})
             .Chunk("IDAT", Bytes(idat.begin() + 3, idat.end()))
             .Iend()
             .Build(),
         Outcome::Loads, 3},
        {"PLTE after the image data",
         Concat({PngBuilder()
                     .Signature()
                     .Ihdr(4, 4, 8, 3)
                     .Idat(ZeroRows(4, 4))
                     .Chunk("PLTE", {1, 2, 3})
                     .Iend()
                     .Build()}),
         Outcome::Loads, 4},
        {"missing PLTE accepted",
         PngBuilder().Signature().Ihdr(4, 4, 8, 3).Idat(ZeroRows(4, 4)).Iend().Build(),
         Outcome::Loads, 3},
        {"bytes after IEND not read", Concat({Rgb4x4(), Bytes(5, 0xEE)}), Outcome::Loads, 3},
        {"stream ends before IEND",
         PngBuilder().Signature().Ihdr(4, 4, 8, 2).Idat(ZeroRows(4, 12)).Build(),
         Outcome::UnexpectedEnd, 2},
    };
    // A new TPNGObject per case keeps chunks of one stream from counting in the next. The checks
    // are EXPECT, so one wrong case does not stop the rest, and the case name is printed because
    // the loop shares one source line.
    for (const auto& c : cases) {
        TPNGObject png;
        std::string message;
        EXPECT_EQ(LoadOutcome(png, c.Stream, &message), c.Want) << c.Name << ": " << message;
        if (c.ChunksAfter >= 0) {
            EXPECT_EQ(png.ChunkList.Count(), c.ChunksAfter) << c.Name;
        }
    }
}

TEST(PngReader, ZlibErrorCarriesTheStatusText) {
    Bytes idat = Zlib(ZeroRows(4, 12));
    // The low four bits of the first zlib byte name the method, 8 for deflate. Flipping the bits
    // makes that 7, so inflate rejects the header. The chunk is built after the change, so its CRC
    // matches and the error comes from zlib rather than from the CRC check.
    idat[0] ^= 0xFF;
    TPNGObject png;
    std::string message;
    EXPECT_EQ(LoadOutcome(
                  png, PngBuilder().Signature().Ihdr(4, 4, 8, 2).Chunk("IDAT", idat).Iend().Build(),
                  &message),
              Outcome::ZLIBError);
    // The number is zlib's Z_DATA_ERROR, and "data error" is zlib's own text for it. The line
    // break and the space after it belong to the expected message.
    EXPECT_EQ(message,
              "Could not decompress the image because it contains invalid compressed data.\r\n "
              "Description: data error (-3)");
}

TEST(PngReader, UnregisteredAncillaryChunkIsKeptAndWrittenBack) {
    const Bytes file = Rgb4x4([](PngBuilder& b) { b.Chunk("abCD", {9, 8, 7, 6}); });
    TPNGObject png;
    LoadBytes(png, file);
    // Index 0 is IHDR, and the chunk added by Rgb4x4 follows it.
    TChunk* chunk = png.ChunkList.ChunkAt(1);
    // Comparing addresses shows that the chunk was made from the base class TChunk itself, not
    // from a class for a particular chunk type. That is why the type has to be kept in TypeCode.
    EXPECT_EQ(&chunk->ChunkClass(), &TChunk::Class);
    EXPECT_EQ(ChunkTypeText(chunk->TypeCode), "abCD");
    EXPECT_EQ(chunk->BodySize(), 4u);
    Bytes written = SaveBytes(png);
    auto chunks = ParseChunks(written);
    // This must be an ASSERT: the checks after it read chunks[1], which is the abCD chunk just
    // when the list has this shape. It also shows that the chunk keeps its place between IHDR and
    // IDAT.
    ASSERT_EQ(ChunkTypes(written), (std::vector<std::string>{"IHDR", "abCD", "IDAT", "IEND"}));
    EXPECT_EQ(chunks[1].Data, (Bytes{9, 8, 7, 6}));
    EXPECT_TRUE(chunks[1].CrcOk);
}

TEST(PngReader, ChrmIsDroppedOnWritingBack) {
    TPNGObject png;
    // The case table expects three chunks after loading such a stream, so cHRM is already gone
    // when the load ends. An unregistered type such as abCD, in contrast, is kept and written.
    LoadBytes(png, Rgb4x4([](PngBuilder& b) { b.Chunk("cHRM", Bytes(32, 7)); }));
    EXPECT_EQ(ChunkTypes(SaveBytes(png)), (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
}

TEST(PngReader, FailedLoadKeepsTheChunksReadSoFar) {
    TPNGObject png;
    // The tEXt chunk comes after complete image data, so the load fails at a point where IHDR and
    // IDAT have already been read. IEND is not reached.
    const Bytes file = PngBuilder()
                           .Signature()
                           .Ihdr(4, 4, 8, 2)
                           .Idat(ZeroRows(4, 12))
                           .BadCrcChunk("tEXt", Text("k"))
                           .Iend()
                           .Build();
    EXPECT_EQ(LoadOutcome(png, file), Outcome::InvalidCRC);
    // The three are IHDR, IDAT and the tEXt chunk whose CRC failed. The ASSERT guards the access
    // to index 2.
    ASSERT_EQ(png.ChunkList.Count(), 3);
    EXPECT_EQ(&png.ChunkList.ChunkAt(2)->ChunkClass(), &TChunktEXt::Class);
    // A new load starts from an empty list.
    LoadBytes(png, Rgb4x4());
    // The count is 3 again, but now for IHDR, IDAT and IEND. Chunks left over from the failed load
    // would make it 6.
    EXPECT_EQ(png.ChunkList.Count(), 3);
}

TEST(PngReader, ThreeIdatChunksDecodeLikeOne) {
    // The fixed seed gives the same bytes in each run, so a failure can be repeated.
    std::mt19937 rng(1);
    Bytes raw;
    for (int y = 0; y < 20; ++y) {
        // The rows cycle through filter types 0 to 4, four times in 20 rows. With random data
        // behind them, a mistake in undoing one filter spreads into the rows that refer back to
        // it.
        raw.push_back(static_cast<uint8_t>(y % 5));  // every filter type
        for (int i = 0; i < 60; ++i) raw.push_back(static_cast<uint8_t>(rng()));
    }
    const Bytes z = Zlib(raw);
    // The cuts ignore the structure of the deflate stream, so they can fall inside a code. The
    // decoder has to carry its state over from one chunk to the next. The last part takes the
    // remainder when the size does not divide by 3.
    const size_t third = z.size() / 3;
    const Bytes one = PngBuilder().Signature().Ihdr(20, 20, 8, 2).Chunk("IDAT", z).Iend().Build();
    // Builds the same image split over three IDAT chunks. With badMiddle the data is unchanged and
    // just the CRC of the second chunk is wrong.
    auto three = [&](bool badMiddle) {
        PngBuilder b;
        b.Signature().Ihdr(20, 20, 8, 2).Chunk("IDAT", Bytes(z.begin(), z.begin() + third));
        Bytes middle(z.begin() + third, z.begin() + 2 * third);
        if (badMiddle)
            b.BadCrcChunk("IDAT", middle);
        else
            b.Chunk("IDAT", middle);
        return b.Chunk("IDAT", Bytes(z.begin() + 2 * third, z.end())).Iend().Build();
    };
    TPNGObject a, b;
    LoadBytes(a, one);
    LoadBytes(b, three(false));
    // Compares the complete pixel storage, including any padding at the row ends, not just the
    // visible pixels.
    EXPECT_EQ(a.HeaderChunk().DibSection, b.HeaderChunk().DibSection);
    TPNGObject c;
    // The middle chunk is needed for the image, so its CRC counts. In the case table, an IDAT with
    // a bad CRC that comes after complete image data is skipped and the load succeeds.
    EXPECT_EQ(LoadOutcome(c, three(true)), Outcome::InvalidCRC);

    // libpng agrees on the pixels.
    LibpngImage raw8 = LibpngDecodeRaw(one);
    // The loops below index into Rows, so they may run only if libpng decoded the image.
    ASSERT_TRUE(raw8.Ok);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) {
            // Stored pixels are in blue, green, red order, as in a Windows DIB, while libpng
            // delivers red first. Hence byte 2 here is compared with byte 0 there.
            const uint8_t* p = a.PixelRow(y) + 3 * x;
            EXPECT_EQ(p[2], raw8.Rows[y][3 * x]);
            EXPECT_EQ(p[1], raw8.Rows[y][3 * x + 1]);
            EXPECT_EQ(p[0], raw8.Rows[y][3 * x + 2]);
        }
}

TEST(PngReader, SecondIdatFollowedByIendBeforeAllRows) {
    // Data for four rows, 52 bytes before compression, while the header below claims eight rows,
    // which would take 104. The zlib stream is valid and complete, so the reader has to notice the
    // missing rows itself when IEND arrives.
    const Bytes z = Zlib(ZeroRows(4, 12));
    const Bytes file = PngBuilder()
                           .Signature()
                           .Ihdr(4, 8, 8, 2)
                           .Chunk("IDAT", Bytes(z.begin(), z.begin() + 4))
                           .Chunk("IDAT", Bytes(z.begin() + 4, z.end()))
                           .Iend()
                           .Build();
    TPNGObject png;
    EXPECT_EQ(LoadOutcome(png, file), Outcome::MissingMultipleIDAT);
}

TEST(PngReader, IdatLargerThanTheInputBuffer) {
    // Incompressible rows at level 0: one IDAT chunk of more than 70000 bytes.
    std::mt19937 rng(7);
    // 100 rows of 701 bytes, one filter byte and 700 grey pixels, make 70100 bytes. Filter None
    // lets the decoded rows be compared directly with this buffer.
    Bytes raw;
    for (int y = 0; y < 100; ++y) {
        raw.push_back(0);
        for (int i = 0; i < 700; ++i) raw.push_back(static_cast<uint8_t>(rng()));
    }
    // Level 0 stores the data without compressing it, so the result is slightly larger than the
    // 70100 bytes that went in. The ASSERT below keeps the test from passing with a chunk that is
    // too small to matter.
    const Bytes z = Zlib(raw, 0);
    ASSERT_GT(z.size(), 70000u);
    const Bytes file =
        PngBuilder().Signature().Ihdr(700, 100, 8, 0).Chunk("IDAT", z).Iend().Build();
    TPNGObject png;
    LoadBytes(png, file);
    for (int y = 0; y < 100; ++y)
        ASSERT_EQ(0, std::memcmp(png.PixelRow(y), &raw[size_t(y) * 701 + 1], 700)) << y;
    // The CRC covers all of the chunk: a flipped CRC byte is noticed.
    Bytes bad = file;
    // IEND takes the last 12 bytes: length, type and CRC of four bytes each, with no data. The
    // byte just before them is the last one of the IDAT chunk.
    bad[bad.size() - 12 - 1] ^= 1;  // the IDAT CRC's last byte
    TPNGObject again;
    EXPECT_EQ(LoadOutcome(again, bad), Outcome::InvalidCRC);
}

TEST(PngReader, FilterByteAboveFourIsTakenUnfiltered) {
    // The two rows carry filter types 7 and 5, outside the defined range of 0 to 4. The second
    // would read 1, 3, 6 if taken as Sub and 11, 22, 33 if taken as Up, so the expected 1, 2, 3
    // shows that nothing was applied.
    const Bytes file = PngBuilder()
                           .Signature()
                           .Ihdr(3, 2, 8, 0)
                           .Idat(Rows({{7, 10, 20, 30}, {5, 1, 2, 3}}))
                           .Iend()
                           .Build();
    TPNGObject png;
    LoadBytes(png, file);
    EXPECT_EQ(Bytes(png.PixelRow(0), png.PixelRow(0) + 3), (Bytes{10, 20, 30}));
    EXPECT_EQ(Bytes(png.PixelRow(1), png.PixelRow(1) + 3), (Bytes{1, 2, 3}));
}

TEST(PngReader, TwoBitGreyBecomesFourBitValues) {
    // Both layouts hold the same four samples and must give the same stored row, so the widening
    // has to work for pixels placed one by one from the passes as well as for a plain row.
    for (const uint8_t interlace : {uint8_t{0}, uint8_t{1}}) {
        // 4 x 1: samples 0, 1, 2, 3 in one byte 1B. Adam7 of a 4 x 1 image:
        // pass 1 holds x 0, pass 4 x 2, pass 6 x 1 and 3.
        Bytes raw = interlace ? Rows({{0, 0x00}, {0, 0x80}, {0, 0x70}}) : Rows({{0, 0x1B}});
        const Bytes file =
            PngBuilder().Signature().Ihdr(4, 1, 2, 0, interlace).Idat(raw).Iend().Build();
        TPNGObject png;
        LoadBytes(png, file);
        EXPECT_EQ(png.HeaderChunk().StoredBits(), 4);
        // A grey sample is multiplied by 5 to spread 0 to 3 over 0 to 15. The samples become 0, 5,
        // 10 and 15, packed two to a byte as 05 and AF.
        EXPECT_EQ(png.PixelRow(0)[0], 0x05) << int(interlace);
        EXPECT_EQ(png.PixelRow(0)[1], 0xAF) << int(interlace);
        // The 16-step ramp shows them as 0, 85, 170, 255.
        EXPECT_EQ(png.PixelAt(1, 0), RGB(85, 85, 85));
        EXPECT_EQ(png.PixelAt(2, 0), RGB(170, 170, 170));
        // Entry 5 of the 16-step ramp is 5 * 17 = 85, the same grey that sample 1 of 3 stands for.
        EXPECT_EQ(png.HeaderChunk().Colors[5].rgbRed, 85);
        EXPECT_EQ(png.HeaderChunk().DibHeader().biClrUsed, 16u);
    }
}

TEST(PngReader, OneByOneAdam7ReadsPassOneOnly) {
    // Only pass 1 has a pixel; the stream holds that one row and nothing else.
    const Bytes file = PngBuilder()
                           .Signature()
                           .Ihdr(1, 1, 8, 6, 1)
                           .Idat(Rows({{0, 10, 20, 30, 40}}))
                           .Iend()
                           .Build();
    TPNGObject png;
    LoadBytes(png, file);
    EXPECT_EQ(png.Interlacing, ilAdam7);
    // The stream holds red, green, blue and alpha together; the colour is read back through
    // PixelAt and the alpha value from a row of its own.
    EXPECT_EQ(png.PixelAt(0, 0), RGB(10, 20, 30));
    EXPECT_EQ(png.AlphaRow(0)[0], 40);
    // Written back interlaced.
    EXPECT_EQ(ParseChunks(SaveBytes(png))[0].Data[12], 1);
}

TEST(PngReader, StoredFormOfEveryColourType) {
    // Colours turn from RGB to BGR and alpha moves to its own row. At 16 bits the high bytes go to
    // the pixel row and the low bytes of the colours to the low-byte row: RGBA 1 to 8 gives pixels
    // 5, 3, 1, alpha 7 and low bytes 6, 4, 2. The 2-bit palette row 1B becomes 01 23: the samples
    // widen to four bits but keep their values, since they are indexes and not shades.
    struct Case {
        uint8_t ColorType, Depth;
        uint32_t Width;
        Bytes Row;         // one encoded row, filter None
        Bytes Pixels;      // stored pixel row bytes
        Bytes Alpha, Low;  // alpha row, low-byte row (empty when absent)
    } cases[] = {
        {0, 1, 9, {0xA5, 0x80}, {0xA5, 0x80}, {}, {}},
        {0, 4, 3, {0x1F, 0x80}, {0x1F, 0x80}, {}, {}},
        {0, 8, 2, {7, 200}, {7, 200}, {}, {}},
        {0, 16, 2, {0x12, 0x34, 0xAB, 0xCD}, {0x12, 0xAB}, {}, {0x34, 0xCD}},
        {2, 8, 2, {1, 2, 3, 4, 5, 6}, {3, 2, 1, 6, 5, 4}, {}, {}},
        {2, 16, 1, {1, 2, 3, 4, 5, 6}, {5, 3, 1}, {}, {6, 4, 2}},
        {3, 2, 4, {0x1B}, {0x01, 0x23}, {}, {}},
        {3, 8, 2, {4, 9}, {4, 9}, {}, {}},
        {4, 8, 2, {10, 20, 30, 40}, {10, 30}, {20, 40}, {}},
        {4, 16, 1, {10, 11, 20, 21}, {10}, {20}, {11}},
        {6, 8, 1, {1, 2, 3, 4}, {3, 2, 1}, {4}, {}},
        {6, 16, 1, {1, 2, 3, 4, 5, 6, 7, 8}, {5, 3, 1}, {7}, {6, 4, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.ColorType) << "/" << int(c.Depth));
        PngBuilder b;
        b.Signature().Ihdr(c.Width, 1, c.Depth, c.ColorType);
        // 30 bytes make ten entries, enough for index 9, the highest one used in the palette
        // cases.
        if (c.ColorType == 3) b.Chunk("PLTE", Bytes(30, 1));
        Bytes raw = Concat({{0}, c.Row});
        const Bytes file = b.Idat(raw).Iend().Build();
        TPNGObject png;
        LoadBytes(png, file);
        // Just the listed bytes are compared, so padding at the end of the stored row has no part
        // in the result.
        EXPECT_EQ(Bytes(png.PixelRow(0), png.PixelRow(0) + c.Pixels.size()), c.Pixels);
        // An empty list means that the format has no such row; AlphaRow is then not called. The
        // low-byte row is treated in the same way.
        if (!c.Alpha.empty()) {
            EXPECT_EQ(Bytes(png.AlphaRow(0), png.AlphaRow(0) + c.Alpha.size()), c.Alpha);
        }
        if (!c.Low.empty()) {
            EXPECT_EQ(Bytes(png.LowByteRow(0), png.LowByteRow(0) + c.Low.size()), c.Low);
        }
    }
}

TEST(PngReader, OurWriterAndReaderAgreeForEveryFormat) {
    // Depth 2 is not in the list: the reader widens it to 4-bit storage, as
    // TwoBitGreyBecomesFourBitValues shows.
    struct F {
        uint8_t ColorType, Depth;
    } formats[] = {{0, 1}, {0, 4}, {0, 8}, {0, 16}, {2, 8}, {2, 16}, {3, 1},
                   {3, 4}, {3, 8}, {4, 8}, {4, 16}, {6, 8}, {6, 16}};
    std::mt19937 rng(11);
    for (const F& f : formats) {
        for (TInterlaceMethod interlace : {ilNone, ilAdam7}) {
            // The widths cover rows that end inside a byte at the low depths and Adam7 images with
            // empty passes. At width 1, for example, passes 2, 4 and 6 have no columns.
            for (uint32_t w : {1u, 3u, 9u, 17u}) {
                SCOPED_TRACE(testing::Message() << int(f.ColorType) << "/" << int(f.Depth) << " "
                                                << int(interlace) << " w" << w);
                TPNGObject png;
                MakeStorageImage(png, w, w + 3, f.Depth, f.ColorType);
                // Index 1 puts the palette right after IHDR, and so ahead of the image data, where
                // PNG requires it. The list takes over ownership of the chunk.
                if (f.ColorType == 3) png.ChunkList.InsertAt(std::make_unique<TChunkPLTE>(&png), 1);
                TChunkIHDR& h = png.HeaderChunk();
                // The random values also land in the padding of the rows, which is why the loop
                // below has to clear it before saving.
                for (auto& v : h.DibSection) v = static_cast<uint8_t>(rng());
                for (auto& v : h.AlphaStorage) v = static_cast<uint8_t>(rng());
                // Clear the padding bits beyond the last pixel of each row.
                const size_t used = (size_t(h.StoredBits()) * w + 7) / 8;
                for (uint32_t y = 0; y < h.Height; ++y) {
                    uint8_t* row = png.PixelRow(static_cast<int>(y));
                    const unsigned bitsUsed = h.StoredBits() * w % 8;
                    // Keeps the top bitsUsed bits of the last pixel byte: 9 pixels of 1 bit leave
                    // 1 bit and the mask 80, 3 pixels of 4 bits leave 4 bits and the mask F0. A
                    // remainder of 0 means that the byte is full and must stay as it is.
                    if (bitsUsed) row[used - 1] &= static_cast<uint8_t>(0xFF << (8 - bitsUsed));
                    // PNG rows do not carry the alignment bytes of the stored row. Random values
                    // left there could not come back from the file, and the comparison of the
                    // whole DibSection would fail.
                    std::memset(row + used, 0, h.RowStride() - used);
                }
                png.Interlacing = interlace;
                TPNGObject back;
                LoadBytes(back, SaveBytes(png));
                EXPECT_EQ(back.HeaderChunk().DibSection, h.DibSection);
                EXPECT_EQ(back.HeaderChunk().AlphaStorage, h.AlphaStorage);
                // The random fill covers the pixel and alpha storage but not the low bytes, so
                // these are expected to come back as zero.
                if (f.Depth == 16) {
                    for (uint8_t v : back.HeaderChunk().LowByteStorage) ASSERT_EQ(v, 0);
                }
            }
        }
    }
}

namespace {

// Fault: a palette image without PLTE came out in a made-up colour, and a
// row of filter type 9 was read as unfiltered; other decoders refuse both.
// The described reading keeps them; StrictReading refuses them.
TEST(PngReader, StrictReadingRefusesAPaletteImageWithoutPaletteAndUnknownFilters) {
    // Two rows of 12 data bytes plus a filter byte each, for a 4 x 2 RGB image. The second row
    // therefore starts at index 13.
    Bytes rows = ZeroRows(2, 12);
    rows[13] = 9;  // the second row's filter type
    struct Case {
        const char* Name;
        Bytes Png;
        const char* Refusal;  // a part of the strict reading's message
    };
    const Case cases[] = {
        {"palette image without PLTE",
         PngBuilder().Signature().Ihdr(2, 2, 8, 3).Idat(ZeroRows(2, 2)).Iend().Build(),
         "palette image without a palette (PLTE)"},
        {"filter type 9", PngBuilder().Signature().Ihdr(4, 2, 8, 2).Idat(rows).Iend().Build(),
         "the unknown filter type 9"},
        {"filter type 9 in a palette image",
         PngBuilder()
             .Signature()
             .Ihdr(4, 2, 8, 3)
             .Chunk("PLTE", {10, 20, 30})
             .Idat([] {
                 Bytes r = ZeroRows(2, 4);
                 // A palette row of four pixels takes 4 + 1 bytes, so index 5 is the filter byte
                 // of the second row.
                 r[5] = 9;
                 return r;
             }())
             .Iend()
             .Build(),
         "the unknown filter type 9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // StrictReading is left at its default here, and the stream loads. The same bytes then go
        // to an object with the flag set, so the flag alone accounts for the different result.
        TPNGObject lenient;
        EXPECT_EQ(LoadOutcome(lenient, c.Png), Outcome::Loads);
        TPNGObject strict;
        // The flag has to be set before LoadBytes, since it governs the reading itself.
        strict.StrictReading = true;
        try {
            LoadBytes(strict, c.Png);
            ADD_FAILURE() << "loaded";
        } catch (const Exception& e) {
            // Looks for a part of the message and accepts any class derived from Exception, so the
            // exact type and the wording around that part can change without breaking the test.
            EXPECT_NE(e.Message.find(c.Refusal), std::string::npos) << e.Message;
        }
    }
    // What is sound loads alike either way.
    TPNGObject strict;
    strict.StrictReading = true;
    EXPECT_EQ(LoadOutcome(strict, Rgb4x4()), Outcome::Loads);
}

}  // namespace
