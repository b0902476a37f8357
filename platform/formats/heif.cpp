// HEIF through libheif, from the file in memory. Decoding asks for
// interleaved 8-bit RGB (RGBA with alpha) in libheif's own conversion.
#include "platform/heif.h"

#include <libheif/heif.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "platform/exceptions.h"
#include "platform/limits.h"
#include "platform/platform_texts.h"

namespace clarovex {

namespace {

// Turns the primary image of a HEIF file into a 24-bit bitmap, or only reports its size without
// decoding. Both entry points take the same path: set the side limit, parse the bytes, cap the
// number of top-level images, take the primary handle. ReadHeif then decodes and blends
// transparency onto white. Check turns a failed libheif call into an exception, so libheif's
// objects sit in unique_ptrs that free them on a throw. The context reads the bytes in place, so
// they must outlive it.
[[noreturn]] void Refuse(const std::string& reason) {
    throw EInvalidGraphic(
        Format(platformtext::InvalidBitmapBecause, platformtext::InvalidHeif, reason.c_str()));
}

void Check(const heif_error& error) {
    if (error.code == heif_error_Ok) return;
    Refuse(error.message && *error.message ? error.message : platformtext::HeifCannotDecode);
}

// Deleters for unique_ptr, which doesn't call them on null. The context is declared before the
// objects taken from it and so is freed last.
struct TContextFree {
    void operator()(heif_context* c) const { heif_context_free(c); }
};
struct THandleRelease {
    void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
};
struct TImageRelease {
    void operator()(heif_image* i) const { heif_image_release(i); }
};
struct TOptionsFree {
    void operator()(heif_decoding_options* o) const { heif_decoding_options_free(o); }
};

// The side libheif may allocate for: the pixel limit's square.
constexpr int MaxSide = 16384;

// Blends without a division. The added 255 keeps the ends exact: a = 255 gives back x and a = 0
// gives 255, where opaque white would otherwise come out as 254. In between, x = 100 at a = 128
// gives (12800 + 32385 + 255) >> 8 = 177.
uint8_t OntoWhite(unsigned x, unsigned a) {
    return static_cast<uint8_t>((x * a + (255 - a) * 255 + 255) >> 8);
}

// An Exif block starts with the offset (big-endian, 32 bits) from its fifth
// byte to the TIFF header.
std::vector<uint8_t> ExifOf(heif_image_handle* handle) {
    // Only the first block is asked for. A missing, ill-sized or unreadable one gives an empty
    // result, so the picture still loads.
    heif_item_id id = 0;
    if (heif_image_handle_get_list_of_metadata_block_IDs(handle, "Exif", &id, 1) < 1) return {};
    const size_t size = heif_image_handle_get_metadata_size(handle, id);
    // The offset needs 4 bytes, and size - 4 below must not wrap round. The upper bound is 16 MiB.
    if (size < 4 || size > (size_t{1} << 24)) return {};
    std::vector<uint8_t> block(size);
    if (heif_image_handle_get_metadata(handle, id, block.data()).code != heif_error_Ok) return {};
    const uint32_t offset =
        uint32_t{block[0]} << 24 | uint32_t{block[1]} << 16 | uint32_t{block[2]} << 8 | block[3];
    if (offset > size - 4) return {};
    // The offset and the bytes it skips give way to a six-byte prefix: a block of 20 bytes with
    // offset 6 has its TIFF header at byte 10, so 6 + 10 = 16 bytes come out.
    std::vector<uint8_t> exif = {'E', 'x', 'i', 'f', 0, 0};
    exif.insert(exif.end(), block.begin() + 4 + offset, block.end());
    return exif;
}

}  // namespace

void ReadHeif(const uint8_t* data, size_t size, TBitmap& bitmap, THeifInfo* info) {
    std::unique_ptr<heif_context, TContextFree> context(heif_context_alloc());
    if (!context) throw EOutOfMemory(platformtext::OutOfMemory);
    heif_context_set_maximum_image_size_limit(context.get(), MaxSide);
    Check(heif_context_read_from_memory_without_copy(context.get(), data, size, nullptr));
    const int images = heif_context_get_number_of_top_level_images(context.get());
    if (images > MaxHeifImages) Refuse(Format(platformtext::HeifTooManyImages, MaxHeifImages));

    heif_image_handle* rawHandle = nullptr;
    Check(heif_context_get_primary_image_handle(context.get(), &rawHandle));
    std::unique_ptr<heif_image_handle, THandleRelease> handle(rawHandle);
    const int storedWidth = heif_image_handle_get_ispe_width(handle.get());
    const int storedHeight = heif_image_handle_get_ispe_height(handle.get());
    const int shownWidth = heif_image_handle_get_width(handle.get());
    const int shownHeight = heif_image_handle_get_height(handle.get());
    // Both sizes are tested before decoding: a cropped image can show few pixels and still store
    // more than the limit.
    for (const auto& [w, h] : {std::pair{storedWidth, storedHeight}, {shownWidth, shownHeight}}) {
        if (!PixelCountFits(w, h)) {
            throw EInvalidGraphic(Format(platformtext::HeifOverLimit, platformtext::InvalidHeif,
                                         static_cast<long long>(w), static_cast<long long>(h),
                                         static_cast<unsigned long long>(MaxPixelCount)));
        }
    }

    const bool alpha = heif_image_handle_has_alpha_channel(handle.get()) != 0;
    std::unique_ptr<heif_decoding_options, TOptionsFree> options(heif_decoding_options_alloc());
    if (!options) throw EOutOfMemory(platformtext::OutOfMemory);
    // The field exists only from version 2 of the options on.
    if (options->version >= 2) options->convert_hdr_to_8bit = 1;
    heif_image* rawImage = nullptr;
    const heif_error decoded = heif_decode_image(
        handle.get(), &rawImage, heif_colorspace_RGB,
        alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, options.get());
    // Owned before the error is looked at, in case a failed decoding left one.
    std::unique_ptr<heif_image, TImageRelease> image(rawImage);
    Check(decoded);
    int stride = 0;
    const uint8_t* plane =
        heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    const int width = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int height = heif_image_get_height(image.get(), heif_channel_interleaved);
    if (plane == nullptr || width <= 0 || height <= 0 || stride <= 0)
        Refuse(platformtext::HeifCannotDecode);
    // The sizes tested earlier were the handle's; the decoded image's own is tested before memory
    // is allocated from it.
    if (!PixelCountFits(width, height)) Refuse(platformtext::HeifCannotDecode);

    // Filled apart from the caller's bitmap, which stays as it was if a step before TakeContents
    // throws.
    TBitmap loaded;
    loaded.Allocate(width, height, pf24bit);
    const int channels = alpha ? 4 : 3;
    for (int y = 0; y < height; ++y) {
        // Rows may be padded, so the stride, not width * channels, leads to the next one.
        const uint8_t* in = plane + static_cast<size_t>(y) * static_cast<size_t>(stride);
        uint8_t* out = loaded.ScanLine(y);
        for (int x = 0; x < width; ++x, in += channels, out += 3) {
            const unsigned a = alpha ? in[3] : 255;
            // The bitmap takes blue first and libheif gives red first, so the outer channels
            // change places.
            out[0] = alpha ? OntoWhite(in[2], a) : in[2];
            out[1] = alpha ? OntoWhite(in[1], a) : in[1];
            out[2] = alpha ? OntoWhite(in[0], a) : in[0];
        }
    }
    if (info) {
        info->Exif = ExifOf(handle.get());
        // Stored 4000 x 3000 and decoded 3000 x 4000 gives true. A square image gives false even
        // when turned, as its sides can't tell.
        info->SidesSwapped =
            storedWidth != storedHeight && storedWidth == height && storedHeight == width;
    }
    bitmap.TakeContents(loaded);
}

TSourceProbe ProbeHeifFile(int fd) {
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > MaxHeifProbeBytes)
        Refuse(platformtext::HeifCannotDecode);
    // libheif reads every top-level box whole: the file is read here once.
    std::vector<uint8_t> data(static_cast<size_t>(info.st_size));
    size_t got = 0;
    while (got < data.size()) {
        // A short read goes on from got, and an interrupted one is tried again. A return of 0
        // means the file is now shorter than fstat said; without the refusal the loop would never
        // end.
        const ssize_t n = pread(fd, data.data() + got, data.size() - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) Refuse(platformtext::HeifCannotDecode);
        got += static_cast<size_t>(n);
    }
    // Declared after data and so destroyed before it, as the context still points into that
    // buffer.
    std::unique_ptr<heif_context, TContextFree> context(heif_context_alloc());
    if (!context) throw EOutOfMemory(platformtext::OutOfMemory);
    heif_context_set_maximum_image_size_limit(context.get(), MaxSide);
    Check(heif_context_read_from_memory_without_copy(context.get(), data.data(), data.size(),
                                                     nullptr));
    const int images = heif_context_get_number_of_top_level_images(context.get());
    if (images > MaxHeifImages) Refuse(Format(platformtext::HeifTooManyImages, MaxHeifImages));
    heif_image_handle* rawHandle = nullptr;
    Check(heif_context_get_primary_image_handle(context.get(), &rawHandle));
    const std::unique_ptr<heif_image_handle, THandleRelease> handle(rawHandle);
    // The size after the transformations, which the decoding applies.
    return {heif_image_handle_get_width(handle.get()), heif_image_handle_get_height(handle.get()),
            1};
}

}  // namespace clarovex
