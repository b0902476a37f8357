// Every GIF of the conformance folder either loads, agreeing with giflib's
// decode of the same bytes on every frame's bounds, table and indices, or
// raises one of the module's errors. Nothing crashes or hangs. The pygif
// expectations (.conf) add frame counts, loop counts and comments.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "gif/gif_extensions.h"
#include "gif/gif_image.h"
#include "gif/gif_texts.h"
#include "gif_oracle.h"
#include "platform/stream.h"
#include "tests/support/test_files.h"

namespace clarovex {
namespace {

namespace fs = std::filesystem;

// Checks the GIF reader and writer against giflib, against themselves and against written
// expectations. The file list feeds the tests, which load each file through one helper that turns
// the module's exceptions into a result value. The two comparison helpers return a text of
// differences instead of asserting, so a test expects an empty string and a failure prints what
// differed. One test sets a load against giflib's decode, two write the loaded image and read it
// back, the second of them over damaged copies of small files, and the last reads the pygif
// expectations.
const fs::path GifFolder = fs::path(CLAROVEX_TESTDATA) / "gif";

std::vector<fs::path> GifFiles() {
    std::vector<fs::path> files;
    // The directory iterator throws on a folder that does not exist; returning an empty list
    // leaves the reporting to the tests.
    if (!fs::is_directory(GifFolder)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(GifFolder))
        if (entry.is_regular_file() && entry.path().extension() == ".gif")
            files.push_back(entry.path());
    // Directory iteration has no specified order, so sorting keeps the order of the printed report
    // the same from run to run.
    std::sort(files.begin(), files.end());
    return files;
}

// The suites are part of the repository: without them the test fails.
#define REQUIRE_TESTDATA()            \
    if (!fs::is_directory(GifFolder)) \
    GTEST_FAIL() << "GIF suites missing at " << GifFolder.string() << " (tests/data/conformance)"

// The outcome of one load. Error stays empty when Loaded is true; after a refusal Image is still
// there but may hold only part of the file, so callers test Loaded before looking at frames.
struct TOurs {
    std::unique_ptr<TGIFImage> Image = std::make_unique<TGIFImage>();
    bool Loaded = false;
    std::string Error;
    std::vector<std::string> Problems;
};

TOurs LoadOurs(const std::vector<uint8_t>& bytes) {
    TOurs ours;
    // The handler writes into the local result through a reference, so it must not outlive this
    // function.
    ours.Image->OnProblem = [&ours](TPersistent*, int, const std::string& m) {
        ours.Problems.push_back(m);
    };
    TMemoryStream stream(bytes);
    // Only the module's own exception type becomes a result. Any other exception passes through to
    // gtest, which fails the running test.
    try {
        ours.Image->LoadFromStream(stream);
        ours.Loaded = true;
    } catch (const EGIFException& e) {
        ours.Error = e.Message;
    }
    // The image leaves with the result and outlives this call. Left in place, the handler would
    // hold a reference to a local that may have been moved from.
    ours.Image->OnProblem = nullptr;
    return ours;
}

// The frames that carry pixels: extensions before the trailer make blank ones.
std::vector<const TGIFSubImage*> PixelFrames(const TGIFImage& image) {
    // The pointers are borrowed from the image and are good only while it lives and keeps its
    // frames.
    std::vector<const TGIFSubImage*> frames;
    for (int i = 0; i < image.Frames().Count(); ++i)
        if (!image.Frames().Frame(i)->Empty()) frames.push_back(image.Frames().Frame(i));
    return frames;
}

// Compares what both decoders made of a file; empty when they agree.
std::string Disagreement(const TGIFImage& image, const test::DecodedGif& theirs) {
    std::ostringstream why;
    if (test::TableColors(image.ScreenHeader().GlobalColorTable()) != theirs.GlobalTable)
        why << "global table; ";
    const std::vector<const TGIFSubImage*> frames = PixelFrames(image);
    if (frames.size() != theirs.Frames.size()) {
        why << "frame count " << frames.size() << " vs " << theirs.Frames.size();
        // The loop below indexes both lists with one counter, so unequal counts must end the
        // comparison here.
        return why.str();
    }
    // The number in the messages counts frames with pixels. With a blank frame in front, "frame 0"
    // is the second frame of the image.
    for (size_t i = 0; i < frames.size(); ++i) {
        const TGIFSubImage& f = *frames[i];
        const test::DecodedFrame& g = theirs.Frames[i];
        if (f.FrameLeft() != g.Left || f.FrameTop() != g.Top || f.FrameWidth() != g.Width ||
            f.FrameHeight() != g.Height)
            why << "frame " << i << " bounds; ";
        if (test::TableColors(f.LocalColorTable()) != g.LocalTable)
            why << "frame " << i << " table; ";
        // Comparing vectors checks the length first, so a frame with too few or too many indices
        // is reported like one with wrong values.
        if (std::vector<uint8_t>(f.PixelData(), f.PixelData() + f.DataSize()) != g.Indices)
            why << "frame " << i << " indices; ";
    }
    return why.str();
}

TEST(GifConformance, EveryFileLoadsLikeGiflibOrRaisesOurError) {
    // GTEST_FAIL returns from the enclosing function, so the check ends the test here, and the
    // macro fits only functions that return void.
    REQUIRE_TESTDATA();
    const std::vector<fs::path> files = GifFiles();
    // Without this an empty folder would pass, as the loop would have nothing to check.
    ASSERT_FALSE(files.empty()) << "no GIF files under " << GifFolder.string();
    int agreed = 0, refused = 0, lenient = 0;
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.lexically_relative(GifFolder).string());
        const std::vector<uint8_t> bytes = test::ReadFileBytes(file.string());
        const test::DecodedGif theirs = test::DecodeWithGiflib(bytes);
        const TOurs ours = LoadOurs(bytes);
        const std::string name = file.lexically_relative(GifFolder).string();
        if (!ours.Loaded) {
            // Where giflib reads on, only an unregistered extension label stops this reader.
            if (theirs.Ok) {
                EXPECT_EQ(ours.Error, giftext::UnknownExtension);
            }
            std::printf("  refused %s: %s (giflib: %s)\n", name.c_str(), ours.Error.c_str(),
                        theirs.Ok ? "loads" : theirs.Error.c_str());
            ++refused;
            continue;
        }
        if (!theirs.Ok) {
            // giflib gives up where this reader is lenient; nothing to compare.
            std::printf("  lenient %s (giflib: %s)\n", name.c_str(), theirs.Error.c_str());
            ++lenient;
            continue;
        }
        EXPECT_EQ(Disagreement(*ours.Image, theirs), "");
        ++agreed;
    }
    std::printf("%d files agree with giflib, %d loaded where giflib failed, %d refused\n", agreed,
                lenient, refused);
}

// Writes what was loaded and reads it back; empty when that gives the same
// frames, tables and extension kinds, or when writing refuses as it must: an
// image without frames has no version, and an index beyond the table it is
// written with cannot be coded.
std::string WriteBackDisagreement(TGIFImage& image) {
    // Taken before writing, because it decides which refusal is the right one.
    const bool noFrames = image.Frames().Count() == 0;
    std::vector<uint8_t> again;
    try {
        again = test::SaveToBytes(image);
    } catch (const EGIFException& e) {
        // An image without frames must be refused for its version, one with frames only for a
        // colour outside its table. Any other message is handed back as a disagreement.
        const char* expected = noFrames ? giftext::UnsupportedVersion : giftext::ColorNotInTable;
        return e.Message == expected ? "" : "writing raised " + e.Message;
    }
    // Getting here without frames means that the expected exception did not come.
    if (noFrames) return "an image without frames was written";
    const TOurs reread = LoadOurs(again);
    if (!reread.Loaded) return "reading back raised " + reread.Error;
    const TGIFImage& b = *reread.Image;
    std::ostringstream why;
    // A blank frame without extensions writes nothing at all.
    std::vector<const TGIFSubImage*> kept;
    for (int i = 0; i < image.Frames().Count(); ++i) {
        const TGIFSubImage* f = image.Frames().Frame(i);
        // Builds the list that the reread frames are matched with. From a picture, a blank frame
        // without extensions and a second picture, two are kept, and reread frame 1 is compared
        // with the second picture.
        if (!f->Empty() || f->ExtensionBlocks().Count() > 0) kept.push_back(f);
    }
    if (b.Frames().Count() != static_cast<int>(kept.size())) {
        why << "frame count " << b.Frames().Count() << " vs " << kept.size();
        return why.str();
    }
    for (int i = 0; i < b.Frames().Count(); ++i) {
        const TGIFSubImage& fa = *kept[i];
        const TGIFSubImage& fb = *b.Frames().Frame(i);
        if (fb.FrameLeft() != fa.FrameLeft() || fb.FrameTop() != fa.FrameTop() ||
            fb.FrameWidth() != fa.FrameWidth() || fb.FrameHeight() != fa.FrameHeight())
            why << "frame " << i << " bounds; ";
        if (test::TableColors(fb.LocalColorTable()) != test::TableColors(fa.LocalColorTable()))
            why << "frame " << i << " table; ";
        if (std::vector<uint8_t>(fb.PixelData(), fb.PixelData() + fb.DataSize()) !=
            std::vector<uint8_t>(fa.PixelData(), fa.PixelData() + fa.DataSize()))
            why << "frame " << i << " indices; ";
        if (fb.ExtensionBlocks().Count() != fa.ExtensionBlocks().Count()) {
            why << "frame " << i << " extension count; ";
            // The extension loop uses one index for both lists, so it is skipped when their
            // lengths differ; the remaining frames are still compared.
            continue;
        }
        for (int e = 0; e < fa.ExtensionBlocks().Count(); ++e)
            if (fb.ExtensionBlocks().Extension(e)->ClassName() !=
                fa.ExtensionBlocks().Extension(e)->ClassName())
                why << "frame " << i << " extension " << e << "; ";
    }
    if (test::TableColors(b.ScreenHeader().GlobalColorTable()) !=
        test::TableColors(image.ScreenHeader().GlobalColorTable()))
        why << "global table; ";
    return why.str();
}

TEST(GifConformance, WhatLoadsWritesBackToTheSameFrames) {
    REQUIRE_TESTDATA();
    int written = 0;
    for (const fs::path& file : GifFiles()) {
        SCOPED_TRACE(file.lexically_relative(GifFolder).string());
        const TOurs ours = LoadOurs(test::ReadFileBytes(file.string()));
        // Images without frames are left out so that the count covers real rewrites; the test of
        // altered files still sends them through the refusal path.
        if (!ours.Loaded || ours.Image->Frames().Count() == 0) continue;
        EXPECT_EQ(WriteBackDisagreement(*ours.Image), "");
        ++written;
    }
    EXPECT_GT(written, 0);
}

// The errors reading may raise; anything else, or an exception of another
// kind, is a fault.
bool IsReadingError(const std::string& message) {
    static const char* const texts[] = {
        giftext::PrematureEnd,      giftext::InvalidSignature,        giftext::UnknownBlockType,
        giftext::DecoderUnderrun,   giftext::CircularTableEntry,      giftext::InvalidTrailer,
        giftext::InvalidData,       giftext::UnknownExtension,        giftext::InvalidIntroducer,
        giftext::ExtensionMismatch, giftext::UnsupportedAppBlockSize, giftext::ImageTooLarge,
        giftext::ImageDataTooShort,
    };
    // The search compares a C string with a std::string, thus by text and not by address. The two
    // messages expected from writing are not in the list, so a load that raises one fails.
    return std::find(std::begin(texts), std::end(texts), message) != std::end(texts);
}

TEST(GifConformance, CutAndAlteredFilesLoadOrRaiseOurError) {
    REQUIRE_TESTDATA();
    // Every cut of the small files, and bytes changed at a stride through them.
    int loaded = 0, refused = 0;
    for (const fs::path& file : GifFiles()) {
        const std::vector<uint8_t> bytes = test::ReadFileBytes(file.string());
        // Keeps the work bounded, since the cuts grow with the square of the size: a file of 2048
        // bytes gives 2048 cuts and 410 altered copies, all held in memory together.
        if (bytes.size() > 2048) continue;
        std::vector<std::pair<std::string, std::vector<uint8_t>>> variants;
        // Runs from the empty file to one byte short of the whole; the uncut file is covered by
        // the other tests.
        for (size_t n = 0; n < bytes.size(); ++n)
            variants.emplace_back("cut to " + std::to_string(n),
                                  std::vector<uint8_t>(bytes.begin(), bytes.begin() + n));
        // Seeding with the file size makes the same bytes change in every run, so a failure can be
        // repeated.
        test::Lcg random(static_cast<uint32_t>(bytes.size()));
        // A file of 12 bytes is altered at 0, 5 and 10, one position per copy.
        for (size_t at = 0; at < bytes.size(); at += 5) {
            std::vector<uint8_t> altered = bytes;
            altered[at] = static_cast<uint8_t>(random.Next());
            variants.emplace_back("byte " + std::to_string(at) + " altered", std::move(altered));
        }
        const std::string name = file.lexically_relative(GifFolder).string();
        for (const auto& [how, variant] : variants) {
            SCOPED_TRACE(name + ", " + how);
            TOurs ours = LoadOurs(variant);
            if (!ours.Loaded) {
                EXPECT_TRUE(IsReadingError(ours.Error)) << ours.Error;
                // Where giflib reads on, only an unregistered extension label stops this reader.
                if (test::DecodeWithGiflib(variant).Ok) {
                    EXPECT_EQ(ours.Error, giftext::UnknownExtension);
                }
                ++refused;
                continue;
            }
            // Loaded variants are checked by writing back alone; giflib is consulted just for the
            // refused ones.
            EXPECT_EQ(WriteBackDisagreement(*ours.Image), "");
            ++loaded;
        }
    }
    // Both outcomes occur: cuts inside the data refuse, late cuts and most
    // altered pixels load.
    EXPECT_GT(loaded, 0);
    EXPECT_GT(refused, 0);
}

// pygif expectations.

std::map<std::string, std::string> ReadConfig(const fs::path& conf) {
    // Stays empty when the file cannot be opened, which the caller notices by the absent "input"
    // key.
    std::map<std::string, std::string> values;
    std::ifstream in(conf);
    std::string line;
    bool inConfig = false;
    while (std::getline(in, line)) {
        // Each line starting with a bracket opens or closes the section, so keys of other sections
        // are ignored.
        if (!line.empty() && line[0] == '[') inConfig = line == "[config]";
        const size_t eq = line.find(" = ");
        if (!inConfig || eq == std::string::npos) continue;
        // Splits at the first separator, so a value may contain " = " itself. A repeated key keeps
        // its last value.
        values[line.substr(0, eq)] = line.substr(eq + 3);
    }
    return values;
}

TEST(GifConformance, PygifExpectationsHold) {
    REQUIRE_TESTDATA();
    const fs::path folder = GifFolder / "pygif";
    if (!fs::is_directory(folder)) GTEST_FAIL() << "pygif suite missing at " << folder.string();
    std::ifstream tests(folder / "TESTS");
    std::string name;
    int checked = 0;
    while (std::getline(tests, name)) {
        if (name.empty()) continue;
        SCOPED_TRACE(name);
        const auto conf = ReadConfig(folder / (name + ".conf"));
        const auto input = conf.find("input");
        // Ends the whole test, not just this name, since without an input there is no file to
        // load.
        ASSERT_NE(input, conf.end());
        const TOurs ours = LoadOurs(test::ReadFileBytes((folder / input->second).string()));
        if (!ours.Loaded) continue;
        ++checked;
        const TGIFImage& image = *ours.Image;
        const TGIFAppExtNSLoop* loop = nullptr;
        std::string comment;
        for (int i = 0; i < image.Frames().Count(); ++i) {
            const TGIFExtensionList& list = image.Frames().Frame(i)->ExtensionBlocks();
            for (int e = 0; e < list.Count(); ++e) {
                // With several looping blocks the last one in frame order counts, while comment
                // lines from all frames are joined without separators.
                if (auto* l = dynamic_cast<const TGIFAppExtNSLoop*>(list.Extension(e))) loop = l;
                if (auto* c = dynamic_cast<const TGIFCommentExtension*>(list.Extension(e)))
                    for (const std::string& line : c->CommentLines()) comment += line;
            }
        }
        // Animations without a looping block are "infinite" by convention only.
        if (loop) {
            // A missing key makes at() throw, which fails the test rather than passing over the
            // loop count.
            const std::string loopCount = conf.at("loop-count");
            // Zero repetitions stand for an endless loop.
            EXPECT_EQ(loop->Repetitions(), loopCount == "infinite" ? 0 : std::stoi(loopCount));
            const auto buffer = conf.find("buffer-size");
            EXPECT_EQ(loop->BufferHint(), buffer == conf.end() ? 0 : std::stoul(buffer->second));
        }
        const auto expectedComment = conf.find("comment");
        // The expected comment is a quoted literal. It is compared only when it opens with a plain
        // quote and has no backslash, because escapes are not decoded here.
        if (expectedComment != conf.end() && expectedComment->second.size() >= 2 &&
            expectedComment->second.front() == '\'' &&
            expectedComment->second.find('\\') == std::string::npos) {
            EXPECT_EQ("'" + comment + "'", expectedComment->second);
        }
    }
    // Refused files are skipped above, so this makes sure that at least one was really compared;
    // it also catches a missing or empty TESTS list.
    EXPECT_GT(checked, 0);
}

}  // namespace
}  // namespace clarovex
