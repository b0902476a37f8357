// Test helpers for the PNG codec: PngBuilder makes hand-built chunk streams
// (it fills in lengths and CRCs, computed with zlib's crc32 as an independent
// check of ours), and small readers of chunk streams and image data.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace clarovex::test {

using Bytes = std::vector<uint8_t>;

Bytes Concat(std::initializer_list<Bytes> parts);
Bytes BE32(uint32_t v);
Bytes Text(const std::string& s);
// zlib stream of the bytes (compress2 at the level).
Bytes Zlib(const Bytes& raw, int level = 6);
Bytes Inflate(const Bytes& z);

class PngBuilder {
public:
    PngBuilder& Signature();
    // A chunk with the correct length and CRC.
    PngBuilder& Chunk(const std::string& type, const Bytes& data);
    // A chunk with its CRC's last byte flipped.
    PngBuilder& BadCrcChunk(const std::string& type, const Bytes& data);
    // A chunk whose stated length differs from its data.
    PngBuilder& ChunkWithLength(const std::string& type, uint32_t length, const Bytes& data);
    PngBuilder& Ihdr(uint32_t width, uint32_t height, uint8_t depth, uint8_t colorType,
                     uint8_t interlace = 0, uint8_t compression = 0, uint8_t filter = 0);
    // One IDAT holding the zlib stream of the raw (filtered) rows.
    PngBuilder& Idat(const Bytes& rawRows, int level = 6);
    // The zlib stream of the raw rows cut into IDAT chunks of `piece` bytes.
    PngBuilder& SplitIdat(const Bytes& rawRows, size_t piece, int level = 6);
    PngBuilder& Iend();
    PngBuilder& Raw(const Bytes& bytes);
    const Bytes& Build() const { return bytes_; }

private:
    Bytes bytes_;
};

struct ParsedChunk {
    std::string Type;
    Bytes Data;
    uint32_t Crc = 0;
    bool CrcOk = false;
};
// The chunks after the 8-byte signature.
std::vector<ParsedChunk> ParseChunks(const Bytes& png);
std::vector<std::string> ChunkTypes(const Bytes& png);
// The inflated concatenation of all IDAT data.
Bytes ImageDataStream(const Bytes& png);

}  // namespace clarovex::test
