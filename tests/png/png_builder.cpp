/*
 * Builds PNG byte streams by hand and takes them apart again for tests, leaning on zlib for
 * compression and checksums. The appending methods all end in Raw, which adds to bytes_ and
 * returns the builder, so calls chain and the order of calls is the order in the file; nothing
 * checks that the result is a valid PNG. On the reading side ParseChunks splits a stream, and
 * ChunkTypes and ImageDataStream work from its result.
 */
#include "tests/png/png_builder.h"

#include <zlib.h>

#include <stdexcept>

namespace clarovex::test {

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes BE32(uint32_t v) {
    return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
}

Bytes Text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

Bytes Zlib(const Bytes& raw, int level) {
    // compressBound gives the largest size the result can need. compress2 then overwrites size
    // with the length really used, and the resize below cuts the buffer to it.
    uLongf size = compressBound(raw.size());
    Bytes out(size);
    if (compress2(out.data(), &size, raw.data(), raw.size(), level) != Z_OK)
        throw std::runtime_error("compress2 failed");
    out.resize(size);
    return out;
}

Bytes Inflate(const Bytes& z) {
    z_stream s{};
    inflateInit(&s);
    s.next_in = const_cast<Bytef*>(z.data());
    s.avail_in = static_cast<uInt>(z.size());
    Bytes out;
    uint8_t buf[65536];
    int rc;
    // Each pass drains up to 64 KiB of output. Truncated or empty input ends the loop with
    // Z_BUF_ERROR, so it reaches the throw below just as corrupt data does.
    do {
        s.next_out = buf;
        s.avail_out = sizeof buf;
        rc = inflate(&s, Z_NO_FLUSH);
        out.insert(out.end(), buf, buf + (sizeof buf - s.avail_out));
    } while (rc == Z_OK);
    inflateEnd(&s);
    if (rc != Z_STREAM_END) throw std::runtime_error("inflate failed");
    return out;
}

static uint32_t Crc(const std::string& type, const Bytes& data) {
    // The CRC covers the type and the data but not the length; type must hold at least four
    // characters.
    uLong c = crc32(0, reinterpret_cast<const Bytef*>(type.data()), 4);
    // crc32 with no buffer would return the initial value.
    if (!data.empty()) c = crc32(c, data.data(), static_cast<uInt>(data.size()));
    return static_cast<uint32_t>(c);
}

PngBuilder& PngBuilder::Signature() {
    return Raw({137, 80, 78, 71, 13, 10, 26, 10});
}

PngBuilder& PngBuilder::Chunk(const std::string& type, const Bytes& data) {
    return Raw(Concat(
        {BE32(static_cast<uint32_t>(data.size())), Text(type), data, BE32(Crc(type, data))}));
}

PngBuilder& PngBuilder::BadCrcChunk(const std::string& type, const Bytes& data) {
    return Raw(Concat(
        {BE32(static_cast<uint32_t>(data.size())), Text(type), data, BE32(Crc(type, data) ^ 1)}));
}

PngBuilder& PngBuilder::ChunkWithLength(const std::string& type, uint32_t length,
                                        const Bytes& data) {
    return Raw(Concat({BE32(length), Text(type), data, BE32(Crc(type, data))}));
}

PngBuilder& PngBuilder::Ihdr(uint32_t width, uint32_t height, uint8_t depth, uint8_t colorType,
                             uint8_t interlace, uint8_t compression, uint8_t filter) {
    return Chunk(
        "IHDR",
        Concat({BE32(width), BE32(height), {depth, colorType, compression, filter, interlace}}));
}

PngBuilder& PngBuilder::Idat(const Bytes& rawRows, int level) {
    return Chunk("IDAT", Zlib(rawRows, level));
}

PngBuilder& PngBuilder::SplitIdat(const Bytes& rawRows, size_t piece, int level) {
    Bytes z = Zlib(rawRows, level);
    // piece must be above zero, because the loop advances by it. A 10-byte stream with piece 4
    // gives chunks of 4, 4 and 2 bytes.
    for (size_t i = 0; i < z.size(); i += piece)
        Chunk("IDAT", Bytes(z.begin() + i, z.begin() + std::min(z.size(), i + piece)));
    return *this;
}

PngBuilder& PngBuilder::Iend() {
    return Chunk("IEND", {});
}

PngBuilder& PngBuilder::Raw(const Bytes& bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return *this;
}

std::vector<ParsedChunk> ParseChunks(const Bytes& png) {
    std::vector<ParsedChunk> chunks;
    size_t p = 8;
    // Twelve bytes are the least a chunk takes: length, type and CRC, four each. A 13-byte IHDR
    // moves p from 8 to 33. A chunk claiming more data than is left ends the walk, so a cut-off
    // tail is dropped without an error.
    while (p + 12 <= png.size()) {
        uint32_t len = (uint32_t{png[p]} << 24) | (uint32_t{png[p + 1]} << 16) |
                       (uint32_t{png[p + 2]} << 8) | png[p + 3];
        if (p + 12 + len > png.size()) break;
        ParsedChunk c;
        c.Type.assign(reinterpret_cast<const char*>(&png[p + 4]), 4);
        c.Data.assign(png.begin() + p + 8, png.begin() + p + 8 + len);
        const uint8_t* q = &png[p + 8 + len];
        c.Crc = (uint32_t{q[0]} << 24) | (uint32_t{q[1]} << 16) | (uint32_t{q[2]} << 8) | q[3];
        c.CrcOk = c.Crc == Crc(c.Type, c.Data);
        chunks.push_back(std::move(c));
        p += 12 + len;
    }
    return chunks;
}

std::vector<std::string> ChunkTypes(const Bytes& png) {
    std::vector<std::string> types;
    for (const auto& c : ParseChunks(png)) types.push_back(c.Type);
    return types;
}

Bytes ImageDataStream(const Bytes& png) {
    Bytes z;
    for (const auto& c : ParseChunks(png))
        if (c.Type == "IDAT") z.insert(z.end(), c.Data.begin(), c.Data.end());
    return Inflate(z);
}

}  // namespace clarovex::test
