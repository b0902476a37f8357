// The palette chunk. Its colours live in the header's colour entries; the
// chunk itself keeps only EntryCount.
#include <algorithm>

#include "png/chunks.h"
#include "png/png_object.h"

namespace clarovex {

const TChunkClass TChunkPLTE::Class = {
    "TChunkPLTE", &TChunk::Class,
    [](TPNGObject* owner) { return std::unique_ptr<TChunk>(std::make_unique<TChunkPLTE>(owner)); }};

void TChunkPLTE::CopyChunk(const TChunk& source) {
    if (&source.ChunkClass() != &Class) throw EPngError(PngTexts.ChunksNotCompatible);
    EntryCount = static_cast<const TChunkPLTE&>(source).EntryCount;
    // The raw data only matters for a suggested palette of a colour image,
    // which has no palette storage to travel with (see WriteBody).
    TChunk::CopyChunk(source);
}

bool TChunkPLTE::ReadBody(TStream& stream, const TChunkType& type, uint32_t length) {
    ReadRawBody(stream, type, length);
    if (length % 3 != 0 || length / 3 > 256) throw EPNGInvalidPalette();
    EntryCount = static_cast<int32_t>(length / 3);
    const uint8_t* gamma = OwnerImage()->DecodeGamma;
    std::vector<TPaletteEntry> entries(EntryCount);
    const uint8_t* p = Body();
    for (int i = 0; i < EntryCount; ++i, p += 3)
        entries[i] = {gamma[p[0]], gamma[p[1]], gamma[p[2]], 0};
    // Ignored for colour types 2 and 6 (InstallPalette acts on indexed storage only).
    if (OwnerImage()->HasHeader()) OwnerImage()->SetPalette(MakePalette(std::move(entries)));
    return true;
}

bool TChunkPLTE::WriteBody(TStream& stream) {
    TChunkIHDR* header = OwnerHeader();
    if (header && header->HasPalette()) {
        if (EntryCount == 0) EntryCount = static_cast<int32_t>(header->ColorsUsed);
        const uint8_t* gamma = OwnerImage()->EncodeGamma;
        const int used = static_cast<int>(header->ColorsUsed);
        SetBodySize(static_cast<uint32_t>(EntryCount) * 3);
        uint8_t* p = Body();
        for (int i = 0; i < EntryCount; ++i, p += 3) {
            const TRGBQuad e = i < used ? header->Colors[i] : TRGBQuad{};
            p[0] = gamma[e.rgbRed];
            p[1] = gamma[e.rgbGreen];
            p[2] = gamma[e.rgbBlue];
        }
    }
    // Without palette storage (a suggested palette in a colour image) the
    // data read is written back as it came.
    return TChunk::WriteBody(stream);
}

TRGBQuad TChunkPLTE::Item(int index) const {
    TChunkIHDR* header = OwnerHeader();
    if (index < 0 || index >= EntryCount || index > 255 || !header)
        throw EPngError(PngTexts.NoSuchPaletteEntry);
    return header->Colors[index];
}

}  // namespace clarovex
