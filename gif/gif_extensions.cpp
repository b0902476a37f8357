/*
 * Reads and writes the extension blocks that come before an image or the trailer, choosing a class
 * for a block from its bytes. ReadItems drives loading: at an introducer it calls
 * IdentifyExtension, which looks ahead through the label table and the ResolveKind pointers and
 * then restores the position. ReadItems steps back to the introducer, creates the object and has
 * LoadFromStream read the block from its start. Saving follows the same layers, the base writing
 * introducer and label before the subclass adds its data. Application extensions share the code
 * for size and identity and leave the sub-blocks to WritePayload and ReadPayload.
 */
#include "gif/gif_extensions.h"

#include <cstring>

#include "gif/gif_stream.h"
#include "gif/gif_texts.h"
#include "platform/byte_order.h"
#include "platform/stream.h"

namespace clarovex {

namespace {

template <class T>
std::unique_ptr<TGIFExtension> Create(TGIFSubImage* frame) {
    return std::make_unique<T>(frame);
}

const TGIFExtensionClass* ResolveApplication(TStream& stream, const TGIFExtensionClass* self);

// Each definition below passes its own address as a template argument. The extern keeps this a
// mere declaration, since a const object defined here would need its initializer at once.
extern const TGIFExtensionClass graphicControlClass, textClass, commentClass, applicationClass,
    loopClass, unknownApplicationClass;

// Answering the class itself ends the loop in IdentifyExtension after one round, without touching
// the stream. ResolveKind is a plain function pointer without state, so the class has to be fixed
// as a template argument.
template <const TGIFExtensionClass* Self>
const TGIFExtensionClass* ResolveItself(TStream&) {
    return Self;
}
template <const TGIFExtensionClass* Self>
const TGIFExtensionClass* ResolveByIdentity(TStream& stream) {
    return ResolveApplication(stream, Self);
}

const TGIFExtensionClass graphicControlClass{
    "TGIFGraphicControlExtension", TGIFGraphicControlExtension::Label,
    &Create<TGIFGraphicControlExtension>, &ResolveItself<&graphicControlClass>};
const TGIFExtensionClass textClass{"TGIFTextExtension", TGIFTextExtension::Label,
                                   &Create<TGIFTextExtension>, &ResolveItself<&textClass>};
const TGIFExtensionClass commentClass{"TGIFCommentExtension", TGIFCommentExtension::Label,
                                      &Create<TGIFCommentExtension>, &ResolveItself<&commentClass>};
const TGIFExtensionClass applicationClass{
    "TGIFApplicationExtension", TGIFApplicationExtension::Label, &Create<TGIFApplicationExtension>,
    &ResolveByIdentity<&applicationClass>};
// Shares label 0xFF with applicationClass but is absent from labelRegistry, so identification
// reaches it through ResolveApplication and not by label.
const TGIFExtensionClass loopClass{"TGIFAppExtNSLoop", TGIFApplicationExtension::Label,
                                   &Create<TGIFAppExtNSLoop>, &ResolveByIdentity<&loopClass>};
const TGIFExtensionClass unknownApplicationClass{
    "TGIFUnknownAppExtension", TGIFApplicationExtension::Label, &Create<TGIFUnknownAppExtension>,
    &ResolveByIdentity<&unknownApplicationClass>};

// Extension classes by label, searched from the last entry.
struct TLabelEntry {
    uint8_t Label;
    const TGIFExtensionClass* Class;
};
// A label here must equal the BlockLabel() of its class, because LoadFromStream compares the two
// and throws on a mismatch.
constexpr TLabelEntry labelRegistry[] = {
    {0x01, &textClass},
    {0xF9, &graphicControlClass},
    {0xFE, &commentClass},
    {0xFF, &applicationClass},
};

// Application extension classes by identity (identifier and authentication
// code), searched from the last entry.
struct TIdentityEntry {
    // Eleven characters plus the literal's terminating zero; the lookup compares 11 bytes and so
    // ignores the zero.
    char Identity[12];
    const TGIFExtensionClass* Class;
};
constexpr TIdentityEntry identityRegistry[] = {
    {"NETSCAPE2.0", &loopClass},
    {"ANIMEXTS1.0", &loopClass},
};

// A negative count steps backwards, which loading a 10-byte application block relies on.
void Skip(TStream& stream, int64_t count) {
    if (count != 0) stream.Seek(count, TSeekOrigin::soCurrent);
}

// The block size and identity of an application extension decide its class:
// 10 bytes are never a known identity; exactly 11 are looked up; any other
// size (for example the first payload sub-block, asked of the class found by
// the first round) leaves the stream where it was and answers the class itself.
const TGIFExtensionClass* ResolveApplication(TStream& stream, const TGIFExtensionClass* self) {
    const int64_t start = stream.Position();
    uint8_t size;
    if (!ReadOne(stream, size)) return nullptr;
    if (size == 10) {
        uint8_t skip[10];
        if (stream.Read(skip, sizeof(skip)) != sizeof(skip)) return nullptr;
        return &unknownApplicationClass;
    }
    // Tolerated: a block above 11 bytes would leave the generic class, which
    // has no payload of its own to read; it is kept as an unknown extension
    // instead, never looked up.
    const bool oversized = size > 11 && self == &applicationClass;
    if (size == 11 || oversized) {
        TAppIdentity identity;
        if (stream.Read(identity.data(), identity.size()) == identity.size()) {
            if (oversized) {
                // Moves past the rest of the block, 9 bytes for a size of 20, so that the next
                // round starts at the first payload sub-block.
                Skip(stream, static_cast<int64_t>(size) - 11);
                return &unknownApplicationClass;
            }
            const TGIFExtensionClass* found = FindAppExtensionClass(identity);
            return found ? found : &unknownApplicationClass;
        }
    }
    // Also reached when the identity is cut short. A first-round size below 10 ends here as well:
    // the generic class is answered, and its LoadFromStream then throws on the size.
    stream.SetPosition(start);
    return self;
}

}  // namespace

// Classes are compared by address during identification, so these accessors hand out a reference
// to the one descriptor and not a copy.
const TGIFExtensionClass& TGIFGraphicControlExtension::Class() {
    return graphicControlClass;
}
const TGIFExtensionClass& TGIFTextExtension::Class() {
    return textClass;
}
const TGIFExtensionClass& TGIFCommentExtension::Class() {
    return commentClass;
}
const TGIFExtensionClass& TGIFApplicationExtension::Class() {
    return applicationClass;
}
const TGIFExtensionClass& TGIFAppExtNSLoop::Class() {
    return loopClass;
}
const TGIFExtensionClass& TGIFUnknownAppExtension::Class() {
    return unknownApplicationClass;
}

// The backward search lets a later entry win over an earlier one with the same label. Testing
// before the decrement keeps the unsigned index from wrapping at 0.
const TGIFExtensionClass* FindExtensionClass(uint8_t label) {
    for (size_t i = std::size(labelRegistry); i-- > 0;)
        if (labelRegistry[i].Label == label) return labelRegistry[i].Class;
    return nullptr;
}

const TGIFExtensionClass* FindAppExtensionClass(const TAppIdentity& identity) {
    for (size_t i = std::size(identityRegistry); i-- > 0;)
        if (std::memcmp(identityRegistry[i].Identity, identity.data(), identity.size()) == 0)
            return identityRegistry[i].Class;
    return nullptr;
}

const TGIFExtensionClass* IdentifyExtension(TStream& stream) {
    const int64_t start = stream.Position();
    uint8_t label;
    const TGIFExtensionClass* found = nullptr;
    if (ReadOne(stream, label)) {
        found = FindExtensionClass(label);
        // Follows ResolveKind until a class answers itself. With an 11-byte NETSCAPE2.0 block,
        // label 0xFF gives applicationClass, the first round consumes the block and gives
        // loopClass, and the second reads sub-block size 3, rewinds and gives loopClass again,
        // which ends the loop. A nullptr ends it too.
        while (found) {
            const TGIFExtensionClass* next = found->ResolveKind(stream);
            if (next == found) break;
            found = next;
        }
    }
    stream.SetPosition(start);
    return found;
}

void WriteStringBlocks(TStream& stream, const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
        // A line of 600 bytes becomes sub-blocks of 255, 255 and 90. An empty line never enters
        // this loop, because a length of 0 would read as the terminator.
        for (size_t at = 0; at < line.size(); at += 255) {
            const uint8_t n = static_cast<uint8_t>(std::min<size_t>(255, line.size() - at));
            stream.Write(&n, 1);
            stream.Write(line.data() + at, n);
        }
    }
    const uint8_t terminator = 0;
    stream.Write(&terminator, 1);
}

void ReadStringBlocks(TStream& stream, std::vector<std::string>& lines) {
    lines.clear();
    uint8_t n;
    // A stream that ends where a length byte is due finishes the list just as a terminator does.
    while (ReadOne(stream, n) && n != 0) {
        std::string line(n, '\0');
        ReadCheck(stream, line.data(), n);
        lines.push_back(std::move(line));
    }
}

// Base.

TGIFExtension::TGIFExtension(TGIFSubImage* frame)
    : TGIFItem(frame ? frame->Image() : nullptr), frame_(frame) {}

// The frame is held by plain pointer and called here, so it must still be alive when its
// extensions are destroyed.
TGIFExtension::~TGIFExtension() {
    if (frame_) frame_->ExtensionBlocks().Forget(this);
}

void TGIFExtension::SaveToStream(TStream& stream) const {
    const uint8_t head[2] = {ExtensionIntroducer, BlockLabel()};
    stream.Write(head, sizeof(head));
}

void TGIFExtension::LoadFromStream(TStream& stream) {
    uint8_t head[2];
    ReadCheck(stream, head, sizeof(head));
    if (head[0] != ExtensionIntroducer) throw EGIFException(giftext::InvalidIntroducer);
    if (head[1] != BlockLabel()) throw EGIFException(giftext::ExtensionMismatch);
}

// Graphic control.

TGIFGraphicControlExtension::TGIFGraphicControlExtension(TGIFSubImage* frame)
    : TGIFExtension(frame) {
    // The first graphic control extension made for a frame takes the slot; later ones leave it
    // alone.
    if (frame && !frame->ControlBlock()) frame->SetControlBlock(this);
}

TGIFGraphicControlExtension::~TGIFGraphicControlExtension() {
    if (TGIFSubImage* frame = Frame()) {
        if (UseTransparency()) frame->SetHasTransparency(false);
        // Without this the frame would keep a pointer to a destroyed object. The comparison
        // protects the slot when a second extension, which never held it, goes away first.
        if (frame->ControlBlock() == this) frame->SetControlBlock(nullptr);
    }
}

// Changes bit 0 of the packed byte and passes the same value to the frame, so that the two agree.
void TGIFGraphicControlExtension::SetUseTransparency(bool value) {
    bytes_[1] = static_cast<uint8_t>(value ? (bytes_[1] | 0x01) : (bytes_[1] & ~0x01));
    if (Frame()) Frame()->SetHasTransparency(value);
}

// Needs a frame, as the colour table is reached through it. The index found or appended is stored
// in one byte.
void TGIFGraphicControlExtension::SetKeyColor(TColor color) {
    bytes_[4] = static_cast<uint8_t>(Frame()->ActiveColorTable().FindOrAppend(color));
}

void TGIFGraphicControlExtension::SetKeyIndex(uint8_t value) {
    const int count = Frame() ? Frame()->ActiveColorTable().Count() : 0;
    // With 4 colours an index of 4 is reported and becomes 0. Without a frame, or with an empty
    // table, there is nothing to check against and the value is stored as given.
    if (value >= count && count > 0) {
        ReportProblem(ProblemSeverity, giftext::InvalidColorIndex);
        value = 0;
    }
    bytes_[4] = value;
}

void TGIFGraphicControlExtension::SaveToStream(TStream& stream) const {
    TGIFExtension::SaveToStream(stream);
    stream.Write(bytes_.data(), bytes_.size());
}

void TGIFGraphicControlExtension::LoadFromStream(TStream& stream) {
    TGIFExtension::LoadFromStream(stream);
    // Read into a local first, so that a short read cannot leave bytes_ half overwritten.
    std::array<uint8_t, 6> block;
    if (stream.Read(block.data(), block.size()) < block.size()) {
        // Tolerated: a cut block is reported and changes nothing.
        ReportProblem(ProblemSeverity, giftext::PrematureEnd);
        return;
    }
    bytes_ = block;
    // A block without the transparency bit leaves the frame's flag as it was.
    if ((bytes_[1] & 0x01) && Frame()) Frame()->SetHasTransparency(true);
}

// Plain text.

void TGIFTextExtension::SetGrid(uint16_t left, uint16_t top, uint16_t width, uint16_t height) {
    const uint16_t v[4] = {left, top, width, height};
    // Fills bytes 1 to 8, low byte first, as Get16 expects: a left of 300 is stored as 0x2C, 0x01
    // in bytes 1 and 2.
    for (int i = 0; i < 4; ++i) {
        bytes_[1 + 2 * i] = static_cast<uint8_t>(v[i]);
        bytes_[2 + 2 * i] = static_cast<uint8_t>(v[i] >> 8);
    }
}

void TGIFTextExtension::SaveToStream(TStream& stream) const {
    TGIFExtension::SaveToStream(stream);
    stream.Write(bytes_.data(), bytes_.size());
    WriteStringBlocks(stream, textLines_);
}

void TGIFTextExtension::LoadFromStream(TStream& stream) {
    TGIFExtension::LoadFromStream(stream);
    ReadCheck(stream, bytes_.data(), bytes_.size());
    ReadStringBlocks(stream, textLines_);
}

// Comment.

void TGIFCommentExtension::SaveToStream(TStream& stream) const {
    TGIFExtension::SaveToStream(stream);
    WriteStringBlocks(stream, commentLines_);
}

void TGIFCommentExtension::LoadFromStream(TStream& stream) {
    TGIFExtension::LoadFromStream(stream);
    ReadStringBlocks(stream, commentLines_);
}

// Application.

void TGIFApplicationExtension::SaveToStream(TStream& stream) const {
    TGIFExtension::SaveToStream(stream);
    // The excess was read from a block of at most 255 bytes.
    const uint8_t size = static_cast<uint8_t>(appIdentity_.size() + blockExcess_.size());
    // The size counts identity and excess together: 11 and 9 kept bytes give 20. The largest
    // excess read is 244, which gives 255 and still fits the byte.
    stream.Write(&size, 1);
    stream.Write(appIdentity_.data(), appIdentity_.size());
    stream.Write(blockExcess_.data(), blockExcess_.size());
    WritePayload(stream);
}

void TGIFApplicationExtension::LoadFromStream(TStream& stream) {
    TGIFExtension::LoadFromStream(stream);
    uint8_t size = 0;
    // A missing size byte counts as 0 and so fails the check that follows.
    if (!ReadOne(stream, size)) size = 0;
    if (size < 10) throw EGIFException(giftext::UnsupportedAppBlockSize);
    ReadCheck(stream, appIdentity_.data(), appIdentity_.size());
    blockExcess_.clear();
    if (size > 11 && KeepsBlockExcess()) {
        blockExcess_.resize(size - 11u);
        ReadCheck(stream, blockExcess_.data(), blockExcess_.size());
    } else {
        // A 10-byte block lends its last identity byte back to the payload.
        Skip(stream, static_cast<int64_t>(size) - 11);
    }
    // Whichever branch ran, the stream now stands at the size byte of the first payload sub-block,
    // where ReadPayload has to start.
    ReadPayload(stream);
}

// Defined rather than pure, because applicationClass creates objects of this very class through
// make_unique.
void TGIFApplicationExtension::WritePayload(TStream&) const {
    throw Exception(giftext::AbstractCall);
}
void TGIFApplicationExtension::ReadPayload(TStream&) {
    throw Exception(giftext::AbstractCall);
}

// Gives a newly made loop extension its identity. LoadFromStream replaces it with the one in the
// stream, so a block read as ANIMEXTS1.0 is saved under that name again.
TGIFAppExtNSLoop::TGIFAppExtNSLoop(TGIFSubImage* frame) : TGIFApplicationExtension(frame) {
    TAppIdentity identity;
    std::memcpy(identity.data(), "NETSCAPE2.0", identity.size());
    SetAppIdentity(identity);
}

void TGIFAppExtNSLoop::WritePayload(TStream& stream) const {
    const uint8_t loop[4] = {3, 1, static_cast<uint8_t>(repetitions_),
                             static_cast<uint8_t>(repetitions_ >> 8)};
    stream.Write(loop, sizeof(loop));
    // A zero hint can be left out, since a new object starts with 0 and ReadPayload changes the
    // hint only when its sub-block is present.
    if (bufferHint_ != 0) {
        const uint8_t hint[6] = {5,
                                 2,
                                 static_cast<uint8_t>(bufferHint_),
                                 static_cast<uint8_t>(bufferHint_ >> 8),
                                 static_cast<uint8_t>(bufferHint_ >> 16),
                                 static_cast<uint8_t>(bufferHint_ >> 24)};
        stream.Write(hint, sizeof(hint));
    }
    const uint8_t terminator = 0;
    stream.Write(&terminator, 1);
}

void TGIFAppExtNSLoop::ReadPayload(TStream& stream) {
    for (;;) {
        uint8_t size, id;
        if (!ReadOne(stream, size) || size == 0) return;
        if (!ReadOne(stream, id)) return;
        // The low three bits select the kind, so an id of 9 counts as 1. The size includes the id
        // byte: the loop count needs 3 and the hint 5, and whatever lies beyond is skipped to
        // reach the next sub-block.
        if ((id & 7) == 1) {
            if (size < 3) throw EGIFException(giftext::InvalidData);
            uint8_t v[2];
            ReadCheck(stream, v, sizeof(v));
            repetitions_ = GetLE16(v);
            Skip(stream, size - 3);
        } else if ((id & 7) == 2) {
            if (size < 5) throw EGIFException(giftext::InvalidData);
            uint8_t v[4];
            ReadCheck(stream, v, sizeof(v));
            bufferHint_ = GetLE32(v);
            Skip(stream, size - 5);
        } else {
            Skip(stream, size - 1);
        }
    }
}

void TGIFUnknownAppExtension::WritePayload(TStream& stream) const {
    // Blocks put in through RawBlocks() must hold 1 to 255 bytes, as the length is written as one
    // byte and a 0 would end the payload for a reader.
    for (const TGIFBlock& block : rawBlocks_) {
        const uint8_t n = static_cast<uint8_t>(block.Data.size());
        stream.Write(&n, 1);
        stream.Write(block.Data.data(), n);
    }
    const uint8_t terminator = 0;
    stream.Write(&terminator, 1);
}

void TGIFUnknownAppExtension::ReadPayload(TStream& stream) {
    rawBlocks_.clear();
    uint8_t n;
    while (ReadOne(stream, n) && n != 0) {
        TGIFBlock block;
        block.Data.resize(n);
        ReadCheck(stream, block.Data.data(), n);
        rawBlocks_.push_back(std::move(block));
    }
}

// A frame's extension list.

void TGIFExtensionList::ReadItems(TStream& stream) {
    uint8_t b;
    if (!ReadOne(stream, b)) return;
    while (b != ImageSeparator && b != TrailerByte) {
        if (b != ExtensionIntroducer) {
            // Tolerated: a stray byte ends the extensions; the frame reader decides.
            ReportProblem(ProblemSeverity, giftext::InvalidIntroducer);
            break;
        }
        const TGIFExtensionClass* kind = IdentifyExtension(stream);
        if (!kind) throw EGIFException(giftext::UnknownExtension);
        // Steps back over the introducer, which LoadFromStream reads and checks again together
        // with the label.
        stream.Seek(-1, TSeekOrigin::soCurrent);
        std::unique_ptr<TGIFExtension> extension = kind->Create(frame_);
        extension->LoadFromStream(stream);
        // Added only once loaded: if LoadFromStream throws, the object is destroyed without
        // joining the list, and a graphic control extension gives up the control slot it took on
        // creation.
        Add(std::move(extension));
        if (!ReadOne(stream, b)) return;
    }
    // Puts back the byte that ended the loop so the next reader sees it. The returns above skip
    // this because no byte was read there.
    stream.Seek(-1, TSeekOrigin::soCurrent);
}

}  // namespace clarovex
