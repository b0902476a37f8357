// The gamma chunk: its value lives in Body, and reading it rebuilds the
// owner's gamma tables.
#include <cmath>

#include "platform/byte_order.h"
#include "png/chunks.h"
#include "png/crc32.h"
#include "png/png_object.h"

namespace clarovex {

const TChunkClass TChunkgAMA::Class = {
    "TChunkgAMA", &TChunk::Class,
    [](TPNGObject* owner) { return std::unique_ptr<TChunk>(std::make_unique<TChunkgAMA>(owner)); }};

TChunkgAMA::TChunkgAMA(TPNGObject* owner) : TChunk(owner, Class) {
    SetGammaValue(1);
}

uint32_t TChunkgAMA::GammaValue() {
    if (BodySize() == 4) return GetBE32(Body());
    // Data of another length reads as 1; the resized Body then holds 1 too,
    // so the value stays the same on every later request and when written.
    SetGammaValue(1);
    return 1;
}

void TChunkgAMA::SetGammaValue(uint32_t value) {
    if (BodySize() != 4) SetBodySize(4);
    PutBE32(Body(), value);
}

void TChunkgAMA::CopyChunk(const TChunk& source) {
    if (&source.ChunkClass() != &Class) throw EPngError(PngTexts.ChunksNotCompatible);
    const TChunk& src = source;
    SetGammaValue(src.BodySize() == 4 ? GetBE32(src.Body()) : 1);
}

bool TChunkgAMA::ReadBody(TStream& stream, const TChunkType& type, uint32_t length) {
    ReadRawBody(stream, type, length);
    const uint32_t value = GammaValue();
    if (value == 0) return true;
    TPNGObject* owner = OwnerImage();
    // v = round(255 x (i / 255) ^ (1 / (gamma x 2.2))) in extended precision,
    // ties to even (the default rounding mode of nearbyintl).
    const long double exponent = 1.0L / (static_cast<long double>(value) / 100000.0L * 2.2L);
    for (int i = 0; i < 256; ++i) {
        const long double base = static_cast<long double>(i) / 255.0L;
        const long double v = i == 0 ? 0.0L : std::nearbyintl(255.0L * std::pow(base, exponent));
        const uint8_t b = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
        owner->DecodeGamma[i] = b;
        owner->EncodeGamma[b] = static_cast<uint8_t>(i);
    }
    return true;
}

}  // namespace clarovex
