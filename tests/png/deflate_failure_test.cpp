// The encoder when zlib's deflate fails. The test program is linked with
// --wrap=deflate, so the codec's calls arrive here first; unarmed, they go on
// to zlib unchanged.
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>

#include "platform/stream.h"
#include "tests/png/png_test_util.h"
#include "tests/support/test_files.h"

using namespace clarovex;
using namespace clarovex::test;

namespace {

// The call (1 = the next) with this flush that fails; 0 disarms.
int failingCall = 0;
int failingFlush = Z_NO_FLUSH;

}  // namespace

extern "C" int __real_deflate(z_streamp stream, int flush);
extern "C" int __wrap_deflate(z_streamp stream, int flush) {
    if (failingCall > 0 && flush == failingFlush && --failingCall == 0) return Z_STREAM_ERROR;
    return __real_deflate(stream, flush);
}

// Fault: the image data encoder returned quietly when deflate failed, and
// the file was written with a cut data stream as if all were well.
TEST(PngWriter, DeflateFailureRaisesAndKeepsTheOldFile) {
    // Noise, so that full IDAT chunks are written before the later failures.
    TPNGObject png;
    MakeStorageImage(png, 300, 300, 8, COLOR_RGB);
    std::mt19937 rng(7);
    for (auto& b : png.HeaderChunk().DibSection) b = static_cast<uint8_t>(rng());
    struct Case {
        const char* Name;
        int Flush, Call;
    } cases[] = {
        {"first row", Z_NO_FLUSH, 1},
        {"after several chunks", Z_NO_FLUSH, 400},
        {"finishing", Z_FINISH, 1},
    };
    const TTempDir dir;
    const std::string file = dir.File("out.png");
    WriteFileText(file, "old");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        failingFlush = c.Flush;
        failingCall = c.Call;
        try {
            png.SaveToFile(file);
            ADD_FAILURE() << "saved";
        } catch (const EPNGZLIBError& e) {
            EXPECT_EQ(e.Message,
                      "Could not compress the image data.\r\n Description: stream error (-2)");
        }
        EXPECT_EQ(failingCall, 0) << "the failure was not reached";
        failingCall = 0;
        EXPECT_EQ(ReadFileText(file), "old");
    }
    png.SaveToFile(file);  // unarmed, the same image saves
    TPNGObject again;
    again.LoadFromFile(file);
    EXPECT_EQ(again.HeaderChunk().DibSection, png.HeaderChunk().DibSection);
}
