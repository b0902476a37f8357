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
