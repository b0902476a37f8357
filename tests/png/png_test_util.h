// Shared helpers of the PNG tests: images built straight from storage, and
// loading and saving through memory streams.
#pragma once

#include <memory>
#include <vector>

#include "platform/stream.h"
#include "png/png_object.h"
#include "tests/png/png_builder.h"

namespace clarovex::test {

// An image with IHDR, IDAT and IEND whose header has the fields given and
// freshly built (zeroed) storage.
inline void MakeStorageImage(TPNGObject& png, uint32_t width, uint32_t height, uint8_t depth,
                             uint8_t colorType) {
    png.DropAllChunks();
    auto header = std::make_unique<TChunkIHDR>(&png);
    header->Width = width;
    header->Height = height;
    header->BitDepth = depth;
    header->ColorType = colorType;
    header->BuildStorage();
    png.ChunkList.Append(std::move(header));
    png.ChunkList.Append(std::make_unique<TChunkIDAT>(&png));
    png.ChunkList.Append(std::make_unique<TChunkIEND>(&png));
}

inline Bytes SaveBytes(TPNGObject& png) {
    TMemoryStream stream;
    png.SaveToStream(stream);
    return stream.Bytes();
}

inline void LoadBytes(TPNGObject& png, const Bytes& bytes) {
    TMemoryStream stream(bytes);
    png.LoadFromStream(stream);
}

}  // namespace clarovex::test
