// The text chunks: tEXt (keyword, zero byte, text) and zTXt (keyword, zero
// byte, compression method 0, zlib stream of the text).
#include <algorithm>
#include <cstring>
#include <vector>

#include "png/chunks.h"
#include "png/png_object.h"
#include "png/png_zlib.h"

namespace clarovex {

const TChunkClass TChunktEXt::Class = {
    "TChunktEXt", &TChunk::Class,
    [](TPNGObject* owner) { return std::unique_ptr<TChunk>(std::make_unique<TChunktEXt>(owner)); }};
const TChunkClass TChunkzTXt::Class = {
    "TChunkzTXt", &TChunktEXt::Class,
    [](TPNGObject* owner) { return std::unique_ptr<TChunk>(std::make_unique<TChunkzTXt>(owner)); }};

namespace {
// Length of the keyword: the bytes before the first zero byte, ending at the
// data's end at the latest, so that a chunk without a zero byte is never
// read past its data.
size_t KeywordLength(const uint8_t* data, size_t length) {
    const void* zero = std::memchr(data, 0, length);
    return zero ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - data) : length;
}
}  // namespace

void TChunktEXt::CopyChunk(const TChunk& source) {
    if (!source.IsA(TChunktEXt::Class)) return TChunk::CopyChunk(source);
    const auto& s = static_cast<const TChunktEXt&>(source);
    Keyword = s.Keyword;
    TypeCode = s.TypeCode;
    if (s.textPending_ && &s.ChunkClass() == &ChunkClass()) {
        // Still compressed: the copy inflates on request, within its own budget.
        text_.clear();
        compressedText_ = s.compressedText_;
        textPending_ = true;
    } else {
        SetText(s.Text());
    }
}

bool TChunktEXt::ReadBody(TStream& stream, const TChunkType& type, uint32_t length) {
    ReadRawBody(stream, type, length);
    if (length > 2) {
        const uint8_t* b = Body();
        size_t k = KeywordLength(b, length);
        Keyword.assign(reinterpret_cast<const char*>(b), k);
        if (k < length)
            SetText(std::string(reinterpret_cast<const char*>(b) + k + 1, length - k - 1));
        else
            SetText({});
    }
    return true;
}

bool TChunktEXt::WriteBody(TStream& stream) {
    const std::string& text = Text();
    SetBodySize(static_cast<uint32_t>(Keyword.size() + text.size() + 1));
    uint8_t* b = Body();
    std::memcpy(b, Keyword.data(), Keyword.size());
    b[Keyword.size()] = 0;
    std::memcpy(b + Keyword.size() + 1, text.data(), text.size());
    return TChunk::WriteBody(stream);
}

bool TChunkzTXt::ReadBody(TStream& stream, const TChunkType& type, uint32_t length) {
    TChunktEXt::ReadBody(stream, type, length);
    if (length >= 4) {
        const uint8_t* b = Body();
        size_t k = KeywordLength(b, length);
        Keyword.assign(reinterpret_cast<const char*>(b), k);
        SetText({});
        // Compression method byte, then the zlib stream, inflated on request.
        if (k + 2 <= length && b[k + 1] == 0) {
            compressedText_.assign(b + k + 2, b + length);
            textPending_ = true;
        }
    }
    return true;
}

// A text that does not decompress, or that would overdraw the image's text
// budget, reads as empty, without error.
void TChunkzTXt::InflatePendingText() const {
    textPending_ = false;
    text_.clear();
    const std::vector<uint8_t> compressed = std::move(compressedText_);
    compressedText_ = {};
    size_t unowned = MaxInflatedText;
    size_t& budget = OwnerImage() ? OwnerImage()->TextBudget : unowned;
    std::vector<uint8_t> text;
    std::string message;
    if (InflateWithinBudget(compressed.data(), compressed.size(), budget, text, message))
        text_.assign(text.begin(), text.end());
}

bool TChunkzTXt::WriteBody(TStream& stream) {
    if (Text().empty()) SetText(" ");
    const std::string& text = Text();
    std::vector<uint8_t> packed;
    std::string message;
    if (!DeflateBuffer(reinterpret_cast<const uint8_t*>(text.data()), text.size(),
                       std::min<int>(OwnerImage()->DeflateLevel, 9), packed, message))
        return false;
    SetBodySize(static_cast<uint32_t>(Keyword.size() + 2 + packed.size()));
    uint8_t* b = Body();
    std::memcpy(b, Keyword.data(), Keyword.size());
    b[Keyword.size()] = 0;
    b[Keyword.size() + 1] = 0;
    std::memcpy(b + Keyword.size() + 2, packed.data(), packed.size());
    return TChunk::WriteBody(stream);
}

}  // namespace clarovex
