// The physical pixel dimensions chunk: pixels per unit on X and Y, unit byte.
#include "platform/byte_order.h"
#include "png/chunks.h"
#include "png/crc32.h"

namespace clarovex {

// Keeps the pixel density as two 32-bit counts and a unit byte. Reading decodes a nine-byte body
// into these fields and writing rebuilds the body from them, so a changed field reaches the stream
// without further steps.
const TChunkClass TChunkpHYs::Class = {
    "TChunkpHYs", &TChunk::Class,
    [](TPNGObject* owner) { return std::unique_ptr<TChunk>(std::make_unique<TChunkpHYs>(owner)); }};

void TChunkpHYs::CopyChunk(const TChunk& source) {
    // A source of another class has none of these fields, so the base copy handles it.
    if (!source.IsA(Class)) return TChunk::CopyChunk(source);
    const auto& s = static_cast<const TChunkpHYs&>(source);
    TypeCode = s.TypeCode;
    PPUnitX = s.PPUnitX;
    PPUnitY = s.PPUnitY;
    UnitType = s.UnitType;
}

bool TChunkpHYs::ReadBody(TStream& stream, const TChunkType& type, uint32_t length) {
    ReadRawBody(stream, type, length);
    // A body of any other length is accepted but leaves all three fields unchanged.
    if (length == 9) {
        PPUnitX = GetBE32(Body());
        PPUnitY = GetBE32(Body() + 4);
        UnitType = Body()[8];
    }
    return true;
}

bool TChunkpHYs::WriteBody(TStream& stream) {
    SetBodySize(9);
    PutBE32(Body(), PPUnitX);
    PutBE32(Body() + 4, PPUnitY);
    Body()[8] = UnitType;
    return TChunk::WriteBody(stream);
}

}  // namespace clarovex
