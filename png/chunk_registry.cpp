// The chunk-class registry: one explicit table of class descriptors, searched
// in its order by the type letters of each class's name.
#include <cstring>

#include "png/chunk.h"
#include "png/chunks.h"

namespace clarovex {

const std::vector<const TChunkClass*>& ChunkClassRegistry() {
    static const std::vector<const TChunkClass*> registry = {
        &TChunkIEND::Class, &TChunkIHDR::Class, &TChunkIDAT::Class, &TChunkPLTE::Class,
        &TChunkgAMA::Class, &TChunktRNS::Class, &TChunkpHYs::Class, &TChunktIME::Class,
        &TChunktEXt::Class, &TChunkzTXt::Class,
    };
    return registry;
}

std::unique_ptr<TChunk> CreateChunkForType(TPNGObject* owner, const TChunkType& type) {
    const TChunkClass* found = &TChunk::Class;
    for (const TChunkClass* cls : ChunkClassRegistry()) {
        std::string name = cls->TypeName();
        if (name.size() == 4 && std::memcmp(name.data(), type.data(), 4) == 0) {
            found = cls;
            break;
        }
    }
    std::unique_ptr<TChunk> chunk = found->CreateFor(owner);
    chunk->TypeCode = type;
    return chunk;
}

}  // namespace clarovex
