// Floor: libheif decoding the primary image of a HEIF file into interleaved
// 8-bit RGB (as the program asks for it), from the file, nothing else.
// Prints medians as key=value pairs.
#include <libheif/heif.h>

#include "bench/floor_common.h"

using namespace clarovex::floorbench;

int main(int argc, char** argv) {
    Options o = ParseOptions(argc, argv, "IN.heic [--runs N]");
    std::vector<double> decodeMs;
    int width = 0, height = 0;
    for (int run = 0; run < o.Runs; ++run) {
        auto t0 = Clock::now();
        heif_context* context = heif_context_alloc();
        heif_image_handle* handle = nullptr;
        heif_image* image = nullptr;
        bool ok =
            heif_context_read_from_file(context, o.Input.c_str(), nullptr).code == heif_error_Ok &&
            heif_context_get_primary_image_handle(context, &handle).code == heif_error_Ok &&
            heif_decode_image(handle, &image, heif_colorspace_RGB, heif_chroma_interleaved_RGB,
                              nullptr)
                    .code == heif_error_Ok;
        if (ok) {
            width = heif_image_get_width(image, heif_channel_interleaved);
            height = heif_image_get_height(image, heif_channel_interleaved);
        }
        heif_image_release(image);
        heif_image_handle_release(handle);
        heif_context_free(context);
        if (!ok) {
            std::fprintf(stderr, "floor_heif_decode: cannot decode %s\n", o.Input.c_str());
            return 1;
        }
        decodeMs.push_back(MsSince(t0));
    }
    std::printf("floor_heif_decode width=%d height=%d runs=%d decode_ms=%.2f\n", width, height,
                o.Runs, Median(decodeMs));
    return 0;
}
