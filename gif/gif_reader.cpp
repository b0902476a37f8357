// Reading a GIF87a or GIF89a stream into the object model: header and
// global table, frames with their extensions, local tables and LZW-coded
// pixels, then the trailer. Truncated fixed-size blocks and impossible
// structures raise EGIFException; every other defect is reported as a problem
// and reading goes on.
#include <algorithm>
#include <array>
#include <cctype>
#include <memory>

#include "gif/gif_extensions.h"
#include "gif/gif_image.h"
#include "gif/gif_stream.h"
#include "gif/gif_texts.h"
#include "gif/lzw_decoder.h"
#include "platform/limits.h"
#include "platform/stream.h"

namespace clarovex {

namespace {

// Builds each frame's bitmap right after decoding it; off, as drawing
// builds what it needs on demand.
constexpr bool RenderOnLoad = false;

void StepBack(TStream& stream) {
    stream.Seek(-1, TSeekOrigin::soCurrent);
}

bool StartsWithGIF(const uint8_t* bytes, bool ignoreCase) {
    for (int i = 0; i < 3; ++i) {
        const int c = ignoreCase ? std::toupper(bytes[i]) : bytes[i];
        if (c != giftext::Signature[i]) return false;
    }
    return true;
}

// Reads the next byte that is not 0x00; false at the end of the stream.
bool SkipZeroBytes(TStream& stream, uint8_t& b) {
    do {
        if (!ReadOne(stream, b)) return false;
    } while (b == 0);
    return true;
}

// The most pixels the image data starting at dataStart can decode to. Every
// code takes at least rootBits + 1 bits and yields at most one table string
// (4096 pixels at the most, and never more than the codes read so far), so a
// frame that claims more is a truncated or forged one; refusing it before
// allocation keeps a tiny file from taking a huge buffer. A floor keeps small
// damaged frames readable with their missing pixels filled.
int64_t MaxDecodablePixels(TStream& stream, int64_t dataStart) {
    constexpr int64_t Floor = 1 << 16;
    const int64_t back = stream.Position();
    stream.SetPosition(dataStart);
    int64_t dataBytes = 0;
    uint8_t rootBits = 8;
    if (ReadOne(stream, rootBits)) {
        uint8_t length;
        while (ReadOne(stream, length) && length != 0) {
            const int64_t left = stream.Remaining();
            dataBytes += std::min<int64_t>(length, left);
            if (left <= length) break;
            stream.Seek(length, TSeekOrigin::soCurrent);
        }
    }
    stream.SetPosition(back);
    const int codeBits = std::clamp<int>(rootBits, 1, 8) + 1;
    const int64_t codes = dataBytes * 8 / codeBits + 1;
    return std::max(Floor, codes * std::min<int64_t>(codes, TLZWDecoder::TableSize));
}

}  // namespace

void TGIFImage::LoadFromStream(TStream& stream) {
    DoProgress(this, TProgressStage::psStarting, 0, giftext::ProgressLoading);
    ClearAll();
    const int64_t start = stream.Position();
    try {
        screenHeader_->LoadFromStream(stream);
        frames_->ReadItems(stream);
        FitScreenToFrames();
        TGIFTrailer trailer(this);
        trailer.LoadFromStream(stream);
    } catch (...) {
        // The frames read so far stay, inside the screen as after a whole
        // read; the stream goes back for the next reader.
        FitScreenToFrames();
        stream.SetPosition(start);
        DoProgress(this, TProgressStage::psEnding, 0, giftext::ProgressLoading);
        throw;
    }
    DoProgress(this, TProgressStage::psEnding, 100, giftext::ProgressLoading);
}

void TGIFHeader::LoadFromStream(TStream& stream) {
    const int64_t start = stream.Position();
    uint8_t signature[6];
    ReadCheck(stream, signature, sizeof(signature));
    if (!StartsWithGIF(signature, true)) {
        // Some files carry a 4-byte prefix in front of the signature.
        stream.SetPosition(start + 4);
        ReadCheck(stream, signature, sizeof(signature));
        if (!StartsWithGIF(signature, false)) throw EGIFException(giftext::InvalidSignature);
    }
    // The version is not examined: what the blocks need decides it on writing.
    ReadCheck(stream, Descriptor().data(), Descriptor().size());
    if (Packed() & 0x80)
        GlobalColorTable().ReadTable(stream, 1 << ((Packed() & 0x07) + 1));
    else
        GlobalColorTable().ClearTable();
}

void TGIFImageList::ReadItems(TStream& stream) {
    uint8_t b;
    if (!SkipZeroBytes(stream, b)) return;
    while (b != TrailerByte) {
        StepBack(stream);
        if (b != ExtensionIntroducer && b != ImageSeparator) {
            // Tolerated: whatever follows is not read; the trailer check reports it too.
            ReportProblem(ProblemSeverity, giftext::UnknownBlockType);
            return;
        }
        auto frame = std::make_unique<TGIFSubImage>(Image());
        try {
            frame->LoadFromStream(stream);
        } catch (...) {
            // Freeing a frame sizes it down to 0 x 0, which would first grow
            // the screen to the failed frame's bounds; its pixels go anyway.
            std::fill(frame->Descriptor().begin() + 1, frame->Descriptor().begin() + 9, 0);
            throw;
        }
        Add(std::move(frame));
        if (TGIFImage* image = Image()) {
            const int64_t size = stream.Size();
            image->DoProgress(this, TProgressStage::psRunning, PercentOf(stream.Position(), size),
                              giftext::ProgressLoading);
        }
        if (!SkipZeroBytes(stream, b)) return;
    }
    StepBack(stream);
}

void TGIFSubImage::LoadFromStream(TStream& stream) {
    Clear();
    extensionBlocks_->ReadItems(stream);

    uint8_t b;
    if (!ReadOne(stream, b)) return;
    StepBack(stream);
    // Extensions in front of the trailer make a blank frame of their own.
    if (b == TrailerByte || b == 0x00) return;

    // Stored as read: the separator byte as it is, the bounds without
    // SetFrameBounds. The size is checked before it reaches the frame, so a
    // refused frame leaves nothing behind.
    std::array<uint8_t, 10> descriptor;
    ReadCheck(stream, descriptor.data(), descriptor.size());
    auto get16 = [&descriptor](int at) { return descriptor[at] | (descriptor[at + 1] << 8); };
    if (get16(5) == 0 || get16(7) == 0) {
        // Tolerated: a frame without a size covers the logical screen.
        const uint16_t width = Image() ? Image()->ScreenHeader().LogicalWidth() : 0;
        const uint16_t height = Image() ? Image()->ScreenHeader().LogicalHeight() : 0;
        descriptor[5] = static_cast<uint8_t>(width);
        descriptor[6] = static_cast<uint8_t>(width >> 8);
        descriptor[7] = static_cast<uint8_t>(height);
        descriptor[8] = static_cast<uint8_t>(height >> 8);
        ReportProblem(ProblemSeverity, giftext::ImageExceedsScreen);
    }
    if (!PixelCountFits(get16(5), get16(7))) throw EGIFException(giftext::ImageTooLarge);
    const int64_t tableBytes = (descriptor[9] & 0x80) ? 3 << ((descriptor[9] & 0x07) + 1) : 0;
    if (int64_t{get16(5)} * get16(7) > MaxDecodablePixels(stream, stream.Position() + tableBytes))
        throw EGIFException(giftext::ImageDataTooShort);
    descriptor_ = descriptor;
    if (descriptor_[9] & 0x80)
        localColorTable_.ReadTable(stream, 1 << ((descriptor_[9] & 0x07) + 1));
    DecodePixels(stream);
    if (RenderOnLoad) SetFrameBitmap(RenderBitmap());
}

void TGIFSubImage::DecodePixels(TStream& stream) {
    // Refuses a size beyond the pixel limit before anything is allocated.
    AllocatePixelData();
    const uint8_t fill = hasTransparency_ && controlBlock_ ? controlBlock_->KeyIndex() : 0;
    // Pixels that the data does not reach keep this value.
    pixels_.Fill(fill);

    uint8_t rootBits;
    if (!ReadOne(stream, rootBits)) return;
    auto decoder = std::make_unique<TLZWDecoder>(
        stream, rootBits,
        [this](const std::string& message) { ReportProblem(ProblemSeverity, message); });
    decoder->DecodeFrame(PixelData(), FrameWidth(), pixels_.Empty() ? 0 : FrameHeight(),
                         IsInterlaced());
}

void TGIFTrailer::LoadFromStream(TStream& stream) {
    uint8_t b;
    if (ReadOne(stream, b) && b != TrailerByte)
        ReportProblem(ProblemSeverity, giftext::InvalidTrailer);
}

}  // namespace clarovex
