// GIF89a extension blocks carried by a frame, and the two registries that
// pick the class of a block while reading (by label, and for application
// extensions by their 11-byte identity).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gif/gif_image.h"

namespace clarovex {

class TGIFExtension;

// A class reference: what the registries store and what identification answers.
struct TGIFExtensionClass {
    const char* Name;
    uint8_t Label;
    // Virtual constructor: a new instance for the frame, not put into any list.
    std::unique_ptr<TGIFExtension> (*Create)(TGIFSubImage* frame);
    // Looks at the bytes after the label and answers a more specific class,
    // the class itself, or nullptr (see IdentifyExtension).
    const TGIFExtensionClass* (*ResolveKind)(TStream& stream);
};

inline constexpr uint8_t ExtensionIntroducer = 0x21;
inline constexpr uint8_t ImageSeparator = 0x2C;
inline constexpr uint8_t TrailerByte = 0x3B;

class TGIFExtension : public TGIFItem {
public:
    explicit TGIFExtension(TGIFSubImage* frame);
    // Detaches itself from the frame's extension list.
    ~TGIFExtension() override;

    TGIFSubImage* Frame() const { return frame_; }
    virtual uint8_t BlockLabel() const = 0;
    TGIFVersion RequiredVersion() const override { return ver89a; }
    // Writes the introducer and the label; subclasses then write their block.
    void SaveToStream(TStream& stream) const override;
    // Reads and checks the introducer and the label.
    void LoadFromStream(TStream& stream) override;

private:
    TGIFSubImage* frame_;
};

class TGIFGraphicControlExtension final : public TGIFExtension {
public:
    static constexpr uint8_t Label = 0xF9;
    static const TGIFExtensionClass& Class();

    // Becomes the frame's control block when it has none.
    explicit TGIFGraphicControlExtension(TGIFSubImage* frame);
    ~TGIFGraphicControlExtension() override;
    std::string ClassName() const override { return "TGIFGraphicControlExtension"; }
    uint8_t BlockLabel() const override { return Label; }

    bool UseTransparency() const { return (bytes_[1] & 0x01) != 0; }
    void SetUseTransparency(bool value);
    // Index of the colour in the frame's active table, appended when absent.
    void SetKeyColor(TColor color);
    uint8_t KeyIndex() const { return bytes_[4]; }
    // An index outside a non-empty active table reports "Invalid color index" and stores 0.
    void SetKeyIndex(uint8_t value);
    uint16_t FrameDelay() const { return static_cast<uint16_t>(bytes_[2] | (bytes_[3] << 8)); }
    void SetFrameDelay(uint16_t value) {
        bytes_[2] = static_cast<uint8_t>(value);
        bytes_[3] = static_cast<uint8_t>(value >> 8);
    }
    uint8_t DisposalMethod() const { return (bytes_[1] >> 2) & 0x07; }
    void SetDisposalMethod(uint8_t value) {
        bytes_[1] = static_cast<uint8_t>((bytes_[1] & 0xE3) | ((value * 4) & 0x1C));
    }
    bool WaitForInput() const { return (bytes_[1] & 0x02) != 0; }
    void SetWaitForInput(bool value) {
        bytes_[1] = static_cast<uint8_t>(value ? (bytes_[1] | 0x02) : (bytes_[1] & ~0x02));
    }
    // Block size, packed byte, delay (2), index, terminator.
    const std::array<uint8_t, 6>& Bytes() const { return bytes_; }

    void SaveToStream(TStream& stream) const override;
    void LoadFromStream(TStream& stream) override;

private:
    std::array<uint8_t, 6> bytes_{4, 0, 0, 0, 0, 0};
};

class TGIFTextExtension final : public TGIFExtension {
public:
    static constexpr uint8_t Label = 0x01;
    static const TGIFExtensionClass& Class();

    explicit TGIFTextExtension(TGIFSubImage* frame) : TGIFExtension(frame) {}
    std::string ClassName() const override { return "TGIFTextExtension"; }
    uint8_t BlockLabel() const override { return Label; }

    uint16_t GridLeft() const { return Get16(1); }
    uint16_t GridTop() const { return Get16(3); }
    uint16_t GridWidth() const { return Get16(5); }
    uint16_t GridHeight() const { return Get16(7); }
    void SetGrid(uint16_t left, uint16_t top, uint16_t width, uint16_t height);
    uint8_t CellWidth() const { return bytes_[9]; }
    uint8_t CellHeight() const { return bytes_[10]; }
    void SetCell(uint8_t width, uint8_t height) {
        bytes_[9] = width;
        bytes_[10] = height;
    }
    uint8_t ForegroundIndex() const { return bytes_[11]; }
    uint8_t BackgroundIndex() const { return bytes_[12]; }
    void SetColorIndices(uint8_t foreground, uint8_t background) {
        bytes_[11] = foreground;
        bytes_[12] = background;
    }
    // Block size 12 and the 12 bytes of the grid, cell and colours.
    const std::array<uint8_t, 13>& Bytes() const { return bytes_; }
    std::vector<std::string>& TextLines() { return textLines_; }
    const std::vector<std::string>& TextLines() const { return textLines_; }

    void SaveToStream(TStream& stream) const override;
    void LoadFromStream(TStream& stream) override;

private:
    uint16_t Get16(int at) const {
        return static_cast<uint16_t>(bytes_[at] | (bytes_[at + 1] << 8));
    }

    std::array<uint8_t, 13> bytes_{12};
    std::vector<std::string> textLines_;
};

class TGIFCommentExtension final : public TGIFExtension {
public:
    static constexpr uint8_t Label = 0xFE;
    static const TGIFExtensionClass& Class();

    explicit TGIFCommentExtension(TGIFSubImage* frame) : TGIFExtension(frame) {}
    std::string ClassName() const override { return "TGIFCommentExtension"; }
    uint8_t BlockLabel() const override { return Label; }
    std::vector<std::string>& CommentLines() { return commentLines_; }
    const std::vector<std::string>& CommentLines() const { return commentLines_; }

    void SaveToStream(TStream& stream) const override;
    void LoadFromStream(TStream& stream) override;

private:
    std::vector<std::string> commentLines_;
};

using TAppIdentity = std::array<uint8_t, 11>;

// An application extension: 8-byte identifier and 3-byte authentication
// code, then a payload of the subclass. Its own payload operations are
// abstract: a block that resolves to this class itself cannot be read.
class TGIFApplicationExtension : public TGIFExtension {
public:
    static constexpr uint8_t Label = 0xFF;
    static const TGIFExtensionClass& Class();

    explicit TGIFApplicationExtension(TGIFSubImage* frame) : TGIFExtension(frame) {}
    std::string ClassName() const override { return "TGIFApplicationExtension"; }
    uint8_t BlockLabel() const override { return Label; }
    const TAppIdentity& AppIdentity() const { return appIdentity_; }
    void SetAppIdentity(const TAppIdentity& identity) { appIdentity_ = identity; }

    // Bytes of the block beyond the 11 of the identity, written after it:
    // empty unless the class keeps them (KeepsBlockExcess).
    const std::vector<uint8_t>& BlockExcess() const { return blockExcess_; }

    void SaveToStream(TStream& stream) const override;
    void LoadFromStream(TStream& stream) override;
    // Raise the platform's abstract-call error.
    virtual void WritePayload(TStream& stream) const;
    virtual void ReadPayload(TStream& stream);

protected:
    // Whether a block above 11 bytes keeps its excess; otherwise it is skipped.
    virtual bool KeepsBlockExcess() const { return false; }

private:
    TAppIdentity appIdentity_{};
    std::vector<uint8_t> blockExcess_;
};

// "NETSCAPE2.0" / "ANIMEXTS1.0": loop count and buffer size hint.
class TGIFAppExtNSLoop final : public TGIFApplicationExtension {
public:
    static const TGIFExtensionClass& Class();

    explicit TGIFAppExtNSLoop(TGIFSubImage* frame);
    std::string ClassName() const override { return "TGIFAppExtNSLoop"; }
    uint16_t Repetitions() const { return repetitions_; }
    void SetRepetitions(uint16_t value) { repetitions_ = value; }
    uint32_t BufferHint() const { return bufferHint_; }
    void SetBufferHint(uint32_t value) { bufferHint_ = value; }

    void WritePayload(TStream& stream) const override;
    void ReadPayload(TStream& stream) override;

private:
    uint16_t repetitions_ = 0;
    uint32_t bufferHint_ = 0;
};

// One data sub-block: at most 255 bytes.
struct TGIFBlock {
    std::vector<uint8_t> Data;
};

// An application extension of unregistered identity, or of a block size
// other than 11, kept as it came: the block's bytes and raw sub-blocks.
class TGIFUnknownAppExtension final : public TGIFApplicationExtension {
public:
    static const TGIFExtensionClass& Class();

    explicit TGIFUnknownAppExtension(TGIFSubImage* frame) : TGIFApplicationExtension(frame) {}
    std::string ClassName() const override { return "TGIFUnknownAppExtension"; }
    std::vector<TGIFBlock>& RawBlocks() { return rawBlocks_; }
    const std::vector<TGIFBlock>& RawBlocks() const { return rawBlocks_; }

    void WritePayload(TStream& stream) const override;
    void ReadPayload(TStream& stream) override;

protected:
    // Written back whole, an oversized block still reads as unknown.
    bool KeepsBlockExcess() const override { return true; }

private:
    std::vector<TGIFBlock> rawBlocks_;
};

// The registries, searched from the last entry backwards.
const TGIFExtensionClass* FindExtensionClass(uint8_t label);
const TGIFExtensionClass* FindAppExtensionClass(const TAppIdentity& identity);
// With the stream just after an introducer: the class of the extension that
// follows, or nullptr. The stream position is left unchanged.
const TGIFExtensionClass* IdentifyExtension(TStream& stream);

// Text lines as data sub-blocks of at most 255 bytes, then a 0x00; empty
// lines write nothing. Reading makes each sub-block a line of its own.
void WriteStringBlocks(TStream& stream, const std::vector<std::string>& lines);
void ReadStringBlocks(TStream& stream, std::vector<std::string>& lines);

}  // namespace clarovex
