// PngSuite: every valid file decodes to the stored form that libpng's decode
// predicts, interlaced and non-interlaced files agree, every corrupt file is
// refused with its named exception, and files written back decode alike.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>

#include "platform/stream.h"
#include "tests/png/libpng_oracle.h"
#include "tests/png/png_test_util.h"
#include "tests/support/test_files.h"

using namespace clarovex;
using namespace clarovex::test;

namespace {

const std::string kSuite = std::string(CLAROVEX_TESTDATA) + "/pngsuite";

std::vector<std::string> SuiteFiles(bool corrupt) {
    std::vector<std::string> names;
    // A missing folder gives an empty list rather than an exception, and a loop over it would pass
    // without testing anything. That is why the tests run REQUIRE_SUITE first.
    if (!std::filesystem::is_directory(kSuite)) return names;
    for (const auto& entry : std::filesystem::directory_iterator(kSuite)) {
        const std::string name = entry.path().filename().string();
        if (entry.path().extension() != ".png") continue;
        // A leading x marks the suite's corrupt files, so the flag picks one of two groups that
        // never overlap.
        if ((name[0] == 'x') == corrupt) names.push_back(name);
    }
    // Directory order is unspecified; sorting keeps the order of failures the same on every
    // machine.
    std::sort(names.begin(), names.end());
    return names;
}

// The suite is part of the repository: without it the test fails.
#define REQUIRE_SUITE()                         \
    if (!std::filesystem::is_directory(kSuite)) \
    GTEST_FAIL() << "PngSuite missing at " << kSuite << " (tests/data/conformance)"

// The gamma table, computed here on its own for the oracle.
void ExpectedDecodeGamma(const LibpngImage& info, uint8_t table[256]) {
    // The identity table is the answer for files with no gamma, and it also keeps a gamma of zero
    // away from the division below.
    for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(i);
    if (!info.HasGamma || info.GammaFixed == 0) return;
    // GammaFixed is the file gamma times 100000. For 100000 the exponent is 1 / 2.2, about 0.4545,
    // so entry 128 becomes 255 x (128/255)^0.4545, about 186.4, stored as 186. Entries 0 and 255
    // stay fixed for every gamma, so the cast cannot overflow.
    const long double e = 1.0L / (info.GammaFixed / 100000.0L * 2.2L);
    for (int i = 0; i < 256; ++i) {
        long double v = i == 0 ? 0.0L : nearbyintl(255.0L * powl(i / 255.0L, e));
        table[i] = static_cast<uint8_t>(v);
    }
}

int Channels(int colorType) {
    switch (colorType) {
        case 2:
            return 3;
        case 4:
            return 2;
        case 6:
            return 4;
        // Grey (0) and palette (3) both have one sample per pixel.
        default:
            return 1;
    }
}

// Checks the stored form of png against libpng's raw samples of the file.
void ExpectStoredForm(TPNGObject& png, const LibpngImage& raw) {
    // An ASSERT in this helper leaves only the helper, so the calling loop still goes on to the
    // next file. The table is compared first because the colour and palette checks below use it.
    uint8_t gamma[256];
    ExpectedDecodeGamma(raw, gamma);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(png.DecodeGamma[i], gamma[i]) << "gamma " << i;
    TChunkIHDR& h = png.HeaderChunk();
    // Size, depth and colour type are asserted, not just expected, since the loops below index the
    // rows of png by the numbers in raw.
    ASSERT_EQ(h.Width, raw.Width);
    ASSERT_EQ(h.Height, raw.Height);
    ASSERT_EQ(h.BitDepth, raw.BitDepth);
    ASSERT_EQ(h.ColorType, raw.ColorType);
    EXPECT_EQ(static_cast<int>(png.Interlacing), raw.Interlace);
    const int channels = Channels(raw.ColorType);
    const bool deep = raw.BitDepth == 16;
    const int sampleBytes = deep ? 2 : 1;
    for (uint32_t y = 0; y < raw.Height; ++y) {
        const uint8_t* pix = png.PixelRow(static_cast<int>(y));
        // low stays null for files under 16 bits, and every read of it below sits behind deep.
        // alpha is fetched for all colour types but read only for types 4 and 6.
        const uint8_t* low = deep ? png.LowByteRow(static_cast<int>(y)) : nullptr;
        const uint8_t* alpha = png.AlphaRow(static_cast<int>(y));
        const uint8_t* src = raw.Rows[y].data();
        for (uint32_t x = 0; x < raw.Width; ++x) {
            // The raw rows are unpacked: samples below 8 bits take a whole byte each, and 16-bit
            // samples take two, high byte first. Pixel 2 of a 16-bit RGBA row therefore starts at
            // 2 x 4 x 2 = 16.
            const uint8_t* s = src + size_t(x) * channels * sampleBytes;
            switch (raw.ColorType) {
                case 0:
                case 3: {
                    if (deep) {
                        // A 16-bit sample is split over two stores, the high byte in the pixel row
                        // and the low byte at the same index in the low-byte row.
                        ASSERT_EQ(pix[x], s[0]);
                        ASSERT_EQ(low[x], s[1]);
                        break;
                    }
                    const int bits = h.StoredBits();
                    const unsigned perByte = 8 / bits;
                    // Pixels are packed from the high bits down. With 4 stored bits there are two
                    // per byte, so x = 3 reads byte 1 with shift (2 - 1 - 1) x 4 = 0, the low
                    // nibble, while x = 2 reads the high nibble. With 8 bits the shift is 0 and
                    // the mask 255.
                    const unsigned v = (pix[x / perByte] >> ((perByte - 1 - x % perByte) * bits)) &
                                       ((1u << bits) - 1);
                    // 2-bit samples are stored as 4-bit values: s (palette), 5 x s (grey).
                    const unsigned want =
                        raw.BitDepth == 2 && raw.ColorType == 0 ? 5u * s[0] : s[0];
                    ASSERT_EQ(v, want) << x << "," << y;
                    break;
                }
                case 2:
                case 6:
                    for (int c = 0; c < 3; ++c) {
                        // Stored pixels run blue, green, red, so red (c = 0) is at offset 2. Gamma
                        // is applied here to the high byte alone; the low byte is kept as it was
                        // in the file. Grey samples are stored without gamma, which reaches them
                        // through the palette instead.
                        ASSERT_EQ(pix[x * 3 + 2 - c], gamma[s[c * sampleBytes]]) << x << "," << y;
                        if (deep) {
                            ASSERT_EQ(low[x * 3 + 2 - c], s[c * 2 + 1]);
                        }
                    }
                    if (raw.ColorType == 6) {
                        // Alpha never goes through gamma, and for 16-bit files only its high byte
                        // is compared: s[6], against s[3] at 8 bits.
                        ASSERT_EQ(alpha[x], s[3 * sampleBytes]);
                    }
                    break;
                case 4:
                    ASSERT_EQ(pix[x], s[0]);
                    if (deep) {
                        ASSERT_EQ(low[x], s[1]);
                    }
                    ASSERT_EQ(alpha[x], s[sampleBytes]);
                    break;
            }
        }
    }
    // Palettes: the grey ramp of 2^stored bits through gamma, or PLTE through gamma.
    if (raw.ColorType == 0 || raw.ColorType == 4) {
        const int n = 1 << h.StoredBits();
        for (int i = 0; i < n; ++i) {
            // The ramp spreads n entries evenly over 0 to 255. With 4 stored bits entry 5 is 5 x
            // 255 / 15 = 85, which is also what a 2-bit grey sample of 1 means (255 / 3). So
            // storing it as 5 keeps its brightness.
            const uint8_t g = gamma[static_cast<int>(std::lround(i * 255.0 / (n - 1)))];
            ASSERT_EQ(h.Colors[i], (TRGBQuad{g, g, g, 0})) << i;
        }
        EXPECT_EQ(h.DibHeader().biClrUsed, static_cast<uint32_t>(n));
    } else if (raw.ColorType == 3) {
        const size_t n = raw.Palette.size() / 3;
        for (size_t i = 0; i < n; ++i) {
            const uint8_t* p = &raw.Palette[i * 3];
            // The palette bytes come as red, green, blue and the quad takes blue first, hence the
            // reversed indices.
            ASSERT_EQ(h.Colors[i], (TRGBQuad{gamma[p[2]], gamma[p[1]], gamma[p[0]], 0})) << i;
        }
        EXPECT_EQ(png.ChunkList.Find<TChunkPLTE>()->EntryCount, static_cast<int>(n));
    }
    // Transparency.
    const TChunktRNS* trns = png.ChunkList.Find<TChunktRNS>();
    EXPECT_EQ(trns != nullptr, !raw.Trns.empty());
    if (trns) {
        for (size_t i = 0; i < raw.Trns.size(); ++i) EXPECT_EQ(trns->AlphaValues[i], raw.Trns[i]);
        // Entries past the end of the file's tRNS data must read as opaque. With three values
        // given, entries 3 to 255 have to be 255.
        for (size_t i = raw.Trns.size(); i < 256; ++i) EXPECT_EQ(trns->AlphaValues[i], 255);
    }
    // The expected kind follows the colour type first: a real alpha channel wins, and tRNS in a
    // grey or RGB file names one colour as the key.
    TPNGTransparencyKind kind = tkNone;
    if (raw.ColorType == 4 || raw.ColorType == 6)
        kind = tkAlphaChannel;
    else if (trns && raw.ColorType != 3)
        kind = tkColorKey;
    else if (trns) {
        // For palettes the number of entries below 255 decides. Exactly one gives a colour key,
        // whatever its value; several, or none, give an alpha channel. So {255, 0} is a key and
        // {0, 128} is not.
        int notOpaque = 0;
        for (uint8_t a : raw.Trns) notOpaque += a != 255;
        kind = notOpaque == 1 ? tkColorKey : tkAlphaChannel;
    }
    EXPECT_EQ(png.TransparencyKind(), kind);
}

}  // namespace

TEST(PngSuite, EveryValidFileDecodesToTheStoredFormLibpngPredicts) {
    REQUIRE_SUITE();
    const auto files = SuiteFiles(false);
    // The fixed count makes a lost or added file show up, instead of quietly changing what the
    // test covers.
    EXPECT_EQ(files.size(), 161u);
    for (const std::string& name : files) {
        SCOPED_TRACE(name);
        const Bytes bytes = ReadFileBytes(kSuite + "/" + name);
        const LibpngImage raw = LibpngDecodeRaw(bytes);
        // Failures here and at the load end the whole test, while a mismatch inside
        // ExpectStoredForm ends only the check of that file.
        ASSERT_TRUE(raw.Ok) << raw.Error;
        TPNGObject png;
        ASSERT_NO_THROW(LoadBytes(png, bytes));
        ExpectStoredForm(png, raw);
    }
}

TEST(PngSuite, InterlacedAndNonInterlacedFilesAgree) {
    REQUIRE_SUITE();
    int pairs = 0;
    for (const std::string& name : SuiteFiles(false)) {
        // basiXXXX / basnXXXX and sNNiXXXX / sNNnXXXX hold the same pixels.
        if (name.size() != 12 || name[3] != 'i') continue;
        if (name.compare(0, 3, "bas") != 0 && name[0] != 's') continue;
        // Only the fourth letter differs within a pair: basi0g01.png goes with basn0g01.png.
        std::string plain = name;
        plain[3] = 'n';
        if (!std::filesystem::exists(kSuite + "/" + plain)) continue;
        SCOPED_TRACE(name);
        TPNGObject a, b;
        LoadBytes(a, ReadFileBytes(kSuite + "/" + name));
        LoadBytes(b, ReadFileBytes(kSuite + "/" + plain));
        EXPECT_EQ(a.Interlacing, ilAdam7);
        EXPECT_EQ(b.Interlacing, ilNone);
        // Whole storage buffers are compared, so Adam7 passes must put each pixel, and any
        // padding, exactly where a plain decode does.
        EXPECT_EQ(a.HeaderChunk().DibSection, b.HeaderChunk().DibSection);
        EXPECT_EQ(a.HeaderChunk().AlphaStorage, b.HeaderChunk().AlphaStorage);
        EXPECT_EQ(a.HeaderChunk().LowByteStorage, b.HeaderChunk().LowByteStorage);
        ++pairs;
    }
    // This lower bound fails the test if the name filters above stop matching and the loop skips
    // everything.
    EXPECT_GE(pairs, 30);
}

TEST(PngSuite, EveryCorruptFileRaisesItsException) {
    REQUIRE_SUITE();
    // The exception named per file; the type names are checked through the message.
    const std::map<std::string, std::string> expected = {
        {"xs1n0g01.png", EPNGInvalidFileHeader().Message},  // damaged signature byte
        {"xs2n0g01.png", EPNGInvalidFileHeader().Message},
        {"xs4n0g01.png", EPNGInvalidFileHeader().Message},
        {"xs7n0g01.png", EPNGInvalidFileHeader().Message},
        {"xcrn0g04.png", EPNGInvalidFileHeader().Message},  // extra CR bytes
        {"xlfn0g04.png", EPNGInvalidFileHeader().Message},  // extra LF bytes
        {"xhdn0g08.png", EPngInvalidCRC().Message},         // bad IHDR CRC
        {"xc1n0g08.png", EPngInvalidIHDR().Message},        // colour type 1
        {"xc9n2c08.png", EPngInvalidIHDR().Message},        // colour type 9
        {"xd0n2c08.png", EPngInvalidIHDR().Message},        // bit depth 0
        {"xd3n2c08.png", EPngInvalidIHDR().Message},        // bit depth 3
        {"xd9n2c08.png", EPngInvalidIHDR().Message},        // bit depth 99
        {"xdtn0g01.png", EPNGNoImageData().Message},        // no IDAT chunk
        {"xcsn0g01.png", EPngInvalidCRC().Message},         // bad IDAT CRC
    };
    const auto files = SuiteFiles(true);
    // Equal counts, together with the lookup of each name below, mean that the files and the table
    // match one to one.
    EXPECT_EQ(files.size(), expected.size());
    for (const std::string& name : files) {
        SCOPED_TRACE(name);
        // This must come before expected.at in the handler, which would throw for an unknown name.
        ASSERT_TRUE(expected.count(name)) << "no expected exception named";
        TPNGObject png;
        try {
            LoadBytes(png, ReadFileBytes(kSuite + "/" + name));
            // ADD_FAILURE records the failure without throwing, so a corrupt file that loads is
            // reported and the loop moves on.
            ADD_FAILURE() << "loaded";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message, expected.at(name));
        }
    }
}

TEST(PngSuite, FilesWrittenBackKeepTheirChunksAndPixels) {
    REQUIRE_SUITE();
    for (const std::string& name : SuiteFiles(false)) {
        SCOPED_TRACE(name);
        const Bytes bytes = ReadFileBytes(kSuite + "/" + name);
        TPNGObject png;
        LoadBytes(png, bytes);
        const Bytes written = SaveBytes(png);

        // The chunks come back in order: cHRM dropped, the IDAT group as the
        // writer cuts it, everything else kept.
        std::vector<std::string> before, after;
        bool inData = false;
        for (const auto& t : ChunkTypes(bytes)) {
            // cHRM is removed from the expected list only, so a writer that did emit it would fail
            // the comparison.
            if (t == "cHRM") continue;
            if (t == "IDAT") {
                // A run of IDAT chunks counts as one entry, since the writer may cut the data
                // differently. IHDR, IDAT, IDAT, IEND becomes IHDR, IDAT, IEND.
                if (inData) continue;
                inData = true;
            }
            before.push_back(t);
        }
        // The flag has to be reset, or the written file's IDAT would be skipped from the start and
        // the lists would differ.
        inData = false;
        for (const auto& c : ParseChunks(written)) {
            // The CRC is checked with zlib's crc32 through ParseChunks.
            EXPECT_TRUE(c.CrcOk) << c.Type;
            if (c.Type == "IDAT") {
                if (inData) continue;
                inData = true;
            }
            after.push_back(c.Type);
        }
        EXPECT_EQ(after, before);

        // libpng decodes the written file to the stored pixels (through
        // EncodeGamma; 16-bit samples with zero low bytes; 2-bit as 4-bit).
        const LibpngImage raw = LibpngDecodeRaw(written);
        ASSERT_TRUE(raw.Ok) << raw.Error;
        TChunkIHDR& h = png.HeaderChunk();
        const int channels = Channels(h.ColorType);
        const bool deep = h.BitDepth == 16;
        for (uint32_t y = 0; y < h.Height; ++y) {
            const uint8_t* pix = png.PixelRow(static_cast<int>(y));
            const uint8_t* alpha = png.AlphaRow(static_cast<int>(y));
            for (uint32_t x = 0; x < h.Width; ++x) {
                // The layout comes from the header of png, and the samples from libpng's reading
                // of the written file.
                const uint8_t* s = &raw.Rows[y][size_t(x) * channels * (deep ? 2 : 1)];
                auto sample = [&](int c) { return deep ? (s[2 * c] << 8 | s[2 * c + 1]) : s[c]; };
                // A stored 0x80 is expected back as 0x8000 in a 16-bit file, because the low byte
                // is written as zero.
                auto scaled = [&](unsigned v) { return deep ? v << 8 : v; };
                switch (h.ColorType) {
                    case 0:
                    case 3:
                        if (deep) {
                            ASSERT_EQ(unsigned(sample(0)), scaled(pix[x]));
                        } else {
                            const int bits = h.StoredBits();
                            const unsigned perByte = 8 / bits;
                            // No factor of 5 is needed here, unlike in ExpectStoredForm: the
                            // written file already holds the 4-bit value, so the sample equals the
                            // stored bits.
                            ASSERT_EQ(unsigned(sample(0)),
                                      (pix[x / perByte] >> ((perByte - 1 - x % perByte) * bits)) &
                                          ((1u << bits) - 1));
                        }
                        break;
                    case 2:
                    case 6:
                        // Stored colours have been through DecodeGamma, so the file must hold them
                        // mapped back by EncodeGamma. Alpha below is compared without any table.
                        for (int c = 0; c < 3; ++c)
                            ASSERT_EQ(unsigned(sample(c)),
                                      scaled(png.EncodeGamma[pix[x * 3 + 2 - c]]));
                        if (h.ColorType == 6) {
                            ASSERT_EQ(unsigned(sample(3)), scaled(alpha[x]));
                        }
                        break;
                    case 4:
                        ASSERT_EQ(unsigned(sample(0)), scaled(pix[x]));
                        ASSERT_EQ(unsigned(sample(1)), scaled(alpha[x]));
                        break;
                }
            }
        }

        // Read again: the same stored form (gamma files aside, whose tables
        // map stored values back only approximately).
        TPNGObject again;
        LoadBytes(again, written);
        // LowByteStorage is not compared, since the written file carries zeros there and 16-bit
        // images would differ.
        if (!png.ChunkList.Find<TChunkgAMA>()) {
            EXPECT_EQ(again.HeaderChunk().DibSection, h.DibSection);
            EXPECT_EQ(again.HeaderChunk().AlphaStorage, h.AlphaStorage);
        }
    }
}

TEST(PngSuite, AncillaryChunksAgreeWithLibpng) {
    REQUIRE_SUITE();
    // The counters prove at the end that such chunks were really met; without them, a suite with
    // none would pass by comparing nothing with nothing.
    int texts = 0, times = 0, phys = 0;
    for (const std::string& name : SuiteFiles(false)) {
        SCOPED_TRACE(name);
        const Bytes bytes = ReadFileBytes(kSuite + "/" + name);
        const LibpngImage raw = LibpngDecodeRaw(bytes);
        TPNGObject png;
        LoadBytes(png, bytes);
        std::vector<const TChunktEXt*> ours;
        const TChunktIME* time = nullptr;
        const TChunkpHYs* physChunk = nullptr;
        for (int i = 0; i < png.ChunkList.Count(); ++i) {
            const TChunk* c = png.ChunkList.ChunkAt(i);
            // Compressed texts are gathered here too: the IsA check for TChunkzTXt below tells
            // them apart within this one list. The pointers refer to chunks in the list of png, so
            // they are good only while png is alive and unchanged.
            if (c->IsA(TChunktEXt::Class)) ours.push_back(static_cast<const TChunktEXt*>(c));
            if (c->IsA(TChunktIME::Class)) time = static_cast<const TChunktIME*>(c);
            if (c->IsA(TChunkpHYs::Class)) physChunk = static_cast<const TChunkpHYs*>(c);
        }
        // Equal counts are asserted before both lists are indexed together, which also requires
        // the texts to be in the same order.
        ASSERT_EQ(ours.size(), raw.Texts.size());
        for (size_t i = 0; i < ours.size(); ++i) {
            EXPECT_EQ(ours[i]->Keyword, raw.Texts[i].Keyword);
            EXPECT_EQ(ours[i]->Text(), raw.Texts[i].Text);
            EXPECT_EQ(ours[i]->IsA(TChunkzTXt::Class), raw.Texts[i].Compressed);
            ++texts;
        }
        // Presence is compared first. The fields are read only when our chunk exists, so a missing
        // one is reported without a null access.
        EXPECT_EQ(time != nullptr, raw.HasTime);
        if (time) {
            EXPECT_EQ(time->Year, raw.Year);
            EXPECT_EQ(time->Month, raw.Month);
            EXPECT_EQ(time->Day, raw.Day);
            EXPECT_EQ(time->Hour, raw.Hour);
            EXPECT_EQ(time->Minute, raw.Minute);
            EXPECT_EQ(time->Second, raw.Second);
            ++times;
        }
        EXPECT_EQ(physChunk != nullptr, raw.HasPhys);
        if (physChunk) {
            EXPECT_EQ(physChunk->PPUnitX, raw.PhysX);
            EXPECT_EQ(physChunk->PPUnitY, raw.PhysY);
            EXPECT_EQ(physChunk->UnitType, raw.PhysUnit);
            ++phys;
        }
        // Written back, libpng reads the same texts.
        const LibpngImage back = LibpngDecodeRaw(SaveBytes(png));
        // Only the text bodies are compared after the round trip; the keywords were checked on the
        // first read.
        ASSERT_EQ(back.Texts.size(), raw.Texts.size());
        for (size_t i = 0; i < back.Texts.size(); ++i)
            EXPECT_EQ(back.Texts[i].Text, raw.Texts[i].Text);
    }
    EXPECT_GT(texts, 0);
    EXPECT_EQ(times, 3);
    EXPECT_GE(phys, 4);
}
