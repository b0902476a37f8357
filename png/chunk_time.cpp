// The time chunk: year big-endian, month, day, hour, minute, second.
#include "png/chunks.h"

namespace clarovex {

// Keeps a time stamp as separate fields and converts them to and from a seven-byte body. Writing
// rebuilds the body from the fields alone, which is why copying from a chunk of this class needs
// only the type code and the fields.
const TChunkClass TChunktIME::Class = {
    "TChunktIME", &TChunk::Class,
    [](TPNGObject* owner) { return std::unique_ptr<TChunk>(std::make_unique<TChunktIME>(owner)); }};

void TChunktIME::CopyChunk(const TChunk& source) {
    if (!source.IsA(Class)) return TChunk::CopyChunk(source);
    const auto& s = static_cast<const TChunktIME&>(source);
    TypeCode = s.TypeCode;
    Year = s.Year;
    Month = s.Month;
    Day = s.Day;
    Hour = s.Hour;
    Minute = s.Minute;
    Second = s.Second;
}

bool TChunktIME::ReadBody(TStream& stream, const TChunkType& type, uint32_t length) {
    ReadRawBody(stream, type, length);
    // Other lengths leave the fields as they are.
    if (length == 7) {
        const uint8_t* b = Body();
        // The high byte comes first: 0x07 and 0xE8 give 0x07E8, the year 2024.
        Year = static_cast<uint16_t>((b[0] << 8) | b[1]);
        Month = b[2];
        Day = b[3];
        Hour = b[4];
        Minute = b[5];
        Second = b[6];
    }
    return true;
}

bool TChunktIME::WriteBody(TStream& stream) {
    SetBodySize(7);
    uint8_t* b = Body();
    b[0] = static_cast<uint8_t>(Year >> 8);
    // The cast keeps the low eight bits, so 2024 leaves 0xE8 here after 0x07 above.
    b[1] = static_cast<uint8_t>(Year);
    b[2] = Month;
    b[3] = Day;
    b[4] = Hour;
    b[5] = Minute;
    b[6] = Second;
    return TChunk::WriteBody(stream);
}

}  // namespace clarovex
