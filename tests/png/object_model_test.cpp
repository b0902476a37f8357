// the image object, chunk list, registry, storage layout, copying.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "png/crc32.h"
#include "png/png_object.h"
#include "tests/png/png_builder.h"
#include "tests/png/png_test_util.h"

using namespace clarovex;
using namespace clarovex::test;

// Size queries answer 0 on an image without chunks, while whatever needs the header raises.
// Callers can thus test Empty or Width without a try block, but not Transparent or Palette.
TEST(PngObject, NewImageIsEmptyWithDefaults) {
    TPNGObject png;
    EXPECT_TRUE(png.Empty());
    EXPECT_EQ(png.Width(), 0);
    EXPECT_EQ(png.Height(), 0);
    EXPECT_THROW(png.Transparent(), EPNGHeaderNotPresent);
    EXPECT_THROW(png.Palette(), EPNGHeaderNotPresent);
    EXPECT_THROW(png.HeaderChunk(), EPNGHeaderNotPresent);
    EXPECT_EQ(png.RowFilters, (TFilterSet{rfSub}));
    EXPECT_EQ(png.DeflateLevel, 7);
    EXPECT_EQ(png.IdatChunkLimit(), 65535);
    EXPECT_EQ(png.Interlacing, ilNone);
    EXPECT_EQ(png.ClassName(), "TPNGObject");
    // The gamma tables are zero until the first DropAllChunks, identity after.
    EXPECT_EQ(png.DecodeGamma[200], 0);
    png.DropAllChunks();
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(png.DecodeGamma[i], i);
        EXPECT_EQ(png.EncodeGamma[i], i);
    }
}

TEST(PngObject, HeaderNotPresentTextIsExact) {
    TPNGObject png;
    try {
        png.HeaderChunk();
        FAIL();
    } catch (const EPNGHeaderNotPresent& e) {
        EXPECT_EQ(
            e.Message,
            "This operation is not valid because the current image contains no valid header.");
    }
}

// The limit is the larger of the requested value and 65535. Values below, negative ones included,
// are raised without an error, so a caller has to read the limit back to know what is in force.
TEST(PngObject, IdatChunkLimitHasAFloor) {
    TPNGObject png;
    png.SetIdatChunkLimit(1000);
    EXPECT_EQ(png.IdatChunkLimit(), 65535);
    png.SetIdatChunkLimit(100000);
    EXPECT_EQ(png.IdatChunkLimit(), 100000);
    png.SetIdatChunkLimit(-5);
    EXPECT_EQ(png.IdatChunkLimit(), 65535);
    // Copying goes through the floor too.
    TPNGObject copy;
    // Above the floor and different from the default, so a copy that did not carry the limit over
    // would show 65535.
    png.SetIdatChunkLimit(70000);
    copy.Assign(&png);
    EXPECT_EQ(copy.IdatChunkLimit(), 70000);
}

// Each fault a caller or a file can cause reports its exact text, caught as
// the program catches it (the base Exception).
TEST(PngObject, EveryFaultReportsItsExactText) {
    // Each row is one filter byte and 4 x 3 colour bytes, which makes 13. The compressed form is
    // kept apart as well, because some cases split it or damage it.
    const Bytes rows = Bytes(4 * 13, 0);  // 4 x 4 RGB, filter byte 0
    const Bytes idat = Zlib(rows);
    Bytes brokenZlib = idat;
    brokenZlib[2] ^= 0xFF;  // the first deflate block header: invalid block type
    // Builds a valid file with room for extra chunks between header and image data. An empty
    // function adds nothing.
    auto rgb4x4 = [&](const std::function<void(PngBuilder&)>& middle) {
        PngBuilder b;
        b.Signature().Ihdr(4, 4, 8, 2);
        if (middle) middle(b);
        return b.Idat(rows).Iend().Build();
    };
    // Only prepares the load. The bytes are captured by value because the builder's result is a
    // temporary, and each run gets an image of its own.
    auto load = [](Bytes bytes) {
        return [bytes] {
            TPNGObject png;
            LoadBytes(png, bytes);
        };
    };
    // Run is called inside the try block below, so a fault is raised there and not while the table
    // is being built.
    struct Case {
        const char* Fault;
        std::function<void()> Run;
        std::string Want;
    } cases[] = {
        {"a header of 65535 x 65535 RGBA",
         load(PngBuilder().Signature().Ihdr(65535, 65535, 8, 6).Iend().Build()),
         "This \"Portable Network Graphics\" image of 65535 x 65535 pixels exceeds the limit of "
         "268435456 pixels."},
        {"the signature alone", load(PngBuilder().Signature().Build()),
         "This \"Portable Network Graphics\" image is invalid because the decoder found an "
         "unexpected end of the file."},
        {"a damaged IHDR CRC",
         load(PngBuilder()
                  .Signature()
                  .BadCrcChunk("IHDR", Concat({BE32(4), BE32(4), {8, 2, 0, 0, 0}}))
                  .Build()),
         "This \"Portable Network Graphics\" image is not valid because it contains invalid pieces "
         "of data (crc error)"},
        {"an IHDR of 12 bytes",
         load(PngBuilder()
                  .Signature()
                  .Chunk("IHDR", Concat({BE32(4), BE32(4), {8, 2, 0, 0}}))
                  .Build()),
         "The \"Portable Network Graphics\" image could not be loaded because one of its main "
         "piece of data (ihdr) might be corrupted"},
        {"image data interrupted by a tEXt",
         load(PngBuilder()
                  .Signature()
                  .Ihdr(4, 4, 8, 2)
                  .Chunk("IDAT", Bytes(idat.begin(), idat.begin() + 5))
                  .Chunk("tEXt", Text("a"))
                  .Chunk("IDAT", Bytes(idat.begin() + 5, idat.end()))
                  .Iend()
                  .Build()),
         "This \"Portable Network Graphics\" image is invalid because it has missing image parts."},
        {"a broken deflate block",
         load(PngBuilder().Signature().Ihdr(4, 4, 8, 2).Chunk("IDAT", brokenZlib).Iend().Build()),
         "Could not decompress the image because it contains invalid compressed data.\r\n "
         "Description: data error (-3)"},
        {"a PLTE of 770 bytes",
         load(PngBuilder().Signature().Ihdr(4, 4, 8, 3).Chunk("PLTE", Bytes(770, 1)).Build()),
         "The \"Portable Network Graphics\" image contains an invalid palette."},
        {"eight zero bytes", load(Bytes(8, 0)),
         "The file being readed is not a valid \"Portable Network Graphics\" image because it "
         "contains an invalid header. This file may be corruped, try obtaining it again."},
        {"gAMA first", load(PngBuilder().Signature().Chunk("gAMA", BE32(45455)).Iend().Build()),
         "This \"Portable Network Graphics\" image is not supported or it might be invalid.\r\n"
         "(IHDR chunk is not the first)"},
        {"a width of 70000", load(PngBuilder().Signature().Ihdr(70000, 4, 8, 2).Iend().Build()),
         "This \"Portable Network Graphics\" image is not supported because either it's width or "
         "height exceeds the maximum size, which is 65535 pixels length."},
        {"a critical ABCD chunk", load(rgb4x4([](PngBuilder& b) {
             // The capital first letter marks a chunk as critical in PNG, so a reader that does
             // not know it has to refuse the file. An unknown type with a small first letter could
             // be skipped.
             b.Chunk("ABCD", {1, 2, 3});
         })),
         "This \"Portable Network Graphics\" image contains an unknown critical part which could "
         "not be decoded."},
        {"compression method 1", load(PngBuilder().Signature().Ihdr(4, 4, 8, 2, 0, 1).Build()),
         "This \"Portable Network Graphics\" image is encoded with an unknown compression scheme "
         "which could not be decoded."},
        {"interlace method 2", load(PngBuilder().Signature().Ihdr(4, 4, 8, 2, 2).Build()),
         "This \"Portable Network Graphics\" image uses an unknown interlace scheme which could "
         "not be decoded."},
        {"IHDR and IEND only", load(PngBuilder().Signature().Ihdr(4, 4, 8, 2).Iend().Build()),
         "This \"Portable Network Graphics\" image contains no data."},
        {"a colour key on an RGBA image",
         [] {
             // No file is involved in this case. The storage has an alpha plane, and a key colour
             // cannot be combined with alpha per pixel.
             TPNGObject png;
             MakeStorageImage(png, 2, 2, 8, COLOR_RGBALPHA);
             png.SetKeyColor(clWhite);
         },
         "Setting bit transparency color is not allowed for png images containing alpha value for "
         "each pixel (COLOR_RGBALPHA and COLOR_GRAYSCALEALPHA)"},
        {"a new size of 0 x 4",
         [] {
             TPNGObject png;
             MakeStorageImage(png, 2, 2, 8, COLOR_RGB);
             // One zero dimension is enough for the refusal, and the valid height does not help.
             png.ChangeSize(0, 4);
         },
         "The new size provided for image resizing is invalid."},
    };
    // A missing exception is recorded without leaving the loop, so one run reports each case that
    // fails, under its own name.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Fault);
        try {
            c.Run();
            ADD_FAILURE() << "no exception";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message, c.Want);
        }
    }
    // A failed allocation cannot be provoked here; its text is the one the
    // reader's memory errors carry.
    EXPECT_EQ(EPNGOutMemory().Message,
              "Some operation could not be performed because the system is out of resources. "
              "Close some windows and try again.");
    const char* statuses[9] = {"incompatible version (-6)",
                               "buffer error (-5)",
                               "insufficient memory (-4)",
                               "data error (-3)",
                               "stream error (-2)",
                               "file error (-1)",
                               "(0)",
                               "stream end (1)",
                               "need dictionary (2)"};
    // zlib's codes run from -6 to 2, and adding 6 turns them into indexes 0 to 8. The texts are
    // compared by content, since ZLibStatusText returns a C string.
    for (int code = -6; code <= 2; ++code) EXPECT_STREQ(ZLibStatusText(code), statuses[code + 6]);
}

TEST(PngObject, ExceptionsDeriveDirectlyFromException) {
    // No PNG exception derives from another PNG class.
    EPngInvalidCRC crc;
    // The cast has to start from the base to ask for the real class at run time. The null result
    // means that a handler for EPngError does not catch a CRC error, so code that wants both must
    // catch Exception or name both classes.
    Exception& base = crc;
    EXPECT_EQ(dynamic_cast<EPngError*>(&base), nullptr);
    EXPECT_NE(dynamic_cast<Exception*>(&base), nullptr);
}

// "TChunk" is six letters long, so the name of a derived class without it is the chunk type, and
// the base class itself is left with an empty name. Renaming a chunk class would therefore change
// the type it stands for.
TEST(PngObject, TypeNameIsTheClassNameFromItsSeventhCharacter) {
    EXPECT_EQ(TChunkIHDR::Class.TypeName(), "IHDR");
    EXPECT_EQ(TChunkzTXt::Class.TypeName(), "zTXt");
    EXPECT_EQ(TChunk::Class.TypeName(), "");
    // The compressed text chunk derives from the plain one and not the other way round, so a test
    // with InheritsFrom for tEXt also accepts zTXt.
    EXPECT_TRUE(TChunkzTXt::Class.InheritsFrom(TChunktEXt::Class));
    EXPECT_FALSE(TChunktEXt::Class.InheritsFrom(TChunkzTXt::Class));
    TPNGObject png;
    TChunk plain(&png);
    // With no type in its name the base chunk starts with four zero bytes, while a derived chunk
    // gets its code at construction.
    EXPECT_EQ(plain.TypeCode, (TChunkType{0, 0, 0, 0}));
    EXPECT_EQ(plain.BodySize(), 0u);
    TChunkgAMA gamma(&png);
    EXPECT_EQ(ChunkTypeText(gamma.TypeCode), "gAMA");
    EXPECT_EQ(gamma.GammaValue(), 1u);
}

TEST(PngObject, RegistryInRegistrationOrder) {
    const char* order[] = {"IEND", "IHDR", "IDAT", "PLTE", "gAMA",
                           "tRNS", "pHYs", "tIME", "tEXt", "zTXt"};
    const auto& registry = ChunkClassRegistry();
    // At least ten, since further classes may be registered behind these. The ASSERT keeps the
    // loop from indexing past the end.
    ASSERT_GE(registry.size(), 10u);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(registry[i]->TypeName(), order[i]);

    TPNGObject png;
    struct Case {
        const char* Type;
        const TChunkClass* Class;
    } cases[] = {
        {"IHDR", &TChunkIHDR::Class}, {"IDAT", &TChunkIDAT::Class}, {"PLTE", &TChunkPLTE::Class},
        {"tRNS", &TChunktRNS::Class}, {"gAMA", &TChunkgAMA::Class}, {"IEND", &TChunkIEND::Class},
        {"tIME", &TChunktIME::Class}, {"tEXt", &TChunktEXt::Class}, {"zTXt", &TChunkzTXt::Class},
        {"pHYs", &TChunkpHYs::Class}, {"abCD", &TChunk::Class},     {"ihdr", &TChunk::Class},
        {"cHRM", &TChunk::Class}};
    // Types without a class of their own, such as cHRM, fall back to TChunk. "ihdr" is among them,
    // which shows that the match is case-sensitive, as it must be where case carries meaning.
    for (const auto& c : cases) {
        TChunkType type;
        // Copies the four letters without the terminating zero, because a chunk type is exactly
        // four bytes.
        std::memcpy(type.data(), c.Type, 4);
        auto chunk = CreateChunkForType(&png, type);
        // Addresses are compared because each chunk class is represented by its one static Class
        // object.
        EXPECT_EQ(&chunk->ChunkClass(), c.Class) << c.Type;
        EXPECT_EQ(chunk->TypeCode, type) << c.Type;  // an unregistered chunk keeps its type
        EXPECT_EQ(chunk->OwnerImage(), &png);
    }
}

TEST(PngObject, CrcOfIend) {
    const uint8_t type[4] = {'I', 'E', 'N', 'D'};
    // A chunk's CRC covers its type and its body but not its length. IEND has no body, so its CRC
    // is a constant, and a null pointer with length 0 must be accepted.
    EXPECT_EQ(ChunkCrc(type, nullptr, 0), 0xAE426082u);
    EXPECT_EQ(CrcTable()[1], 0x77073096u);
    // The word-at-a-time path agrees with the byte path.
    std::vector<uint8_t> data(1003);
    // 1003 bytes leave a rest of three after words of four or of eight bytes, so the tail handling
    // is exercised along with the word loop. The pattern makes neighbouring bytes differ.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + 3);
    uint32_t bytewise = 0xFFFFFFFFu;
    for (uint8_t b : data) bytewise = CrcTable()[(bytewise ^ b) & 0xFF] ^ (bytewise >> 8);
    // Both sides are the running value, started at all ones and without the final inversion, since
    // UpdateCrc is meant to be continued over several blocks.
    EXPECT_EQ(UpdateCrc(0xFFFFFFFFu, data.data(), data.size()), bytewise);
}

TEST(PngObject, PointerListOperations) {
    TPNGObject png;
    TPNGList& list = png.ChunkList;
    auto a = std::make_unique<TChunk>(&png);
    auto b = std::make_unique<TChunk>(&png);
    auto c = std::make_unique<TChunk>(&png);
    // Plain pointers are kept because the owners are moved into the list below, and the pointers
    // identify the chunks afterwards.
    TChunk *pa = a.get(), *pb = b.get(), *pc = c.get();
    list.InsertAt(std::move(a), 5);  // an empty list takes it
    EXPECT_EQ(list.Count(), 1);
    list.InsertAt(std::move(b), 1);  // i not below the count: nothing
    EXPECT_EQ(list.Count(), 1);
    // The refused insert was handed the chunk by move, so b can no longer be used. A new chunk is
    // made and pb follows it, because the old address must not be compared any more.
    b = std::make_unique<TChunk>(&png);
    pb = b.get();
    list.InsertAt(std::move(b), 0);
    list.Append(std::move(c));
    EXPECT_EQ(list.ChunkAt(0), pb);
    EXPECT_EQ(list.ChunkAt(1), pa);
    EXPECT_EQ(list.ChunkAt(2), pc);
    // Reading past the end gives null and does not raise, so a caller has to check the result
    // before using it.
    EXPECT_EQ(list.ChunkAt(3), nullptr);
    EXPECT_EQ(pa->ListIndex(), 1);
    // Extract passes ownership back and closes the gap, so c moves from index 2 to 1. Holding the
    // result keeps pa usable for the checks below.
    auto extracted = list.Extract(pa);
    EXPECT_EQ(extracted.get(), pa);
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.ChunkAt(1), pc);
    EXPECT_EQ(list.Extract(pa), nullptr);
    // A chunk outside the list reports -1, although it still names the same image as its owner.
    EXPECT_EQ(pa->ListIndex(), -1);
    list.SetItem(7, std::make_unique<TChunk>(&png));  // beyond the last slot: ignored
    EXPECT_EQ(list.Count(), 2);
    list.SetCount(0);
    EXPECT_EQ(list.Count(), 0);
}

TEST(PngObject, AddChunkPlacesAndRefuses) {
    TPNGObject png;
    MakeStorageImage(png, 4, 4, 8, COLOR_RGB);
    TChunk* trns = png.ChunkList.AddChunk(TChunktRNS::Class);
    // The new image holds IHDR, IDAT and IEND, so the place before IDAT is index 1. PNG requires
    // tRNS to precede the image data.
    EXPECT_EQ(trns->ListIndex(), 1);  // right before the IDAT chunk
    try {
        png.ChunkList.AddChunk(TChunktRNS::Class);
        FAIL();
    } catch (const EPngError& e) {
        EXPECT_EQ(e.Message,
                  "The program tried to add a existent critical chunk to the current image which "
                  "is not allowed.");
    }
    // PLTE is refused although this RGB image has none, so being present already is not the only
    // ground for a refusal. These four types cannot be added through AddChunk here.
    for (const TChunkClass* cls :
         {&TChunkIDAT::Class, &TChunkIHDR::Class, &TChunkPLTE::Class, &TChunkIEND::Class})
        EXPECT_THROW(png.ChunkList.AddChunk(*cls), EPngError);
    TChunk* gamma = png.ChunkList.AddChunk(TChunkgAMA::Class);
    EXPECT_EQ(gamma->ListIndex(), 1);  // right after the header
    EXPECT_THROW(png.ChunkList.AddChunk(TChunkgAMA::Class), EPngError);
    TChunk* phys = png.ChunkList.AddChunk(TChunkpHYs::Class);
    // Also placed right after the header, so it pushes gAMA to 2 and tRNS to 3. Of chunks added in
    // this way the latest comes first.
    EXPECT_EQ(phys->ListIndex(), 1);
    TChunk* text = png.ChunkList.AddChunk(TChunktEXt::Class);
    // IEND is at Count - 1 and has to stay last, so the new chunk takes Count - 2. The second text
    // chunk does the same and ends up behind the first, which keeps text in the order of adding.
    EXPECT_EQ(text->ListIndex(), png.ChunkList.Count() - 2);    // right before IEND
    TChunk* text2 = png.ChunkList.AddChunk(TChunktEXt::Class);  // text chunks may repeat
    EXPECT_EQ(text2->ListIndex(), png.ChunkList.Count() - 2);
    std::vector<std::string> types;
    for (int i = 0; i < png.ChunkList.Count(); ++i)
        types.push_back(ChunkTypeText(png.ChunkList.ChunkAt(i)->TypeCode));
    // The sum of the placements above: pHYs before gAMA because it was added later, tRNS still
    // directly before IDAT, and the texts between the data and IEND. The refused calls left no
    // trace.
    EXPECT_EQ(types, (std::vector<std::string>{"IHDR", "pHYs", "gAMA", "tRNS", "IDAT", "tEXt",
                                               "tEXt", "IEND"}));
}

TEST(PngObject, AddChunkTrnsAfterPlteElseAfterHeader) {
    TPNGObject png;
    MakeStorageImage(png, 4, 4, 8, COLOR_PALETTE);
    png.ChunkList.InsertAt(std::make_unique<TChunkPLTE>(&png), 1);
    // With a palette at index 1 the tRNS chunk goes to 2, since its entries refer to the palette
    // and PNG wants it after PLTE.
    EXPECT_EQ(png.ChunkList.AddChunk(TChunktRNS::Class)->ListIndex(), 2);

    TPNGObject noData;
    MakeStorageImage(noData, 4, 4, 8, COLOR_RGB);
    // The returned owner is not kept, so the chunk is destroyed at once. With neither PLTE nor
    // IDAT to go by, the place after the header is left.
    noData.ChunkList.Extract(noData.ChunkList.ChunkAt(1));  // drop IDAT
    EXPECT_EQ(noData.ChunkList.AddChunk(TChunktRNS::Class)->ListIndex(), 1);
}

TEST(PngObject, AddChunkOnInvalidImage) {
    TPNGObject png;
    MakeStorageImage(png, 4, 4, 8, COLOR_RGB);
    // Without IEND there is no end to insert before, and the image counts as invalid. The empty
    // image further down is refused as well.
    png.ChunkList.Extract(png.ChunkList.ChunkAt(2));  // drop IEND
    try {
        png.ChunkList.AddChunk(TChunktEXt::Class);
        FAIL();
    } catch (const EPngError& e) {
        EXPECT_EQ(e.Message,
                  "It's not allowed to add a new chunk because the current image is invalid.");
    }
    TPNGObject empty;
    EXPECT_THROW(empty.ChunkList.AddChunk(TChunktEXt::Class), EPngError);
}

// How a file format maps to memory. Two-bit samples are stored in four bits because a DIB has no
// 2-bit format, and 16-bit samples keep the high byte in the DIB and the low byte in a plane of
// the same size. Alpha has a plane of its own. The last three columns of the table say whether a
// colour table, an alpha plane and a low-byte plane exist.
TEST(PngObject, StorageLayoutForEveryColourTypeAndDepth) {
    struct Case {
        uint8_t ColorType, Depth;
        int Bits;
        bool Indexed, Alpha, Low;
    } cases[] = {
        {0, 1, 1, true, false, false},   {0, 2, 4, true, false, false},
        {0, 4, 4, true, false, false},   {0, 8, 8, true, false, false},
        {0, 16, 8, true, false, true},   {2, 8, 24, false, false, false},
        {2, 16, 24, false, false, true}, {3, 1, 1, true, false, false},
        {3, 2, 4, true, false, false},   {3, 4, 4, true, false, false},
        {3, 8, 8, true, false, false},   {4, 8, 8, true, true, false},
        {4, 16, 8, true, true, true},    {6, 8, 24, false, true, false},
        {6, 16, 24, false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.ColorType) << "/" << int(c.Depth));
        TPNGObject png;
        MakeStorageImage(png, 5, 3, c.Depth, c.ColorType);
        TChunkIHDR& h = png.HeaderChunk();
        EXPECT_EQ(h.DibHeader().biSize, 40u);
        EXPECT_EQ(h.DibHeader().biWidth, 5);
        EXPECT_EQ(h.DibHeader().biHeight, 3);
        EXPECT_EQ(h.DibHeader().biPlanes, 1);
        EXPECT_EQ(h.StoredBits(), c.Bits);
        EXPECT_EQ(h.IndexedDib, c.Indexed);
        EXPECT_EQ(h.DibHeader().biClrUsed, c.Indexed ? 1u << c.Bits : 0u);
        // Rows are padded to four bytes. At width 5, 24 bits give (120 + 31) / 32 x 4 = 16 bytes
        // and 1 bit gives 4. The division has to come before the multiplication.
        EXPECT_EQ(h.RowStride(), (c.Bits * 5 + 31) / 32 * 4);
        EXPECT_EQ(h.DibSection.Size(), size_t(h.RowStride()) * 3);
        EXPECT_EQ(h.AlphaPlane() != nullptr, c.Alpha);
        if (c.Alpha) {
            // One byte for each of the 5 x 3 pixels. Unlike the DIB rows, these are not padded.
            EXPECT_EQ(h.AlphaStorage.Size(), 15u);
        }
        EXPECT_EQ(h.LowBytePlane() != nullptr, c.Low);
        EXPECT_EQ(h.Palette() != nullptr, c.Indexed);
        if (c.Indexed) {
            // The count follows the stored depth and not the file's, so a 2-bit image has 16
            // entries.
            EXPECT_EQ(PaletteEntryCount(h.Palette()), 1 << c.Bits);
        }
        // Rows are bottom-up.
        EXPECT_EQ(png.PixelRow(0), h.PixelBits() + h.RowStride() * 2);
        EXPECT_EQ(png.PixelRow(2), h.PixelBits());
        // The alpha plane runs top-down, so row 1 starts after the five bytes of row 0. Code that
        // walks both planes must step through them in opposite directions.
        EXPECT_EQ(png.AlphaRow(1), c.Alpha ? h.AlphaPlane() + 5 : nullptr);
        if (c.Low) {
            // The low bytes share the stride and the bottom-up order of the DIB, so one offset
            // finds both halves of a sample.
            EXPECT_EQ(png.LowByteRow(0), h.LowBytePlane() + h.RowStride() * 2);
        }
    }
}

TEST(PngObject, GreyPaletteRampAndHalftonePlaceholder) {
    TPNGObject png;
    MakeStorageImage(png, 2, 2, 2, COLOR_GRAYSCALE);
    // Stays in scope as long as e, which refers into its entries.
    const HPALETTE ramp = png.HeaderChunk().Palette();
    const auto& e = ramp->Entries;
    ASSERT_EQ(e.size(), 16u);  // 4 ramp entries resized to 2^4, new entries black
    EXPECT_EQ(e[0].peRed, 0);
    // Two bits give four greys, spaced 255 / 3 = 85 apart.
    EXPECT_EQ(e[1].peRed, 85);
    EXPECT_EQ(e[2].peRed, 170);
    EXPECT_EQ(e[3].peRed, 255);
    EXPECT_EQ(e[4].peRed, 0);
    // The header's own colour table must hold the same ramp as the palette.
    EXPECT_EQ(png.HeaderChunk().Colors[3].rgbBlue, 255);

    TPNGObject pal;
    MakeStorageImage(pal, 2, 2, 8, COLOR_PALETTE);
    const HPALETTE halftonePalette = HalftonePalette();
    const auto& halftone = halftonePalette->Entries;
    const HPALETTE placeholder = pal.HeaderChunk().Palette();
    const auto& got = placeholder->Entries;
    ASSERT_EQ(got.size(), 256u);
    // Until real colours are set, an indexed image carries the halftone palette, so it has 256
    // defined entries from the start.
    for (size_t i = 0; i < 256; ++i) EXPECT_EQ(got[i], halftone[i]);
}

// RowBytes is the width times the bits of a pixel in the file, rounded up to whole bytes, without
// the filter byte. FilterDistance is the bytes of one pixel and at least 1. Five 2-bit pixels are
// 10 bits, so 2 bytes, although the storage uses 4 bits for each.
TEST(PngObject, RowGeometry) {
    struct Case {
        uint8_t ColorType, Depth;
        uint32_t Width, RowBytes, Distance;
    } cases[] = {
        {0, 1, 10, 2, 1},  {0, 2, 5, 2, 1},   {0, 4, 3, 2, 1},   {0, 8, 3, 3, 1}, {0, 16, 3, 6, 2},
        {2, 8, 3, 9, 3},   {2, 16, 3, 18, 6}, {3, 1, 9, 2, 1},   {3, 8, 7, 7, 1}, {4, 8, 3, 6, 2},
        {4, 16, 3, 12, 4}, {6, 8, 3, 12, 4},  {6, 16, 3, 24, 8},
    };
    for (const auto& c : cases) {
        TPNGObject png;
        MakeStorageImage(png, c.Width, 1, c.Depth, c.ColorType);
        TRowGeometry g = png.RowGeometry();
        EXPECT_EQ(g.RowBytes, c.RowBytes) << int(c.ColorType) << "/" << int(c.Depth);
        EXPECT_EQ(g.FilterDistance, c.Distance) << int(c.ColorType) << "/" << int(c.Depth);
    }
    TPNGObject none;
    // Without a header the geometry is zero and nothing is raised, unlike HeaderChunk.
    EXPECT_EQ(none.RowGeometry().RowBytes, 0u);
}

TEST(PngObject, PixelAtAndSetPixelAt) {
    TPNGObject rgb;
    MakeStorageImage(rgb, 3, 2, 8, COLOR_RGB);
    rgb.SetPixelAt(1, 0, RGB(10, 20, 30));
    EXPECT_EQ(rgb.PixelAt(1, 0), RGB(10, 20, 30));
    // Three bytes into the row is the second pixel, x = 1.
    const uint8_t* p = rgb.PixelRow(0) + 3;
    EXPECT_EQ(p[0], 30);  // blue, green, red
    EXPECT_EQ(p[2], 10);
    // Reading outside the image gives 0, which is also black, so a caller cannot tell the two
    // apart by the result.
    EXPECT_EQ(rgb.PixelAt(3, 0), 0);
    EXPECT_EQ(rgb.PixelAt(-1, 0), 0);
    rgb.SetPixelAt(5, 5, clWhite);  // ignored

    TPNGObject grey;
    MakeStorageImage(grey, 9, 1, 1, COLOR_GRAYSCALE);
    grey.SetPixelAt(8, 0, clWhite);
    // Pixel 8 is the first one of the second byte, so it takes the top bit.
    EXPECT_EQ(grey.PixelRow(0)[1], 0x80);  // leftmost pixel in the high bits
    EXPECT_EQ(grey.PixelAt(8, 0), clWhite);
    EXPECT_EQ(grey.PixelAt(7, 0), clBlack);

    TPNGObject grey4;
    MakeStorageImage(grey4, 2, 1, 4, COLOR_GRAYSCALE);
    // The high half is 3 and the low half is 15. Times 17 they become 51 and 255, which stretches
    // 0 to 15 over the full range.
    grey4.PixelRow(0)[0] = 0x3F;
    EXPECT_EQ(grey4.PixelAt(0, 0), RGB(51, 51, 51));  // 3 x 17
    EXPECT_EQ(grey4.PixelAt(1, 0), clWhite);

    TPNGObject ga;
    MakeStorageImage(ga, 2, 1, 8, COLOR_GRAYSCALEALPHA);
    // Three different channels show which one is used: grey storage takes red and ignores the
    // others.
    ga.SetPixelAt(0, 0, RGB(77, 1, 2));
    EXPECT_EQ(ga.PixelAt(0, 0), RGB(77, 77, 77));
    EXPECT_EQ(ga.AlphaRow(0)[0], 0);  // the alpha plane is never touched

    TPNGObject pal;
    MakeStorageImage(pal, 2, 1, 8, COLOR_PALETTE);
    pal.SetPalette(MakePalette({{0, 0, 0, 0}, {255, 0, 0, 0}, {0, 0, 255, 0}}));
    // This colour is not in the palette. The nearest entry, pure red at index 1, is stored, so
    // reading back gives the entry and not the colour that was asked for.
    pal.SetPixelAt(1, 0, RGB(250, 5, 5));
    EXPECT_EQ(pal.PixelRow(0)[1], 1);
    EXPECT_EQ(pal.PixelAt(1, 0), RGB(255, 0, 0));
}

TEST(PngObject, ChangeSize) {
    TPNGObject png;
    MakeStorageImage(png, 2, 2, 8, COLOR_RGBALPHA);
    EXPECT_THROW(png.ChangeSize(0, 10), EPNGInvalidNewSize);
    EXPECT_THROW(png.ChangeSize(10, 0), EPNGInvalidNewSize);
    png.SetPixelAt(0, 0, RGB(1, 2, 3));
    png.SetPixelAt(1, 1, RGB(4, 5, 6));
    // Marks one alpha byte in the old area. In a top-down plane its offset changes from 3 to 4
    // when the width grows from 2 to 3, so a flat copy would misplace it.
    png.AlphaRow(1)[1] = 9;
    png.ChangeSize(3, 4);
    EXPECT_EQ(png.Width(), 3);
    EXPECT_EQ(png.Height(), 4);
    // Three pixels of 24 bits are 72 bits, padded to 12 bytes.
    EXPECT_EQ(png.HeaderChunk().RowStride(), 12);
    EXPECT_EQ(png.HeaderChunk().DibHeader().biHeight, 4);
    EXPECT_EQ(png.PixelAt(0, 0), RGB(1, 2, 3));  // the top-left corner stays
    EXPECT_EQ(png.PixelAt(1, 1), RGB(4, 5, 6));
    // New colour bytes are zero, so the added area is black, and with the alpha checked below it
    // is opaque black.
    EXPECT_EQ(png.PixelAt(2, 3), 0);
    EXPECT_EQ(png.AlphaRow(1)[1], 9);
    EXPECT_EQ(png.AlphaRow(0)[0], 0);    // old alpha
    EXPECT_EQ(png.AlphaRow(3)[2], 255);  // new area opaque
    EXPECT_EQ(png.AlphaRow(0)[2], 255);
    png.SetWidth(1);
    // Shrinking crops on the right and keeps the top-left corner in place.
    EXPECT_EQ(png.Width(), 1);
    EXPECT_EQ(png.PixelAt(0, 0), RGB(1, 2, 3));
    TPNGObject none;
    EXPECT_THROW(none.ChangeSize(2, 2), EPNGHeaderNotPresent);

    TPNGObject deep;
    MakeStorageImage(deep, 2, 2, 16, COLOR_GRAYSCALE);
    deep.LowByteRow(0)[0] = 0x55;
    deep.ChangeSize(4, 3);
    // Both widths have a stride of 4. Row 0 is the last row in memory, at offset 4 with two rows
    // and at offset 8 with three, so the byte survives only if the rows are copied one by one from
    // the top.
    EXPECT_EQ(deep.LowByteRow(0)[0], 0x55);
    EXPECT_EQ(deep.HeaderChunk().LowByteStorage.Size(), size_t(deep.HeaderChunk().RowStride()) * 3);
}

TEST(PngObject, CopyKeepsChunksAndStorage) {
    TPNGObject png;
    MakeStorageImage(png, 3, 2, 4, COLOR_PALETTE);
    png.ChunkList.InsertAt(std::make_unique<TChunkPLTE>(&png), 1);
    // Three entries are in use although the 4-bit storage has room for 16. The copy must keep this
    // number, as it belongs to the chunk and not to the storage.
    static_cast<TChunkPLTE*>(png.ChunkList.ChunkAt(1))->EntryCount = 3;
    png.SetPalette(MakePalette({{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}}));
    png.SetKeyColor(RGB(4, 5, 6));
    // Index 1, then index 2, so the second pixel reads back as the third entry, (7, 8, 9).
    png.PixelRow(0)[0] = 0x12;
    png.Interlacing = ilAdam7;
    png.DeflateLevel = 3;
    png.RowFilters = {rfNone, rfPaeth};
    auto* text = static_cast<TChunktEXt*>(png.ChunkList.AddChunk(TChunktEXt::Class));
    text->Keyword = "Title";
    text->SetText("abc");
    // A mark that must not travel: the copied pixels are taken as they are, and the copy starts
    // with neutral tables.
    png.DecodeGamma[10] = 99;

    TPNGObject copy;
    copy.Assign(&png);
    ASSERT_EQ(copy.ChunkList.Count(), png.ChunkList.Count());
    for (int i = 0; i < png.ChunkList.Count(); ++i) {
        EXPECT_EQ(&copy.ChunkList.ChunkAt(i)->ChunkClass(),
                  &png.ChunkList.ChunkAt(i)->ChunkClass());
        // Each copied chunk has to name the new image as its owner. One that still pointed to the
        // source would read the wrong image, or a destroyed one.
        EXPECT_EQ(copy.ChunkList.ChunkAt(i)->OwnerImage(), &copy);
    }
    EXPECT_EQ(copy.Interlacing, ilAdam7);
    EXPECT_EQ(copy.DeflateLevel, 3);
    EXPECT_EQ(copy.RowFilters, (TFilterSet{rfNone, rfPaeth}));
    EXPECT_EQ(copy.DecodeGamma[10], 10);  // the copy's tables are identity
    EXPECT_EQ(copy.PixelRow(0)[0], 0x12);
    EXPECT_EQ(copy.PixelAt(1, 0), RGB(7, 8, 9));
    EXPECT_EQ(copy.KeyColor(), RGB(4, 5, 6));
    EXPECT_EQ(copy.TransparencyKind(), tkColorKey);
    EXPECT_EQ(copy.ChunkList.Find<TChunkPLTE>()->EntryCount, 3);
    EXPECT_EQ(copy.ChunkList.Find<TChunktEXt>()->Text(), "abc");
    EXPECT_NE(copy.Palette(), png.Palette());  // a palette of its own
    EXPECT_EQ(PaletteEntryCount(copy.Palette()), PaletteEntryCount(png.Palette()));
    // Covers what is not compared one by one above. It needs the same filters, deflate level and
    // interlacing on both sides, as these shape the written bytes.
    EXPECT_EQ(SaveBytes(copy), SaveBytes(png));

    // AssignTo a PNG copies too; no source empties the image.
    TPNGObject other;
    other.Assign(&copy);
    EXPECT_EQ(other.ChunkList.Count(), copy.ChunkList.Count());
    other.Assign(nullptr);
    EXPECT_TRUE(other.Empty());
}

TEST(PngObject, CopyChunkChecksCompatibility) {
    TPNGObject png;
    TChunkIHDR header(&png);
    TChunkPLTE plte(&png);
    TChunkgAMA gamma(&png);
    TChunk plain(&png);
    // The casts give the list one element type, as the three chunks have different classes. The
    // source is the plain base class, which lacks the fields these targets copy.
    for (TChunk* target : {static_cast<TChunk*>(&header), static_cast<TChunk*>(&plte),
                           static_cast<TChunk*>(&gamma)}) {
        try {
            target->CopyChunk(plain);
            FAIL();
        } catch (const EPngError& e) {
            EXPECT_EQ(e.Message, "The chunks must be compatible to be assigned.");
        }
    }
    TChunkgAMA other(&png);
    other.SetGammaValue(45455);
    // Between two chunks of the same class the copy is allowed, and the value goes from the
    // argument to the object it is called on.
    gamma.CopyChunk(other);
    EXPECT_EQ(gamma.GammaValue(), 45455u);
}

TEST(PngObject, PlteEntryAccess) {
    TPNGObject png;
    MakeStorageImage(png, 2, 2, 8, COLOR_PALETTE);
    auto plte = std::make_unique<TChunkPLTE>(&png);
    plte->EntryCount = 2;
    TChunkPLTE* p = plte.get();
    // The list owns the chunk from here on. The plain pointer taken before the move stays valid as
    // long as the chunk is in the list.
    png.ChunkList.InsertAt(std::move(plte), 1);
    png.SetPalette(MakePalette({{9, 8, 7, 0}, {1, 1, 1, 0}}));
    // The palette is given as red, green, blue, while TRGBQuad starts with blue, so (9, 8, 7)
    // comes back as {7, 8, 9}.
    EXPECT_EQ(p->Item(0), (TRGBQuad{7, 8, 9, 0}));
    try {
        // Indexes run from 0 to EntryCount - 1, so 2 is the first one refused.
        p->Item(2);
        FAIL();
    } catch (const EPngError& e) {
        EXPECT_EQ(e.Message, "There is no such palette entry.");
    }
}

TEST(PngObject, PixelLimitRefusedBeforeAllocation) {
    TPNGObject png;
    TChunkIHDR header(&png);
    // The fields are set directly on a chunk outside the list, so only BuildStorage can raise
    // here. The product, 4294836225 pixels, is far above the limit of 268435456.
    header.Width = 65535;
    header.Height = 65535;
    header.BitDepth = 8;
    header.ColorType = COLOR_RGBALPHA;
    EXPECT_THROW(header.BuildStorage(), EPNGOutMemory);
    // The size is checked before storage is requested, so a refused header leaves nothing half
    // built.
    EXPECT_TRUE(header.DibSection.Empty());
}
