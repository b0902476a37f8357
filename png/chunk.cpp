// The chunk base class, the chunk list and AddChunk.
#include "png/chunk.h"

#include <cstring>

#include "platform/byte_order.h"
#include "platform/stream.h"
#include "png/chunks.h"
#include "png/crc32.h"
#include "png/png_object.h"

namespace clarovex {

std::string ChunkTypeText(const TChunkType& type) {
    return std::string(reinterpret_cast<const char*>(type.data()), 4);
}

std::string TChunkClass::TypeName() const {
    std::string name = ClassName;
    return name.size() > 6 ? name.substr(6) : std::string();
}

// Descriptors are compared by address, so each class needs exactly one Class object. The walk
// starts at the class itself.
bool TChunkClass::InheritsFrom(const TChunkClass& ancestor) const {
    for (const TChunkClass* c = this; c; c = c->Parent)
        if (c == &ancestor) return true;
    return false;
}

const TChunkClass TChunk::Class = {
    "TChunk", nullptr, [](TPNGObject* owner) { return std::make_unique<TChunk>(owner); }};

TChunk::TChunk(TPNGObject* owner, const TChunkClass& cls) : class_(&cls), owner_(owner), body_(1) {
    std::string name = cls.TypeName();
    if (name.size() == 4) std::memcpy(TypeCode.data(), name.data(), 4);
}

TChunk::~TChunk() = default;

void TChunk::SetBodySize(uint32_t n) {
    // The spare byte keeps Body() pointing at real storage when n is 0. Widening first stops the
    // sum from wrapping in 32 bits.
    body_.resize(size_t{n} + 1);
    bodySize_ = n;
}

void TChunk::CopyChunk(const TChunk& source) {
    TypeCode = source.TypeCode;
    SetBodySize(source.bodySize_);
    std::memcpy(body_.data(), source.body_.data(), bodySize_);
}

void TChunk::ReadRawBody(TStream& stream, const TChunkType& type, uint32_t length) {
    SetBodySize(length);
    if (length) {
        size_t got = stream.Read(body_.data(), length);
        // A short read leaves the rest zero; the CRC then normally fails.
        if (got < length) std::memset(body_.data() + got, 0, length - got);
    }
    // Zeroed so that a stream ending inside the CRC still compares defined bytes.
    uint8_t crc[4] = {};
    stream.Read(crc, 4);
    // The CRC covers the type letters and the data, not the length. It uses the type passed in,
    // not TypeCode.
    if (GetBE32(crc) != ChunkCrc(type.data(), body_.data(), length)) throw EPngInvalidCRC();
}

bool TChunk::ReadBody(TStream& stream, const TChunkType& type, uint32_t length) {
    ReadRawBody(stream, type, length);
    return true;
}

bool TChunk::WriteBody(TStream& stream) {
    uint8_t head[8];
    PutBE32(head, bodySize_);
    std::memcpy(head + 4, TypeCode.data(), 4);
    stream.Write(head, 8);
    // Only bodySize_ bytes go out, never the spare one; an empty chunk therefore takes 12 bytes in
    // all.
    if (bodySize_) stream.Write(body_.data(), bodySize_);
    uint8_t crc[4];
    PutBE32(crc, ChunkCrc(TypeCode.data(), body_.data(), bodySize_));
    stream.Write(crc, 4);
    return true;
}

int TChunk::ListIndex() const {
    return owner_ ? owner_->ChunkList.IndexOf(this) : -1;
}

TChunkIHDR* TChunk::OwnerHeader() const {
    if (!owner_) return nullptr;
    TChunk* first = owner_->ChunkList.ChunkAt(0);
    // The class check is what makes the downcast valid.
    return first && first->IsA(TChunkIHDR::Class) ? static_cast<TChunkIHDR*>(first) : nullptr;
}

int TPNGList::IndexOf(const TChunk* chunk) const {
    for (int i = 0; i < Count(); ++i)
        if (items_[i].get() == chunk) return i;
    return -1;
}

std::unique_ptr<TChunk> TPNGList::Extract(const TChunk* chunk) {
    for (int i = Count() - 1; i >= 0; --i) {
        if (items_[i].get() == chunk) {
            // Ownership leaves the slot before the erase, which would otherwise destroy the chunk.
            // The caller now owns it.
            std::unique_ptr<TChunk> p = std::move(items_[i]);
            items_.erase(items_.begin() + i);
            return p;
        }
    }
    return nullptr;
}

TChunk* TPNGList::FindChunk(const TChunkClass& cls) const {
    for (const auto& c : items_)
        if (c && c->IsA(cls)) return c.get();
    return nullptr;
}

// All refusals come before the chunk is created or the list touched, so a throw leaves the list as
// it was.
TChunk* TPNGList::AddChunk(const TChunkClass& cls) {
    if (&cls == &TChunkIHDR::Class || &cls == &TChunkIDAT::Class || &cls == &TChunkPLTE::Class ||
        &cls == &TChunkIEND::Class)
        throw EPngError(PngTexts.CriticalChunkExists);
    const bool unique =
        &cls == &TChunkgAMA::Class || &cls == &TChunktRNS::Class || &cls == &TChunkpHYs::Class;
    if (unique && FindChunk(cls)) throw EPngError(PngTexts.CriticalChunkExists);
    if (!FindChunk(TChunkIEND::Class) || !FindChunk(TChunkIHDR::Class))
        throw EPngError(PngTexts.CannotAddChunk);

    std::unique_ptr<TChunk> chunk = cls.CreateFor(owner_);
    // Taken before ownership moves into the list, which empties chunk. The caller gets a pointer
    // that the list owns.
    TChunk* result = chunk.get();
    auto insertAfter = [&](const TChunk* anchor) {
        int i = IndexOf(anchor) + 1;
        // InsertAt ignores an index equal to the count and the chunk would be destroyed, so an
        // anchor in the last slot needs Append.
        if (i < Count())
            InsertAt(std::move(chunk), i);
        else
            Append(std::move(chunk));
    };
    // Placed directly after the header, and so ahead of the palette and image data. A later
    // addition goes before an earlier one: gAMA, then pHYs, gives IHDR, pHYs, gAMA.
    if (&cls == &TChunkgAMA::Class || &cls == &TChunkpHYs::Class) {
        insertAfter(FindChunk(TChunkIHDR::Class));
    } else if (&cls == &TChunktRNS::Class) {
        // PNG wants tRNS after PLTE and before IDAT. Without a palette, the list IHDR, IDAT, IEND
        // takes it at index 1, pushing IDAT to 2.
        if (TChunk* plte = FindChunk(TChunkPLTE::Class))
            insertAfter(plte);
        else if (TChunk* idat = FindChunk(TChunkIDAT::Class))
            InsertAt(std::move(chunk), IndexOf(idat));
        else
            insertAfter(FindChunk(TChunkIHDR::Class));
    } else {
        // Taking the slot of IEND moves IEND one further, so it stays behind the new chunk, and
        // chunks added this way keep the order of their calls.
        InsertAt(std::move(chunk), IndexOf(FindChunk(TChunkIEND::Class)));
    }
    return result;
}

}  // namespace clarovex
