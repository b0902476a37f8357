/*
 * Builds image files in memory from packed pixels and turns encoded files back into plain pixel
 * arrays, so that a test can compare a program's input and output through libraries other than the
 * program's own code. The encoders take top-down pixels and return the whole file as a byte
 * vector; the decoders go the other way, the GIF one from a file name. Library failures are raised
 * as std::runtime_error, whether the library reports them by return value or, as libjpeg does, by
 * a callback. The PNG layout check instead returns a gtest assertion result that names the first
 * rule broken, and it parses the chunks itself, leaving only checksums and compression to zlib.
 */
#include "tests/app/image_files.h"

#include <gif_lib.h>
#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
// jpeglib.h needs FILE and size_t first.
#include <jpeglib.h>

#include <algorithm>
#include <stdexcept>

#include "tests/support/test_files.h"

namespace clarovex::test {

namespace {

// Appends the low byte first, the order BMP headers use, whatever the byte order of the host. Bits
// above the lowest 16 are dropped by the casts.
void Put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}
// Reads the most significant byte first, as PNG stores its integers, so 00 00 01 02 gives 258.
// Each byte is widened before its shift because a plain uint8_t would be promoted to signed int,
// where a high byte of 0x80 or more reaches the sign bit.
uint32_t Big32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// Manager has to stay the first member: libjpeg only hands back a pointer to it, and JpegFail
// casts that pointer to the whole structure to reach Jump.
struct JpegError {
    jpeg_error_mgr Manager;
    std::jmp_buf Jump;
};

// Stands in for libjpeg's default error_exit, which would end the test process. The handler must
// not return to libjpeg, so it jumps to the setjmp of the call in progress, which receives 1 and
// takes its cleanup branch.
void JpegFail(j_common_ptr info) {
    std::longjmp(reinterpret_cast<JpegError*>(info->err)->Jump, 1);
}

}  // namespace

std::vector<uint8_t> EncodeBmp24(const TImageRGB& image) {
    // Rows are padded to a multiple of four bytes: a width of 3 has 9 colour bytes and a stride of
    // 12, while a width of 4 already fills 12 and gets no padding.
    const uint32_t stride = (static_cast<uint32_t>(image.Width) * 3 + 3) & ~3u;
    const uint32_t dataSize = stride * static_cast<uint32_t>(image.Height);
    std::vector<uint8_t> out;
    out.push_back('B');
    out.push_back('M');
    Put32(out, 54 + dataSize);
    Put32(out, 0);
    // Pixel data starts right after the 14-byte file header and the 40-byte info header; a 24-bit
    // image has no palette between them.
    Put32(out, 54);
    Put32(out, 40);
    Put32(out, static_cast<uint32_t>(image.Width));
    // A positive height declares the rows bottom-up, so the loop below has to write the last row
    // first.
    Put32(out, static_cast<uint32_t>(image.Height));
    Put16(out, 1);
    Put16(out, 24);
    Put32(out, 0);  // BI_RGB
    Put32(out, dataSize);
    Put32(out, 2835);
    Put32(out, 2835);
    Put32(out, 0);
    Put32(out, 0);
    for (int y = image.Height - 1; y >= 0; --y) {
        for (int x = 0; x < image.Width; ++x) {
            const TColor c = image.At(x, y);
            out.push_back(GetBValue(c));
            out.push_back(GetGValue(c));
            out.push_back(GetRValue(c));
        }
        for (uint32_t pad = static_cast<uint32_t>(image.Width) * 3; pad < stride; ++pad) {
            out.push_back(0);
        }
    }
    return out;
}

std::vector<uint8_t> EncodeJpeg(const TImageRGB& image, int quality, bool grey,
                                const TJpegMarkers& markers) {
    jpeg_compress_struct info{};
    JpegError error{};
    info.err = jpeg_std_error(&error.Manager);
    error.Manager.error_exit = JpegFail;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    if (setjmp(error.Jump)) {
        jpeg_destroy_compress(&info);
        std::free(buffer);
        throw std::runtime_error("libjpeg could not compress the test image");
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(image.Width);
    info.image_height = static_cast<JDIMENSION>(image.Height);
    info.input_components = grey ? 1 : 3;
    info.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    // The defaults depend on in_color_space, so that is set before this call. They also reset the
    // JFIF flag and the densities, which is why the markers are applied after it.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    info.write_JFIF_header = markers.Jfif ? TRUE : FALSE;
    info.density_unit = markers.DensityUnit;
    info.X_density = markers.XDensity;
    info.Y_density = markers.YDensity;
    jpeg_start_compress(&info, TRUE);
    // libjpeg accepts extra markers only between jpeg_start_compress and the first scanline.
    // Placed here, the segment follows the JFIF header when there is one.
    if (!markers.App1.empty())
        jpeg_write_marker(&info, JPEG_APP0 + 1, markers.App1.data(),
                          static_cast<unsigned>(markers.App1.size()));
    // Sized for three channels in both modes; a grey row uses just the first Width bytes.
    std::vector<uint8_t> row(static_cast<size_t>(image.Width) * 3);
    while (info.next_scanline < info.image_height) {
        const int y = static_cast<int>(info.next_scanline);
        for (int x = 0; x < image.Width; ++x) {
            const TColor c = image.At(x, y);
            if (grey) {
                row[x] = GetRValue(c);
            } else {
                row[x * 3] = GetRValue(c);
                row[x * 3 + 1] = GetGValue(c);
                row[x * 3 + 2] = GetBValue(c);
            }
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // Finishing the compression has set buffer and size to the complete file. The memory belongs
    // to the caller of jpeg_mem_dest and outlives the compressor, so it is copied and then freed
    // here.
    std::vector<uint8_t> out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

TImageRGB DecodeJpeg(const std::vector<uint8_t>& bytes) {
    jpeg_decompress_struct info{};
    JpegError error{};
    info.err = jpeg_std_error(&error.Manager);
    error.Manager.error_exit = JpegFail;
    if (setjmp(error.Jump)) {
        jpeg_destroy_decompress(&info);
        throw std::runtime_error("libjpeg could not decompress the test image");
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    jpeg_start_decompress(&info);
    TImageRGB image;
    // The output dimensions and component count are final only once jpeg_start_decompress has run,
    // so the row buffer is sized after it.
    image.Width = static_cast<int>(info.output_width);
    image.Height = static_cast<int>(info.output_height);
    const int components = info.output_components;
    std::vector<uint8_t> row(static_cast<size_t>(image.Width) * components);
    while (info.output_scanline < info.output_height) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_read_scanlines(&info, rows, 1);
        for (int x = 0; x < image.Width; ++x) {
            const uint8_t* p = &row[static_cast<size_t>(x) * components];
            // A greyscale JPEG yields one component, which is repeated so that callers get packed
            // colours in both cases.
            image.Pixels.push_back(components == 1 ? RGB(p[0], p[0], p[0]) : RGB(p[0], p[1], p[2]));
        }
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return image;
}

TColor TDecodedPng::Color(int x, int y) const {
    // Four bytes a pixel, rows top-down: at width 40, pixel (2, 1) starts at byte 42 * 4 = 168 and
    // its alpha is byte 171. The colour is returned whatever the alpha says.
    const uint8_t* p = &Rgba[(static_cast<size_t>(y) * Width + x) * 4];
    return RGB(p[0], p[1], p[2]);
}

uint8_t TDecodedPng::Alpha(int x, int y) const {
    return Rgba[(static_cast<size_t>(y) * Width + x) * 4 + 3];
}

std::vector<uint8_t> EncodePngWithLibpng(int width, int height, const std::vector<uint8_t>& samples,
                                         bool grey) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = grey ? PNG_FORMAT_GRAY : PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // With a null buffer libpng only reports the size needed. The second call writes the file and
    // sets size to the bytes really used, to which the vector is then cut. A row stride of 0 means
    // the rows are tightly packed.
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, samples.data(), 0, nullptr)) {
        throw std::runtime_error(std::string("libpng: ") + image.message);
    }
    std::vector<uint8_t> out(size);
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, samples.data(), 0, nullptr)) {
        throw std::runtime_error(std::string("libpng: ") + image.message);
    }
    out.resize(size);
    return out;
}

TDecodedPng DecodePngWithLibpng(const std::vector<uint8_t>& bytes) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
        throw std::runtime_error(std::string("libpng: ") + image.message);
    }
    // The format must be chosen between the begin and finish calls: it decides what libpng
    // converts to and also what PNG_IMAGE_SIZE returns for the buffer.
    image.format = PNG_FORMAT_RGBA;
    TDecodedPng result;
    result.Width = static_cast<int>(image.width);
    result.Height = static_cast<int>(image.height);
    result.Rgba.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, result.Rgba.data(), 0, nullptr)) {
        const std::string message = image.message;
        png_image_free(&image);
        throw std::runtime_error("libpng: " + message);
    }
    return result;
}

TDecodedGif DecodeGifWithGiflib(const std::string& fileName) {
    int error = 0;
    GifFileType* file = DGifOpenFileName(fileName.c_str(), &error);
    if (file == nullptr) throw std::runtime_error(std::string("giflib: ") + GifErrorString(error));
    TDecodedGif result;
    if (DGifSlurp(file) != GIF_OK || file->ImageCount < 1) {
        // The error code is taken from the structure before DGifCloseFile releases it.
        const std::string message = GifErrorString(file->Error);
        DGifCloseFile(file, &error);
        throw std::runtime_error("giflib: " + message);
    }
    // giflib's own version query misreads the signature, so take the bytes.
    const std::vector<uint8_t> bytes = ReadFileBytes(fileName);
    result.Version.assign(bytes.begin(), bytes.begin() + std::min<size_t>(6, bytes.size()));
    result.Width = file->SWidth;
    result.Height = file->SHeight;
    result.FrameCount = file->ImageCount;
    const SavedImage& frame = file->SavedImages[0];
    // A frame's own colour table takes precedence over the global one. With neither, Colors stays
    // empty and only the indices are filled.
    const ColorMapObject* map =
        frame.ImageDesc.ColorMap != nullptr ? frame.ImageDesc.ColorMap : file->SColorMap;
    if (map != nullptr) {
        for (int i = 0; i < map->ColorCount; ++i) {
            const GifColorType& c = map->Colors[i];
            result.Colors.push_back(RGB(c.Red, c.Green, c.Blue));
        }
    }
    const size_t count = static_cast<size_t>(frame.ImageDesc.Width) * frame.ImageDesc.Height;
    result.Indices.assign(frame.RasterBits, frame.RasterBits + count);
    GraphicsControlBlock control{};
    // Without a graphic control block for frame 0 the call fails and TransparentIndex keeps its
    // -1; a block that declares no transparency gives -1 too.
    if (DGifSavedExtensionToGCB(file, 0, &control) == GIF_OK) {
        result.TransparentIndex = control.TransparentColor;
    }
    DGifCloseFile(file, &error);
    return result;
}

testing::AssertionResult HasTransparentPngLayout(const std::vector<uint8_t>& bytes) {
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (bytes.size() < 8 || std::memcmp(bytes.data(), signature, 8) != 0) {
        return testing::AssertionFailure() << "no PNG signature";
    }
    struct Chunk {
        std::string Type;
        std::vector<uint8_t> Data;
    };
    std::vector<Chunk> chunks;
    size_t pos = 8;
    while (pos < bytes.size()) {
        // Twelve bytes are the length, type and CRC fields around the data. Testing for them first
        // keeps the unsigned subtraction below from wrapping, and comparing length with what
        // remains avoids adding an untested length to pos.
        if (bytes.size() - pos < 12) return testing::AssertionFailure() << "truncated chunk";
        const uint32_t length = Big32(&bytes[pos]);
        if (bytes.size() - pos - 12 < length) {
            return testing::AssertionFailure() << "chunk longer than the file";
        }
        Chunk chunk{std::string(reinterpret_cast<const char*>(&bytes[pos + 4]), 4),
                    std::vector<uint8_t>(&bytes[pos + 8], &bytes[pos + 8] + length)};
        // The CRC covers the four type bytes and the data but not the length field, hence length +
        // 4 from pos + 4.
        const uint32_t crc = static_cast<uint32_t>(crc32(0, &bytes[pos + 4], length + 4));
        if (crc != Big32(&bytes[pos + 8 + length])) {
            return testing::AssertionFailure() << "bad CRC in " << chunk.Type;
        }
        chunks.push_back(std::move(chunk));
        pos += 12 + length;
    }
    // The smallest accepted file is IHDR, tRNS, one IDAT and IEND; this also makes the fixed
    // indices below valid.
    if (chunks.size() < 4) return testing::AssertionFailure() << "too few chunks";

    const Chunk& ihdr = chunks.front();
    if (ihdr.Type != "IHDR" || ihdr.Data.size() != 13) {
        return testing::AssertionFailure() << "first chunk is not a 13-byte IHDR";
    }
    const uint32_t width = Big32(&ihdr.Data[0]);
    const uint32_t height = Big32(&ihdr.Data[4]);
    const uint8_t format[5] = {8, 2, 0, 0, 0};  // depth, RGB, deflate, adaptive, no interlace
    if (std::memcmp(&ihdr.Data[8], format, 5) != 0) {
        return testing::AssertionFailure() << "IHDR is not 8-bit RGB without interlace";
    }
    // For RGB images the key is three 16-bit big-endian samples, so an 8-bit 255 is stored as 00
    // FF.
    const std::vector<uint8_t> keyWhite = {0, 0xFF, 0, 0xFF, 0, 0xFF};
    if (chunks[1].Type != "tRNS" || chunks[1].Data != keyWhite) {
        return testing::AssertionFailure() << "second chunk is not tRNS 00 FF 00 FF 00 FF";
    }
    if (chunks.back().Type != "IEND" || !chunks.back().Data.empty()) {
        return testing::AssertionFailure() << "last chunk is not an empty IEND";
    }
    std::vector<uint8_t> stream;
    for (size_t i = 2; i + 1 < chunks.size(); ++i) {
        if (chunks[i].Type != "IDAT") {
            return testing::AssertionFailure() << "unexpected chunk " << chunks[i].Type;
        }
        const size_t size = chunks[i].Data.size();
        // The final IDAT stands just before IEND: with five chunks, i takes 2 and 3, and 3 is the
        // last. A stream of 70000 bytes must therefore be split into 65535 and 4465.
        const bool last = i + 2 == chunks.size();
        if (size > 65535 || (!last && size != 65535)) {
            return testing::AssertionFailure() << "IDAT " << i - 2 << " holds " << size;
        }
        stream.insert(stream.end(), chunks[i].Data.begin(), chunks[i].Data.end());
    }

    // Each row is one filter-type byte followed by three bytes a pixel, so 121 bytes at width 40.
    // Type 1 is Sub.
    const size_t rowBytes = 1 + static_cast<size_t>(width) * 3;
    std::vector<uint8_t> raw(rowBytes * height);
    uLongf rawSize = static_cast<uLongf>(raw.size());
    // Both ways of missing the size are caught: surplus data does not fit and makes uncompress
    // fail, while missing rows leave rawSize below the buffer's size.
    if (uncompress(raw.data(), &rawSize, stream.data(), static_cast<uLong>(stream.size())) !=
            Z_OK ||
        rawSize != raw.size()) {
        return testing::AssertionFailure() << "image data does not inflate to the rows";
    }
    for (uint32_t y = 0; y < height; ++y) {
        if (raw[y * rowBytes] != 1) {
            return testing::AssertionFailure() << "row " << y << " is not Sub-filtered";
        }
    }
    // The inflated rows, filter bytes included, are compressed again and compared byte for byte.
    // This relies on the writer's zlib producing the same bytes as the one linked here;
    // compressBound leaves room for the worst case.
    std::vector<uint8_t> again(compressBound(static_cast<uLong>(raw.size())));
    uLongf againSize = static_cast<uLongf>(again.size());
    compress2(again.data(), &againSize, raw.data(), static_cast<uLong>(raw.size()), 7);
    again.resize(againSize);
    if (again != stream) {
        return testing::AssertionFailure() << "image data is not zlib level 7 with defaults";
    }
    return testing::AssertionSuccess();
}

}  // namespace clarovex::test
