// The signature checks of the formats whose readers live in the formats
// module: the program tells a source's format from its first bytes without
// loading the module.
#include <cstring>

#include "platform/heif.h"
#include "platform/pdf.h"
#include "platform/tiff.h"
#include "platform/webp.h"

namespace clarovex {

bool LooksLikeTiff(const uint8_t* head, size_t size) {
    if (size < 4) return false;
    return (head[0] == 'I' && head[1] == 'I' && (head[2] == 42 || head[2] == 43) && head[3] == 0) ||
           (head[0] == 'M' && head[1] == 'M' && head[2] == 0 && (head[3] == 42 || head[3] == 43));
}

bool LooksLikeWebp(const uint8_t* head, size_t size) {
    return size >= 12 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WEBP", 4) == 0;
}

bool ProbeWebp(const uint8_t* head, size_t size, TSourceProbe& probe) {
    // The first chunk's payload follows "RIFF", the size, "WEBP", its name and its size.
    constexpr size_t Payload = 20;
    static_assert(WebpProbeBytes >= Payload + 10);
    if (size < Payload + 10 || !LooksLikeWebp(head, size)) return false;
    const uint8_t* chunk = head + 12;
    const uint8_t* data = head + Payload;
    auto le24 = [](const uint8_t* p) {
        return int64_t{p[0]} | int64_t{p[1]} << 8 | int64_t{p[2]} << 16;
    };
    int64_t width = 0, height = 0;
    if (std::memcmp(chunk, "VP8X", 4) == 0) {
        width = 1 + le24(data + 4);
        height = 1 + le24(data + 7);
    } else if (std::memcmp(chunk, "VP8L", 4) == 0) {
        if (data[0] != 0x2F) return false;
        const int64_t bits = le24(data + 1) | int64_t{data[4]} << 24;
        width = 1 + (bits & 0x3FFF);
        height = 1 + ((bits >> 14) & 0x3FFF);
    } else if (std::memcmp(chunk, "VP8 ", 4) == 0) {
        // A key frame: its tag, the start code, then the sides (14 bits each).
        if ((data[0] & 1) != 0 || data[3] != 0x9D || data[4] != 0x01 || data[5] != 0x2A)
            return false;
        width = (data[6] | data[7] << 8) & 0x3FFF;
        height = (data[8] | data[9] << 8) & 0x3FFF;
    } else {
        return false;
    }
    if (width <= 0 || height <= 0) return false;
    probe = {width, height, 1};
    return true;
}

bool LooksLikeHeif(const uint8_t* head, size_t size) {
    if (size < 12 || std::memcmp(head + 4, "ftyp", 4) != 0) return false;
    static const char* const Brands[] = {"heic", "heix", "hevc", "hevx", "heim",
                                         "heis", "mif1", "msf1", "avif", "avis"};
    for (const char* brand : Brands)
        if (std::memcmp(head + 8, brand, 4) == 0) return true;
    return false;
}

bool LooksLikePdf(const uint8_t* head, size_t size) {
    return size >= 5 && std::memcmp(head, "%PDF-", 5) == 0;
}

}  // namespace clarovex
