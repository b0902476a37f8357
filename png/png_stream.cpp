// Reading a PNG stream into the chunk list and writing the list
// back out.
#include <cstring>

#include "platform/byte_order.h"
#include "platform/stream.h"
#include "png/crc32.h"
#include "png/png_object.h"

namespace clarovex {

namespace {
constexpr uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
}

void TPNGObject::LoadFromStream(TStream& stream) {
    DropAllChunks();
    uint8_t signature[8] = {};
    if (stream.Read(signature, 8) != 8 || std::memcmp(signature, kSignature, 8) != 0)
        throw EPNGInvalidFileHeader();

    const TChunkType ihdr = ChunkType("IHDR"), idat = ChunkType("IDAT"), iend = ChunkType("IEND"),
                     chrm = ChunkType("cHRM");
    bool imageData = false;
    bool first = true;
    for (;;) {
        uint8_t head[8] = {};
        // The stream ends where a chunk length is expected.
        if (stream.Read(head, 4) != 4) throw EPngUnexpectedEnd();
        const uint32_t length = GetBE32(head);
        if (stream.Read(head + 4, 4) != 4) throw EPngUnexpectedEnd();
        TChunkType type;
        std::memcpy(type.data(), head + 4, 4);

        if (first && type != ihdr) throw EPNGIHDRNotFirst();
        first = false;
        // A stated length beyond the bytes left is refused before anything
        // is allocated for it, so that a short file cannot demand memory.
        if (int64_t{length} > stream.Remaining()) throw EPngUnexpectedEnd();

        // cHRM and every IDAT after the first group are passed over unread,
        // their CRC unchecked; they leave no trace in the image.
        if (type == chrm || (type == idat && imageData)) {
            stream.Seek(int64_t{length} + 4, TSeekOrigin::soCurrent);
            continue;
        }
        if (type == idat) imageData = true;

        std::unique_ptr<TChunk> created = CreateChunkForType(this, type);
        TChunk* chunk = created.get();
        ChunkList.Append(std::move(created));
        if (&chunk->ChunkClass() == &TChunk::Class && IsCriticalChunk(type))
            throw EPNGUnknownCriticalChunk();
        if (!chunk->ReadBody(stream, type, length)) break;
        if (type == iend) break;  // bytes after IEND are not read
    }
    if (!imageData) throw EPNGNoImageData();
}

void TPNGObject::SaveToStream(TStream& stream) {
    stream.Write(kSignature, 8);
    // The chunks' success flags are not examined and the list is not validated.
    for (int i = 0; i < ChunkList.Count(); ++i)
        if (TChunk* chunk = ChunkList.ChunkAt(i)) chunk->WriteBody(stream);
}

}  // namespace clarovex
