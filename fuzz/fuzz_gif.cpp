// Fuzz target: the GIF reader on arbitrary bytes, then writing what it
// accepted and reading that back. Only the platform's own exceptions count as
// a clean refusal.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "gif/gif_image.h"
#include "platform/exceptions.h"
#include "platform/stream.h"

using namespace clarovex;

namespace {

[[noreturn]] void Fail(const char* what, const char* detail) {
    std::fprintf(stderr, "fuzz_gif: %s: %s\n", what, detail);
    std::abort();
}

int NonEmptyFrames(const TGIFImage& gif) {
    int count = 0;
    for (int i = 0; i < gif.Frames().Count(); ++i) count += gif.Frames().Frame(i)->Empty() ? 0 : 1;
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TGIFImage gif;
    try {
        TBytesStream in(data, size);
        gif.LoadFromStream(in);
    } catch (const Exception&) {
        return 0;
    }

    // The writer may refuse what the reader tolerated (no frames, indices
    // past the colour table); what it does write must read back. Empty
    // frames are left out of the file.
    const int frames = NonEmptyFrames(gif);
    TMemoryStream out;
    try {
        gif.SaveToStream(out);
    } catch (const Exception&) {
        return 0;
    }
    TGIFImage again;
    try {
        out.SetPosition(0);
        again.LoadFromStream(out);
    } catch (const Exception& e) {
        Fail("the written file does not load", e.what());
    }
    if (NonEmptyFrames(again) != frames) {
        Fail("the written file has another number of frames", "");
    }
    return 0;
}
