// The end chunk: no data, base reading and writing.
#include "png/chunks.h"

namespace clarovex {

const TChunkClass TChunkIEND::Class = {
    "TChunkIEND", &TChunk::Class,
    [](TPNGObject* owner) { return std::unique_ptr<TChunk>(std::make_unique<TChunkIEND>(owner)); }};

}  // namespace clarovex
