// WebP through libwebp's decoder into a buffer of blue-green-red-alpha
// rows, then onto white into the bitmap.
#include "platform/webp.h"

#include <webp/decode.h>

#include <cstring>
#include <vector>

#include "platform/exceptions.h"
#include "platform/limits.h"
#include "platform/platform_texts.h"

namespace clarovex {

namespace {

[[noreturn]] void Refuse(const char* reason) {
    throw EInvalidGraphic(
        Format(platformtext::InvalidBitmapBecause, platformtext::InvalidWebp, reason));
}

// Statuses without a case of their own, bitstream errors among them, read as damaged data.
const char* StatusText(VP8StatusCode status) {
    switch (status) {
        case VP8_STATUS_OUT_OF_MEMORY:
            return platformtext::OutOfMemory;
        case VP8_STATUS_UNSUPPORTED_FEATURE:
            return platformtext::WebpUnsupported;
        case VP8_STATUS_NOT_ENOUGH_DATA:
            return platformtext::WebpCutShort;
        default:
            return platformtext::WebpDamaged;
    }
}

// As a PNG's alpha is drawn: exactly the colour at 255, white at 0.
uint8_t OntoWhite(unsigned x, unsigned a) {
    // Adding 255 before the shift makes both ends exact though it divides by 256: with a = 255 the
    // result is x, with a = 0 it is 65280 >> 8 = 255. In between it rounds down: x = 100, a = 128
    // gives 45440 >> 8 = 177. The sum never passes 65280, so the result fits a byte.
    return static_cast<uint8_t>((x * a + (255 - a) * 255 + 255) >> 8);
}

}  // namespace

void ReadWebp(const uint8_t* data, size_t size, TBitmap& bitmap) {
    WebPBitstreamFeatures features;
    const VP8StatusCode status = WebPGetFeatures(data, size, &features);
    if (status != VP8_STATUS_OK) Refuse(StatusText(status));
    if (features.has_animation) Refuse(platformtext::WebpAnimated);
    // Held against the limit before the buffer and the bitmap are allocated, since the size comes
    // from the file's header.
    if (!PixelCountFits(features.width, features.height) || features.width <= 0 ||
        features.height <= 0) {
        throw EInvalidGraphic(Format(platformtext::WebpOverLimit, platformtext::InvalidWebp,
                                     static_cast<long long>(features.width),
                                     static_cast<long long>(features.height),
                                     static_cast<unsigned long long>(MaxPixelCount)));
    }
    const auto width = static_cast<size_t>(features.width);
    const auto height = static_cast<size_t>(features.height);
    const bool alpha = features.has_alpha != 0;
    const size_t channels = alpha ? 4 : 3;
    // Rows lie without padding, 4 bytes a pixel with alpha and 3 without; the stride and the row
    // pointer below both count on it.
    std::vector<uint8_t> decoded(width * height * channels);
    const int stride = static_cast<int>(width * channels);
    const uint8_t* done =
        alpha ? WebPDecodeBGRAInto(data, size, decoded.data(), decoded.size(), stride)
              : WebPDecodeBGRInto(data, size, decoded.data(), decoded.size(), stride);
    // These decoders return only a null pointer on failure, with no status, so the general reason
    // is given.
    if (done == nullptr) Refuse(platformtext::WebpDamaged);

    // Filled apart from the caller's bitmap, which is replaced only at the end; a refusal above
    // leaves it as it was.
    TBitmap loaded;
    loaded.Allocate(features.width, features.height, pf24bit);
    for (size_t y = 0; y < height; ++y) {
        const uint8_t* in = decoded.data() + y * width * channels;
        uint8_t* out = loaded.ScanLine(static_cast<int>(y));
        if (!alpha) {
            // The decoder already wrote blue, green, red, the order of the alpha branch's output.
            std::memcpy(out, in, width * 3);
            continue;
        }
        for (size_t x = 0; x < width; ++x, in += 4, out += 3) {
            out[0] = OntoWhite(in[0], in[3]);
            out[1] = OntoWhite(in[1], in[3]);
            out[2] = OntoWhite(in[2], in[3]);
        }
    }
    bitmap.TakeContents(loaded);
}

}  // namespace clarovex
