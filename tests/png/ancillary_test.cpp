// gAMA and the gamma tables, tIME, tEXt, zTXt, pHYs.
#include <gtest/gtest.h>

#include <cmath>

#include "png/png_zlib.h"
#include "tests/png/libpng_oracle.h"
#include "tests/png/png_test_util.h"

using namespace clarovex;
using namespace clarovex::test;

namespace {

// A 2 x 2 RGB image with the given chunks after IHDR.
Bytes WithChunks(const std::vector<std::pair<std::string, Bytes>>& chunks, uint8_t colorType = 2,
                 Bytes rows = {}) {
    PngBuilder b;
    b.Signature().Ihdr(2, 2, 8, colorType);
    for (const auto& [type, data] : chunks) b.Chunk(type, data);
    if (rows.empty()) rows = Bytes(colorType == 6 ? 18 : 14, 0);
    return b.Idat(rows).Iend().Build();
}

template <typename T>
T* Only(TPNGObject& png) {
    T* chunk = png.ChunkList.Find<T>();
    EXPECT_NE(chunk, nullptr);
    return chunk;
}

ParsedChunk WrittenChunk(TPNGObject& png, const std::string& type) {
    for (const auto& c : ParseChunks(SaveBytes(png)))
        if (c.Type == type) return c;
    return {};
}

}  // namespace

TEST(PngAncillary, TimeChunk) {
    TPNGObject png;
    LoadBytes(png, WithChunks({{"tIME", {0x07, 0xD0, 1, 2, 12, 34, 56}}}));
    TChunktIME* t = Only<TChunktIME>(png);
    EXPECT_EQ(t->Year, 2000);
    EXPECT_EQ(t->Month, 1);
    EXPECT_EQ(t->Day, 2);
    EXPECT_EQ(t->Hour, 12);
    EXPECT_EQ(t->Minute, 34);
    EXPECT_EQ(t->Second, 56);
    t->Year = 1999;
    EXPECT_EQ(WrittenChunk(png, "tIME").Data, (Bytes{0x07, 0xCF, 1, 2, 12, 34, 56}));

    // Eight data bytes: the fields stay zero, written back as 7 zero bytes.
    TPNGObject odd;
    LoadBytes(odd, WithChunks({{"tIME", {1, 2, 3, 4, 5, 6, 7, 8}}}));
    EXPECT_EQ(Only<TChunktIME>(odd)->Year, 0);
    EXPECT_EQ(WrittenChunk(odd, "tIME").Data, Bytes(7, 0));
}

TEST(PngAncillary, PhysChunk) {
    const Bytes data = {0, 0, 0x0B, 0x13, 0, 0, 0x0B, 0x13, 1};
    TPNGObject png;
    LoadBytes(png, WithChunks({{"pHYs", data}}));
    TChunkpHYs* p = Only<TChunkpHYs>(png);
    EXPECT_EQ(p->PPUnitX, 2835u);
    EXPECT_EQ(p->PPUnitY, 2835u);
    EXPECT_EQ(p->UnitType, 1);
    EXPECT_EQ(WrittenChunk(png, "pHYs").Data, data);
    TPNGObject odd;
    LoadBytes(odd, WithChunks({{"pHYs", {1, 2, 3}}}));
    EXPECT_EQ(Only<TChunkpHYs>(odd)->PPUnitX, 0u);
    EXPECT_EQ(WrittenChunk(odd, "pHYs").Data, Bytes(9, 0));
}

TEST(PngAncillary, TextChunk) {
    struct Case {
        Bytes Data;
        std::string Keyword, Text;
        Bytes Written;
    } cases[] = {
        {Text(std::string("Title\0abc", 9)), "Title", "abc", Text(std::string("Title\0abc", 9))},
        {{'a', 'b'}, "", "", {0}},
        // No zero byte: the keyword ends at the data's end, never beyond it.
        {Text("Keyword"), "Keyword", "", Text(std::string("Keyword\0", 8))},
        {Text(std::string("k\0", 2)), "", "", {0}},
        {Text(std::string("k\0\0x", 4)), "k", std::string("\0x", 2),
         Text(std::string("k\0\0x", 4))},
    };
    for (const auto& c : cases) {
        TPNGObject png;
        LoadBytes(png, WithChunks({{"tEXt", c.Data}}));
        TChunktEXt* t = Only<TChunktEXt>(png);
        EXPECT_EQ(t->Keyword, c.Keyword);
        EXPECT_EQ(t->Text(), c.Text);
        EXPECT_EQ(WrittenChunk(png, "tEXt").Data, c.Written);
    }
}

TEST(PngAncillary, CompressedTextChunk) {
    auto ztxt = [](const std::string& keyword, uint8_t method, const Bytes& packed) {
        return Concat({Text(keyword), {0, method}, packed});
    };
    const Bytes packedAbc = Zlib(Text("abc"));
    Bytes corrupt = packedAbc;
    corrupt[3] ^= 0x55;
    struct Case {
        Bytes Data;
        std::string Keyword, Text;
    } cases[] = {
        {ztxt("Comment", 0, packedAbc), "Comment", "abc"},
        {ztxt("Comment", 1, packedAbc), "Comment", ""},  // unknown method
        {ztxt("Comment", 0, corrupt), "Comment", ""},    // corrupt data
        {ztxt("Comment", 0, Bytes(packedAbc.begin(), packedAbc.begin() + 4)), "Comment", ""},
        {Text("NoZeroByteAtAll"), "NoZeroByteAtAll", ""},
        {{'k', 0, 0}, "k", std::string("\0", 1)},  // shorter than 4: tEXt reading only
    };
    for (const auto& c : cases) {
        TPNGObject png;
        LoadBytes(png, WithChunks({{"zTXt", c.Data}}));
        TChunkzTXt* z = Only<TChunkzTXt>(png);
        EXPECT_EQ(z->Keyword, c.Keyword);
        EXPECT_EQ(z->Text(), c.Text);
    }

    // An empty text is written as the compressed form of a single space.
    TPNGObject png;
    LoadBytes(png, WithChunks({{"zTXt", ztxt("Comment", 1, packedAbc)}}));
    ParsedChunk written = WrittenChunk(png, "zTXt");
    ASSERT_GT(written.Data.size(), 9u);
    EXPECT_EQ(Bytes(written.Data.begin(), written.Data.begin() + 9),
              Concat({Text("Comment"), {0, 0}}));
    EXPECT_EQ(Inflate(Bytes(written.Data.begin() + 9, written.Data.end())), Text(" "));
}

TEST(PngAncillary, LongCompressedTextSurvivesReadWriteRead) {
    std::string text;
    for (int i = 0; i < 10000; ++i) text.push_back(static_cast<char>('a' + (i * 7919) % 26));
    TPNGObject png;
    LoadBytes(png, WithChunks({{"zTXt", Concat({Text("Long"), {0, 0}, Zlib(Text(text))})}}));
    EXPECT_EQ(Only<TChunkzTXt>(png)->Text(), text);
    const Bytes written = SaveBytes(png);
    TPNGObject again;
    LoadBytes(again, written);
    EXPECT_EQ(Only<TChunkzTXt>(again)->Text(), text);
    const LibpngImage raw = LibpngDecodeRaw(written);
    ASSERT_EQ(raw.Texts.size(), 1u);
    EXPECT_EQ(raw.Texts[0].Text, text);
    EXPECT_TRUE(raw.Texts[0].Compressed);
}

TEST(PngAncillary, InflatedTextHasALimit) {
    // A zTXt that inflates beyond MaxInflatedText reads as empty text.
    const Bytes zeros(MaxInflatedText + 1000, 'x');
    const Bytes packed = Zlib(zeros, 1);
    std::vector<uint8_t> out;
    std::string message;
    EXPECT_FALSE(InflateBuffer(packed.data(), packed.size(), out, message));
    EXPECT_TRUE(out.empty());
    std::vector<uint8_t> small;
    const Bytes packedSmall = Zlib(Text("hello"));
    EXPECT_TRUE(InflateBuffer(packedSmall.data(), packedSmall.size(), small, message));
    EXPECT_EQ(small, Text("hello"));
    std::vector<uint8_t> deflated;
    EXPECT_TRUE(DeflateBuffer(small.data(), small.size(), 7, deflated, message));
    EXPECT_EQ(Inflate(deflated), Text("hello"));
}

// Fault: every zTXt of a small file inflated on reading, each up to 64 MiB,
// so a 2 x 2 image with many such chunks took seconds and gigabytes. Reading
// now inflates nothing; texts asked for share one budget per image.
TEST(PngAncillary, ZtxtBombInflatesOnlyOnRequestWithinOneBudget) {
    const size_t mib = size_t{1} << 20;
    const Bytes packed = Zlib(Bytes(mib, 'x'), 9);  // about 1 KB
    std::vector<std::pair<std::string, Bytes>> chunks;
    for (int i = 0; i < 12; ++i) chunks.push_back({"zTXt", Concat({Text("Bomb"), {0, 0}, packed})});
    TPNGObject png;
    LoadBytes(png, WithChunks(chunks));
    EXPECT_EQ(png.TextBudget, TPNGObject::MaxInflatedTextPerImage);
    TBitmap bitmap;
    bitmap.Assign(&png);  // as a source is loaded: no text is needed
    EXPECT_EQ(png.TextBudget, TPNGObject::MaxInflatedTextPerImage);

    // A copy takes the texts still compressed, with a budget of its own.
    TPNGObject copy;
    copy.Assign(&png);
    EXPECT_EQ(copy.TextBudget, TPNGObject::MaxInflatedTextPerImage);

    const size_t fit = TPNGObject::MaxInflatedTextPerImage / mib;
    ASSERT_LT(fit, chunks.size());
    for (TPNGObject* image : {&png, &copy}) {
        size_t full = 0, index = 0;
        for (int i = 0; i < image->ChunkList.Count(); ++i) {
            const TChunk* c = image->ChunkList.ChunkAt(i);
            if (!c->IsA(TChunkzTXt::Class)) continue;
            const std::string& text = static_cast<const TChunkzTXt*>(c)->Text();
            EXPECT_EQ(text.size(), index++ < fit ? mib : 0u) << "text " << index;
            full += text.size() == mib;
        }
        EXPECT_EQ(full, fit);
        EXPECT_EQ(image->TextBudget, 0u);
    }
}

TEST(PngAncillary, GammaTables) {
    struct Case {
        uint32_t Gamma;
        int Index, Decoded;
    } cases[] = {
        {100000, 128, 186},                 // round(255 x (128 / 255) ^ (1 / 2.2))
        {45455, 128, 128},                  // identity
        {45455, 77, 77},    {0, 128, 128},  // value 0 leaves the tables as identity
        {250000, 0, 0},                     // a base of 0 gives 0
        {250000, 255, 255},
    };
    for (const auto& c : cases) {
        TPNGObject png;
        LoadBytes(png, WithChunks({{"gAMA", BE32(c.Gamma)}}));
        EXPECT_EQ(png.DecodeGamma[c.Index], c.Decoded) << c.Gamma;
        EXPECT_EQ(Only<TChunkgAMA>(png)->GammaValue(), c.Gamma);
    }
    TPNGObject identity;
    LoadBytes(identity, WithChunks({{"gAMA", BE32(45455)}}));
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(identity.DecodeGamma[i], i);
        EXPECT_EQ(identity.EncodeGamma[i], i);
    }
    // A larger value brightens, a smaller one darkens; EncodeGamma maps back.
    TPNGObject bright, dark;
    LoadBytes(bright, WithChunks({{"gAMA", BE32(100000)}}));
    LoadBytes(dark, WithChunks({{"gAMA", BE32(20000)}}));
    EXPECT_GT(bright.DecodeGamma[100], 100);
    EXPECT_LT(dark.DecodeGamma[100], 100);
    for (int i = 0; i < 256; ++i) {
        const long double v = i == 0 ? 0 : nearbyintl(255.0L * powl(i / 255.0L, 1.0L / 2.2L));
        EXPECT_EQ(bright.DecodeGamma[i], static_cast<int>(v)) << i;
        EXPECT_EQ(bright.DecodeGamma[bright.EncodeGamma[bright.DecodeGamma[i]]],
                  bright.DecodeGamma[i]);
    }
    // A gAMA of another length reads as 1 and is resized.
    TPNGObject odd;
    LoadBytes(odd, WithChunks({{"gAMA", {1, 2}}}));
    EXPECT_EQ(Only<TChunkgAMA>(odd)->GammaValue(), 1u);
    EXPECT_EQ(Only<TChunkgAMA>(odd)->BodySize(), 4u);
}

TEST(PngAncillary, GammaCorrectsColourButNotAlpha) {
    const Bytes rows = {0, 128, 128, 128, 128, 10, 20, 30, 40, 0, 0, 0, 0, 0, 0, 0, 0,
                        0, 0,   0,   0,   0,   0,  0,  0,  0,  0, 0, 0, 0, 0, 0, 0, 0};
    TPNGObject png;
    LoadBytes(png, WithChunks({{"gAMA", BE32(100000)}}, 6, rows));
    const uint8_t* p = png.PixelRow(0);
    EXPECT_EQ(p[0], 186);
    EXPECT_EQ(p[1], 186);
    EXPECT_EQ(p[2], 186);
    EXPECT_EQ(png.AlphaRow(0)[0], 128);  // alpha raw
    EXPECT_EQ(p[3], png.DecodeGamma[30]);
    EXPECT_EQ(png.AlphaRow(0)[1], 40);
    // Writing passes the colours through EncodeGamma.
    const LibpngImage raw = LibpngDecodeRaw(SaveBytes(png));
    ASSERT_TRUE(raw.Ok);
    EXPECT_EQ(raw.Rows[0][0], png.EncodeGamma[186]);
    EXPECT_EQ(raw.Rows[0][3], 128);
}

TEST(PngAncillary, GammaAppliesToThePaletteAndGreyRamp) {
    // gAMA before PLTE changes the palette; grey ramps carry the gamma.
    PngBuilder b;
    b.Signature()
        .Ihdr(2, 1, 8, 3)
        .Chunk("gAMA", BE32(100000))
        .Chunk("PLTE", {128, 0, 255, 1, 2, 3})
        .Idat({0, 0, 1})
        .Iend();
    TPNGObject pal;
    LoadBytes(pal, b.Build());
    EXPECT_EQ(pal.PixelAt(0, 0), RGB(186, 0, 255));
    EXPECT_EQ(pal.HeaderChunk().Colors[0].rgbRed, 186);

    PngBuilder g;
    g.Signature().Ihdr(2, 1, 8, 0).Chunk("gAMA", BE32(100000)).Idat({0, 128, 255}).Iend();
    TPNGObject grey;
    LoadBytes(grey, g.Build());
    EXPECT_EQ(grey.PixelRow(0)[0], 128);  // grey stored raw
    EXPECT_EQ(grey.HeaderChunk().Colors[128].rgbRed, 186);

    // A gAMA after the image data does not change what was decoded.
    PngBuilder late;
    late.Signature().Ihdr(2, 2, 8, 2).Idat(Bytes(14, 128)).Chunk("gAMA", BE32(100000)).Iend();
    TPNGObject after;
    LoadBytes(after, late.Build());
    EXPECT_EQ(after.PixelRow(0)[0], 128);
}

// The parsed chunks are copied by their fields: a copy's Body stays empty
// (it is rebuilt from the fields on writing), and the copy writes the same
// chunk as the original.
TEST(PngAncillary, CopiesTakeTheFieldsAndNotTheBody) {
    const Bytes packed = Zlib(Text("compressed text"));
    struct Case {
        const char* Type;
        Bytes Data;
        bool InflateFirst;  // the original's text asked for before the copy
    } cases[] = {
        {"tIME", {0x07, 0xD0, 1, 2, 3, 4, 5}, false},
        {"pHYs", {0, 0, 0, 7, 0, 0, 0, 9, 1}, false},
        {"tEXt", Text(std::string("key\0value", 9)), false},
        {"zTXt", Concat({Text("key"), {0, 0}, packed}), false},
        {"zTXt", Concat({Text("key"), {0, 0}, packed}), true},
        {"zTXt", Concat({Text("key"), {0, 1}, packed}), false},  // unknown method: empty text
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Type) + (c.InflateFirst ? ", inflated first" : ""));
        TPNGObject png;
        LoadBytes(png, WithChunks({{c.Type, c.Data}}));
        if (c.InflateFirst) Only<TChunkzTXt>(png)->Text();
        TPNGObject copy;
        copy.Assign(&png);
        TChunk* copied = nullptr;
        for (int i = 0; i < copy.ChunkList.Count(); ++i) {
            TChunk* chunk = copy.ChunkList.ChunkAt(i);
            if (std::string(chunk->TypeCode.begin(), chunk->TypeCode.end()) == c.Type)
                copied = chunk;
        }
        ASSERT_NE(copied, nullptr);
        EXPECT_EQ(copied->BodySize(), 0u);
        const ParsedChunk want = WrittenChunk(png, c.Type);
        EXPECT_EQ(WrittenChunk(copy, c.Type).Data, want.Data);
    }
    // The copy of a text still compressed inflates on its own.
    TPNGObject png;
    LoadBytes(png, WithChunks({{"zTXt", Concat({Text("key"), {0, 0}, packed})}}));
    TPNGObject copy;
    copy.Assign(&png);
    EXPECT_EQ(Only<TChunkzTXt>(copy)->Text(), "compressed text");
    EXPECT_EQ(Only<TChunkzTXt>(copy)->Keyword, "key");
}

TEST(PngAncillary, CopiesKeepTheFields) {
    TPNGObject png;
    LoadBytes(png, WithChunks({{"tIME", {0x07, 0xD0, 1, 2, 3, 4, 5}},
                               {"pHYs", {0, 0, 0, 7, 0, 0, 0, 9, 0}},
                               {"tEXt", Text(std::string("a\0b", 3))},
                               {"zTXt", Concat({Text("z"), {0, 0}, Zlib(Text("zz"))})},
                               {"gAMA", BE32(100000)}}));
    TPNGObject copy;
    copy.Assign(&png);
    EXPECT_EQ(Only<TChunktIME>(copy)->Year, 2000);
    EXPECT_EQ(Only<TChunkpHYs>(copy)->PPUnitY, 9u);
    EXPECT_EQ(Only<TChunktEXt>(copy)->Text(), "b");
    EXPECT_EQ(Only<TChunkzTXt>(copy)->Text(), "zz");
    EXPECT_EQ(Only<TChunkgAMA>(copy)->GammaValue(), 100000u);
    EXPECT_EQ(copy.DecodeGamma[128], 128);  // tables are not copied
}
