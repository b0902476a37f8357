// The chunk base class, the class descriptors that stand for chunk classes
// (the registry searches them by type letters), and the chunk list.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace clarovex {

class TStream;
class TPNGObject;
class TChunk;
class TChunkIHDR;

// The 4 type letters of a chunk, in file order.
using TChunkType = std::array<uint8_t, 4>;

inline TChunkType ChunkType(const char (&letters)[5]) {
    return {static_cast<uint8_t>(letters[0]), static_cast<uint8_t>(letters[1]),
            static_cast<uint8_t>(letters[2]), static_cast<uint8_t>(letters[3])};
}
std::string ChunkTypeText(const TChunkType& type);
// Bit 5 of the first letter clear (an upper-case letter) marks a critical chunk.
inline bool IsCriticalChunk(const TChunkType& type) {
    return (type[0] & 0x20) == 0;
}

// A class reference: what the class-level operations of a
// chunk class (its name, its ancestor, its virtual constructor) need.
struct TChunkClass {
    const char* ClassName;      // "TChunkIHDR"
    const TChunkClass* Parent;  // the base class; nullptr for TChunk
    // Virtual constructor (CreateFor): a new chunk of this class for owner.
    std::unique_ptr<TChunk> (*CreateFor)(TPNGObject* owner);

    // The class name from its seventh character on ("IHDR"; "" for TChunk).
    std::string TypeName() const;
    // True for this class and every class derived from it.
    bool InheritsFrom(const TChunkClass& ancestor) const;
};

class TChunk {
public:
    static const TChunkClass Class;

    // CreateFor of the base: TypeCode from the class's TypeName when that is
    // 4 letters long (zero otherwise), a 1-byte Body, BodySize 0.
    TChunk(TPNGObject* owner, const TChunkClass& cls = Class);
    virtual ~TChunk();
    TChunk(const TChunk&) = delete;
    TChunk& operator=(const TChunk&) = delete;

    const TChunkClass& ChunkClass() const { return *class_; }
    bool IsA(const TChunkClass& cls) const { return class_->InheritsFrom(cls); }

    // Copies TypeCode and the data of another chunk.
    virtual void CopyChunk(const TChunk& source);
    // Called with the stream at the chunk data; consumes data and CRC. The base
    // keeps the data in Body and raises EPngInvalidCRC on a CRC mismatch.
    virtual bool ReadBody(TStream& stream, const TChunkType& type, uint32_t length);
    // Writes length, type, Body and CRC.
    virtual bool WriteBody(TStream& stream);

    // Body always holds BodySize + 1 bytes.
    uint8_t* Body() { return body_.data(); }
    const uint8_t* Body() const { return body_.data(); }
    uint32_t BodySize() const { return bodySize_; }
    // Resizes Body to n (+1) bytes, keeping the existing bytes.
    void SetBodySize(uint32_t n);

    TPNGObject* OwnerImage() const { return owner_; }
    TChunkType TypeCode{};

    // Position in the owner's list, -1 when absent.
    int ListIndex() const;
    // The owner's first chunk as a header; nullptr when the list is empty or
    // the first chunk is no header.
    TChunkIHDR* OwnerHeader() const;

protected:
    // Reads the data into Body and checks the CRC (the base ReadBody).
    void ReadRawBody(TStream& stream, const TChunkType& type, uint32_t length);

private:
    const TChunkClass* class_;
    TPNGObject* owner_;
    std::vector<uint8_t> body_;
    uint32_t bodySize_ = 0;
};

// A growable array of slots with the list operations of the codec. Item is a
// pointer-like type whose default value is "nothing".
template <typename Item>
class TPNGPointerList {
public:
    explicit TPNGPointerList(TPNGObject* owner = nullptr) : owner_(owner) {}
    TPNGObject* OwnerImage() const { return owner_; }
    int Count() const { return static_cast<int>(items_.size()); }
    // Reallocates to exactly n slots; dropped slots free their items, new ones are empty.
    void SetCount(int n) { items_.resize(n > 0 ? static_cast<size_t>(n) : 0); }
    // Stores at i; a slot beyond the last is ignored.
    void SetItem(int i, Item p) {
        if (i >= 0 && i < Count()) items_[i] = std::move(p);
    }
    void Append(Item p) { items_.push_back(std::move(p)); }
    // Inserts before i when i is below the count or the list is empty.
    void InsertAt(Item p, int i) {
        if (items_.empty())
            items_.push_back(std::move(p));
        else if (i >= 0 && i < Count())
            items_.insert(items_.begin() + i, std::move(p));
    }

protected:
    TPNGObject* owner_;
    std::vector<Item> items_;
};

// The chunks of an image in file order; owns them.
class TPNGList : public TPNGPointerList<std::unique_ptr<TChunk>> {
public:
    using TPNGPointerList::TPNGPointerList;
    // The chunk at i; nullptr beyond the last slot.
    TChunk* ChunkAt(int i) const { return i >= 0 && i < Count() ? items_[i].get() : nullptr; }
    // Removes the last slot holding chunk, closing the gap; nullptr when absent.
    std::unique_ptr<TChunk> Extract(const TChunk* chunk);
    // The first chunk of the class or of a class derived from it.
    TChunk* FindChunk(const TChunkClass& cls) const;
    template <typename T>
    T* Find() const {
        return static_cast<T*>(FindChunk(T::Class));
    }
    // Adds an ancillary chunk of the class at its place; raises
    // EPngError for critical classes, for a second gAMA/tRNS/pHYs, and when
    // IHDR or IEND is missing.
    TChunk* AddChunk(const TChunkClass& cls);
    int IndexOf(const TChunk* chunk) const;
};

// The chunk-class registry, in registration order: IEND, IHDR, IDAT, PLTE,
// gAMA, tRNS, pHYs, tIME, tEXt, zTXt.
const std::vector<const TChunkClass*>& ChunkClassRegistry();
// The first registered class whose TypeName equals the type letters, or
// TChunk; creates it for owner and gives it the type code read.
std::unique_ptr<TChunk> CreateChunkForType(TPNGObject* owner, const TChunkType& type);

}  // namespace clarovex
