// Fuzz target: the GIF reader on arbitrary bytes, then writing what it
// accepted and reading that back.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "gif/gif_image.h"

using namespace clarovex;

namespace {

int NonEmptyFrames(const TGIFImage& gif) {
    int count = 0;
    for (int i = 0; i < gif.Frames().Count(); ++i) count += gif.Frames().Frame(i)->Empty() ? 0 : 1;
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TGIFImage gif;
    if (!fuzz::Loads(gif, data, size)) return 0;

    // The writer may refuse what the reader tolerated (no frames, indices
    // past the colour table). Empty frames are left out of the file.
    const int frames = NonEmptyFrames(gif);
    TGIFImage again;
    if (!fuzz::WritesAndReadsBack("fuzz_gif", gif, again)) return 0;
    if (NonEmptyFrames(again) != frames)
        fuzz::Fail("fuzz_gif", "the written file has another number of frames");
    return 0;
}
