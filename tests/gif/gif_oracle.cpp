/*
 * Decodes GIF bytes held in memory with giflib and copies the result into plain structs, so tests
 * can check written files against a second reader. DecodeWithGiflib hands giflib a ReadState, and
 * ReadFromMemory advances its position on each read. The whole file is decoded first and then
 * copied out, because closing the handle frees giflib's memory. The remaining helpers save an
 * image to bytes, turn colour tables into the same DecodedColor form, build frames from raw
 * indices and print bytes as hex.
 */
#include "gif_oracle.h"

#include <gif_lib.h>

#include <cstdio>
#include <cstring>

namespace clarovex::test {

namespace {

// Bytes is borrowed, so the vector must outlive the giflib handle that reads through it.
struct ReadState {
    const std::vector<uint8_t>* Bytes;
    size_t Pos = 0;
};

// Returns fewer bytes than asked for at the end of the data, which giflib treats as a read error,
// so a truncated file fails to decode.
int ReadFromMemory(GifFileType* gif, GifByteType* buffer, int count) {
    auto* state = static_cast<ReadState*>(gif->UserData);
    const size_t left = state->Bytes->size() - state->Pos;
    const size_t n = std::min(left, static_cast<size_t>(count));
    // An empty vector's data() may be null, which memcpy must not see.
    if (n > 0) std::memcpy(buffer, state->Bytes->data() + state->Pos, n);
    state->Pos += n;
    return static_cast<int>(n);
}

std::vector<DecodedColor> Colors(const ColorMapObject* map) {
    std::vector<DecodedColor> colors;
    if (!map) return colors;
    for (int i = 0; i < map->ColorCount; ++i)
        colors.push_back({map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue});
    return colors;
}

}  // namespace

DecodedGif DecodeWithGiflib(const std::vector<uint8_t>& bytes) {
    DecodedGif result;
    ReadState state{&bytes};
    int error = 0;
    GifFileType* gif = DGifOpen(&state, ReadFromMemory, &error);
    if (!gif) {
        // GifErrorString returns null for a code it doesn't know, and a std::string must not be
        // assigned a null pointer.
        result.Error = GifErrorString(error) ? GifErrorString(error) : "open failed";
        return result;
    }
    if (DGifSlurp(gif) != GIF_OK) {
        // The error text is fetched before the close, which frees gif. The handle needs closing
        // even though the slurp failed.
        result.Error = GifErrorString(gif->Error) ? GifErrorString(gif->Error) : "slurp failed";
        DGifCloseFile(gif, &error);
        return result;
    }
    result.ScreenWidth = gif->SWidth;
    result.ScreenHeight = gif->SHeight;
    result.GlobalTable = Colors(gif->SColorMap);
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage& image = gif->SavedImages[i];
        DecodedFrame frame;
        frame.Left = image.ImageDesc.Left;
        frame.Top = image.ImageDesc.Top;
        frame.Width = image.ImageDesc.Width;
        frame.Height = image.ImageDesc.Height;
        frame.Interlaced = image.ImageDesc.Interlace;
        frame.LocalTable = Colors(image.ImageDesc.ColorMap);
        // The cast comes before the multiplication, so the product is computed in size_t and not
        // in int.
        const size_t n = static_cast<size_t>(frame.Width) * frame.Height;
        frame.Indices.assign(image.RasterBits, image.RasterBits + n);
        for (int e = 0; e < image.ExtensionBlockCount; ++e) {
            const ExtensionBlock& block = image.ExtensionBlocks[e];
            DecodedExtension ext;
            ext.Function = block.Function;
            ext.Bytes.assign(block.Bytes, block.Bytes + block.ByteCount);
            frame.Extensions.push_back(std::move(ext));
        }
        result.Frames.push_back(std::move(frame));
    }
    DGifCloseFile(gif, &error);
    result.Ok = true;
    return result;
}

std::vector<uint8_t> SaveToBytes(TGIFImage& image) {
    TMemoryStream stream;
    image.SaveToStream(stream);
    return stream.Bytes();
}

std::vector<DecodedColor> TableColors(const TGIFColorMap& table) {
    std::vector<DecodedColor> colors;
    for (int i = 0; i < table.Count(); ++i) {
        const TGIFColor c = table.Entry(i);
        colors.push_back({c.Red, c.Green, c.Blue});
    }
    return colors;
}

TGIFSubImage& AddRawFrame(TGIFImage& image, int width, int height,
                          const std::vector<TColor>& colors, const std::vector<uint8_t>& pixels) {
    auto frame = std::make_unique<TGIFSubImage>(&image);
    frame->SetFrameBounds(0, 0, static_cast<uint16_t>(width), static_cast<uint16_t>(height));
    for (TColor c : colors) frame->LocalColorTable().AppendColor(c);
    // The copy has no length check: pixels must hold at most width x height bytes, one index per
    // pixel in row order.
    if (!pixels.empty()) std::memcpy(frame->PixelData(), pixels.data(), pixels.size());
    // Taken before the move empties the unique_ptr. The reference stays valid for as long as the
    // image keeps the frame.
    TGIFSubImage& ref = *frame;
    image.AddFrame(std::move(frame));
    return ref;
}

std::string Hex(const std::vector<uint8_t>& bytes) {
    std::string text;
    // Room for a space, two hex digits and the terminating zero.
    char buf[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(buf, sizeof(buf), i ? " %02X" : "%02X", bytes[i]);
        text += buf;
    }
    return text;
}

}  // namespace clarovex::test
