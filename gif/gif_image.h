// The GIF object model: an image owns its header (logical screen and global
// colour table) and its frames; a frame owns its local colour table, one
// byte of colour index per pixel and its extension blocks. Lists own their
// items; freeing an item detaches it from the list that held it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gif/gif_colormap.h"
#include "gif/gif_texts.h"
#include "gif/gif_types.h"
#include "platform/bitmap.h"
#include "platform/byte_order.h"
#include "platform/graphics.h"
#include "platform/pixel_store.h"

namespace clarovex {

class TStream;
class TGIFImage;
class TGIFSubImage;
class TGIFExtension;
class TGIFGraphicControlExtension;
class TPicture;

// Base of every block of the file.
class TGIFItem : public TPersistent {
public:
    explicit TGIFItem(TGIFImage* image) : image_(image) {}
    TGIFItem(const TGIFItem&) = delete;
    TGIFItem& operator=(const TGIFItem&) = delete;

    TGIFImage* Image() const { return image_; }

    virtual TGIFVersion RequiredVersion() const { return ver87a; }
    // Forwards to the owner image with this item as sender.
    virtual void ReportProblem(int severity, const std::string& message);
    // Writes the item as it stands; the item is left unchanged.
    virtual void SaveToStream(TStream& stream) const = 0;
    virtual void LoadFromStream(TStream& stream) = 0;
    void SaveToFile(const std::string& fileName) const;
    void LoadFromFile(const std::string& fileName);

protected:
    void SetImage(TGIFImage* image) { image_ = image; }

private:
    TGIFImage* image_;
};

// A list that owns its items.
class TGIFList : public TPersistent {
public:
    explicit TGIFList(TGIFImage* image) : image_(image) {}
    ~TGIFList() override;
    TGIFList(const TGIFList&) = delete;
    TGIFList& operator=(const TGIFList&) = delete;

    TGIFImage* Image() const { return image_; }
    int Count() const { return static_cast<int>(items_.size()); }
    TGIFItem* Item(int index) const { return items_.at(index).get(); }
    int IndexOf(const TGIFItem* item) const;
    // Appends and returns the index.
    int Add(std::unique_ptr<TGIFItem> item);
    // Removes, then frees.
    void Delete(int index);
    // Removes without freeing.
    std::unique_ptr<TGIFItem> Detach(int index);
    // Forgets an item that is being destroyed (no-op when not listed).
    void Forget(const TGIFItem* item);
    // Deletes index 0 until empty.
    void ClearAll();
    void SaveItems(TStream& stream) const;
    virtual void ReadItems(TStream& stream) = 0;
    virtual void ReportProblem(int severity, const std::string& message);

private:
    TGIFImage* image_;
    std::vector<std::unique_ptr<TGIFItem>> items_;
};

class TGIFImageList final : public TGIFList {
public:
    using TGIFList::TGIFList;
    std::string ClassName() const override { return "TGIFImageList"; }
    TGIFSubImage* Frame(int index) const;
    int Add(std::unique_ptr<TGIFSubImage> frame);
    // Reads frames up to the trailer.
    void ReadItems(TStream& stream) override;
};

class TGIFExtensionList final : public TGIFList {
public:
    TGIFExtensionList(TGIFImage* image, TGIFSubImage* frame) : TGIFList(image), frame_(frame) {}
    std::string ClassName() const override { return "TGIFExtensionList"; }
    TGIFSubImage* Frame() const { return frame_; }
    TGIFExtension* Extension(int index) const;
    int Add(std::unique_ptr<TGIFExtension> extension);
    // Reads the extension blocks in front of a frame's image descriptor.
    void ReadItems(TStream& stream) override;

private:
    TGIFSubImage* frame_;
};

// Logical screen descriptor (the 7 bytes of the file) and global colour table.
class TGIFHeader final : public TGIFItem {
public:
    explicit TGIFHeader(TGIFImage* image);
    std::string ClassName() const override { return "TGIFHeader"; }

    // Empties the table and zeroes the 7 descriptor bytes.
    void Clear();
    void Assign(const TPersistent* source) override;
    TGIFVersion RequiredVersion() const override;
    void SaveToStream(TStream& stream) const override;
    void LoadFromStream(TStream& stream) override;

    TGIFGlobalColorMap& GlobalColorTable() { return globalColorTable_; }
    const TGIFGlobalColorMap& GlobalColorTable() const { return globalColorTable_; }

    uint16_t LogicalWidth() const { return Get16(0); }
    uint16_t LogicalHeight() const { return Get16(2); }
    void SetLogicalWidth(uint16_t value) { Set16(0, value); }
    void SetLogicalHeight(uint16_t value) { Set16(2, value); }
    uint8_t Packed() const { return descriptor_[4]; }
    void SetPacked(uint8_t value) { descriptor_[4] = value; }
    uint8_t BackgroundIndex() const { return descriptor_[5]; }
    void SetBackgroundIndex(uint8_t value) { descriptor_[5] = value; }
    uint8_t AspectRatio() const { return descriptor_[6]; }
    void SetAspectRatio(uint8_t value) { descriptor_[6] = value; }
    const std::array<uint8_t, 7>& Descriptor() const { return descriptor_; }
    std::array<uint8_t, 7>& Descriptor() { return descriptor_; }

    TColor BackgroundColor() { return globalColorTable_.ColorAt(BackgroundIndex()); }
    int IndexBits() const { return globalColorTable_.IndexBits(); }
    int ResolutionBits() const { return IndexBits() - 1; }
    // The packed byte as written: computed from the tables.
    uint8_t PackedAsWritten() const;
    // Stores PackedAsWritten() in the descriptor.
    void PreparePacked() { descriptor_[4] = PackedAsWritten(); }

private:
    uint16_t Get16(int at) const { return GetLE16(&descriptor_[at]); }
    void Set16(int at, uint16_t v) {
        descriptor_[at] = static_cast<uint8_t>(v);
        descriptor_[at + 1] = static_cast<uint8_t>(v >> 8);
    }

    std::array<uint8_t, 7> descriptor_{};
    TGIFGlobalColorMap globalColorTable_;
};

// One frame: image descriptor, local colour table, pixels, extensions.
class TGIFSubImage final : public TGIFItem {
public:
    explicit TGIFSubImage(TGIFImage* image);
    ~TGIFSubImage() override;
    std::string ClassName() const override { return "TGIFSubImage"; }

    // Frees the extensions, the table and the pixels and sets the size to 0.
    void Clear();

    uint16_t FrameLeft() const { return Get16(1); }
    uint16_t FrameTop() const { return Get16(3); }
    uint16_t FrameWidth() const { return Get16(5); }
    uint16_t FrameHeight() const { return Get16(7); }
    void SetFrameLeft(uint16_t v) { SetFrameBounds(v, FrameTop(), FrameWidth(), FrameHeight()); }
    void SetFrameTop(uint16_t v) { SetFrameBounds(FrameLeft(), v, FrameWidth(), FrameHeight()); }
    void SetFrameWidth(uint16_t v) { SetFrameBounds(FrameLeft(), FrameTop(), v, FrameHeight()); }
    void SetFrameHeight(uint16_t v) { SetFrameBounds(FrameLeft(), FrameTop(), FrameWidth(), v); }
    // Stores the bounds, reallocates the pixels when the size changed and
    // grows the logical screen to hold the frame.
    void SetFrameBounds(uint16_t left, uint16_t top, uint16_t width, uint16_t height);

    bool IsInterlaced() const { return (descriptor_[9] & 0x40) != 0; }
    void SetInterlaced(bool value) {
        descriptor_[9] = value ? (descriptor_[9] | 0x40) : (descriptor_[9] & ~0x40);
    }
    // The 10 bytes of the image descriptor, separator first.
    const std::array<uint8_t, 10>& Descriptor() const { return descriptor_; }
    std::array<uint8_t, 10>& Descriptor() { return descriptor_; }
    // The descriptor's packed byte as written: computed from the local table.
    uint8_t PackedAsWritten() const;
    // Stores PackedAsWritten() in the descriptor.
    void PrepareDescriptor() { descriptor_[9] = PackedAsWritten(); }

    // FrameWidth x FrameHeight bytes, rows top to bottom; nullptr when the size is 0.
    uint8_t* PixelData() { return pixels_.Empty() ? nullptr : pixels_.Data(); }
    const uint8_t* PixelData() const { return pixels_.Empty() ? nullptr : pixels_.Data(); }
    size_t DataSize() const { return pixels_.Size(); }
    // Row y of the pixels, unchecked; the pixels must exist.
    uint8_t* PixelRow(int y) { return pixels_.Row(y); }
    const uint8_t* PixelRow(int y) const { return pixels_.Row(y); }
    // Frees the old block and allocates width x height zeroed bytes.
    void AllocatePixelData();
    void FreePixelData();
    // Allocates when absent; raises "Image is empty" for a frame of size 0.
    void EnsurePixelData();
    // Raises "Invalid pixel coordinates" outside the frame.
    uint8_t* ScanlineAt(int row);
    uint8_t IndexAt(int x, int y);

    // The local table when it has entries, else the global one when that has
    // entries, else the (empty) local table.
    TGIFColorMap& ActiveColorTable();
    const TGIFColorMap& ActiveColorTable() const;
    TGIFLocalColorMap& LocalColorTable() { return localColorTable_; }
    const TGIFLocalColorMap& LocalColorTable() const { return localColorTable_; }
    TGIFExtensionList& ExtensionBlocks() { return *extensionBlocks_; }
    const TGIFExtensionList& ExtensionBlocks() const { return *extensionBlocks_; }

    bool HasTransparency() const { return hasTransparency_; }
    void SetHasTransparency(bool value) { hasTransparency_ = value; }
    TGIFGraphicControlExtension* ControlBlock() const { return controlBlock_; }
    void SetControlBlock(TGIFGraphicControlExtension* block) { controlBlock_ = block; }

    // True when there are no pixels or a dimension is 0.
    bool Empty() const;
    int IndexBits() const { return localColorTable_.IndexBits(); }
    int ResolutionBits() const { return IndexBits() - 1; }
    TGIFVersion RequiredVersion() const override;

    // The frame's platform bitmap: the copy of an indexed source or the
    // reduction result of an import, or the rendering of a read frame.
    TBitmap* FrameBitmap() const { return frameBitmap_.get(); }
    void SetFrameBitmap(std::unique_ptr<TBitmap> bitmap) { frameBitmap_ = std::move(bitmap); }
    void DropFrameBitmap() { frameBitmap_.reset(); }
    // The frame as a 24-bit bitmap of its size (table colours, black for
    // indices beyond the table).
    std::unique_ptr<TBitmap> RenderBitmap() const;

    // No source clears; another frame is copied; a picture gives its graphic;
    // a bitmap or any other graphic goes through the frame import (below),
    // and raises "Object type not supported for operation" while none is
    // installed; anything else raises the platform's EConvertError.
    void Assign(const TPersistent* source) override;
    void SaveToStream(TStream& stream) const override;
    void LoadFromStream(TStream& stream) override;
    // Codes the pixels as image data: minimum code size, sub-blocks, terminator.
    void EncodePixels(TStream& stream) const { EncodePixels(stream, IsInterlaced()); }
    // Reads the image data of this frame into its pixels.
    void DecodePixels(TStream& stream);

protected:
    // A bitmap receives the rendered frame.
    void AssignTo(TPersistent& dest) const override;

private:
    friend class TGIFImage;

    uint16_t Get16(int at) const { return GetLE16(&descriptor_[at]); }

    void CopyFrame(const TGIFSubImage& source);
    // The rows go in interlace order when interlaced is set.
    void EncodePixels(TStream& stream, bool interlaced) const;

    std::unique_ptr<TBitmap> frameBitmap_;
    TPixelStore pixels_;
    TGIFLocalColorMap localColorTable_;
    std::array<uint8_t, 10> descriptor_{0x2C};
    std::unique_ptr<TGIFExtensionList> extensionBlocks_;
    bool hasTransparency_ = false;
    TGIFGraphicControlExtension* controlBlock_ = nullptr;
};

// Fills a frame from a platform graphic that is no GIF data (a bitmap, say).
// The model knows no bitmaps: the palette library installs its import here
// (palette/frame_import.h), and TGIFSubImage::Assign, TGIFImage::Assign and
// TGIFImage::AddFrame call it for such a graphic.
using TFrameImport = void (*)(TGIFSubImage& frame, const TPersistent* source);
// Installs the frame import (nullptr removes it); returns the one replaced.
TFrameImport SetFrameImport(TFrameImport import);
TFrameImport FrameImport();

// The single byte that ends the file.
class TGIFTrailer final : public TGIFItem {
public:
    using TGIFItem::TGIFItem;
    std::string ClassName() const override { return "TGIFTrailer"; }
    void SaveToStream(TStream& stream) const override;
    void LoadFromStream(TStream& stream) override;
};

// Default drawing options: asynchronous, transparent, animate, loop, clear
// the background on restart, dither only on displays of 8 bits or less.
inline constexpr uint16_t DefaultPaintOptions = 0x068F;
inline constexpr TColor DefaultBackdropColor = clNone;

class TGIFImage final : public TGraphic {
public:
    TGIFImage();
    ~TGIFImage() override;
    std::string ClassName() const override { return "TGIFImage"; }
    std::unique_ptr<TGraphic> NewInstance() const override { return std::make_unique<TGIFImage>(); }

    TGIFImageList& Frames() { return *frames_; }
    const TGIFImageList& Frames() const { return *frames_; }
    TGIFHeader& ScreenHeader() { return *screenHeader_; }
    const TGIFHeader& ScreenHeader() const { return *screenHeader_; }
    TGIFGlobalColorMap& GlobalColorTable() { return screenHeader_->GlobalColorTable(); }

    // Frees every frame, empties the global table, sets the screen to 0 x 0.
    void ClearAll();
    // nullptr clears; another image is copied; any other source becomes one
    // frame through the frame's Assign (a bitmap through the frame import).
    void Assign(const TPersistent* source) override;
    // Fills a frame from a source that is no GIF image.
    using TFrameFill = std::function<void(TGIFSubImage& frame, const TPersistent* source)>;
    // Clears the image and makes fill(new frame, source) its only frame. When
    // fill raises EConvertError the platform's generic assignment is tried
    // instead; any other exception leaves the image cleared and passes on.
    void AssignFrame(const TPersistent* source, const TFrameFill& fill);
    // Appends a frame and returns its index.
    int AddFrame(std::unique_ptr<TGIFSubImage> frame);
    // A graphic (through the frame's Assign) or a frame (copied) becomes a new
    // frame; anything else raises "Object type not supported for operation".
    int AddFrame(const TPersistent* source);

    void SaveToStream(TStream& stream) override;
    void LoadFromStream(TStream& stream) override;

    // The largest version any frame needs; verNone without frames.
    TGIFVersion GifVersion() const;
    int IndexBits() const;
    int ResolutionBits() const;

    int Width() const override { return screenHeader_->LogicalWidth(); }
    int Height() const override { return screenHeader_->LogicalHeight(); }
    // Raise "Image width/height too small for contained frames" below a frame's extent.
    void SetWidth(int width) override;
    void SetHeight(int height) override;
    bool Empty() const override { return frames_->Count() == 0; }
    bool Equals(const TGraphic& other) const override { return this == &other; }
    // Raises the logical screen to hold every frame; never lowers it.
    void FitScreenToFrames();

    void Draw(TCanvas& canvas, const TRect& rect) const override;
    HPALETTE Palette() const override;
    void SetPalette(HPALETTE palette) override;

    virtual void ReportProblem(TPersistent* sender, int severity, const std::string& message);
    TGIFProblemEvent OnProblem;

    // Settings read by the bitmap import and the writer.
    TColorReduction ReductionMethod() const { return reductionMethod_; }
    void SetReductionMethod(TColorReduction value) { reductionMethod_ = value; }
    TDitherMode DitherMethod() const { return ditherMethod_; }
    void SetDitherMethod(TDitherMode value) { ditherMethod_ = value; }
    int QuantizerBits() const { return quantizerBits_; }
    void SetQuantizerBits(int value) { quantizerBits_ = value; }
    TGIFEncoderKind EncoderKind() const { return encoderKind_; }
    void SetEncoderKind(TGIFEncoderKind value) { encoderKind_ = value; }

    // Drawing settings, kept for callers: nothing here reads them. A copy of
    // the image takes them all but PlaybackSpeed.
    uint16_t PaintOptions() const { return paintOptions_; }
    void SetPaintOptions(uint16_t value) { paintOptions_ = value; }
    int PlaybackSpeed() const { return playbackSpeed_; }
    void SetPlaybackSpeed(int value) { playbackSpeed_ = value; }
    int PinnedFrame() const { return pinnedFrame_; }
    void SetPinnedFrame(int value) { pinnedFrame_ = value; }
    TColor BackdropColor() const { return backdropColor_; }
    void SetBackdropColor(TColor value) { backdropColor_ = value; }
    TThreadPriority PainterPriority() const { return painterPriority_; }
    void SetPainterPriority(TThreadPriority value) { painterPriority_ = value; }
    // The painting and looping events, for a caller that animates the image:
    // the start of painting, each frame painted, after each frame, each loop
    // and the end of painting. A copy of the image takes them.
    TGIFPaintEvent OnStartPaint;
    TGIFPaintEvent OnPaint;
    TGIFPaintEvent OnAfterPaint;
    TGIFPaintEvent OnLoop;
    TGIFPaintEvent OnEndPaint;

    // Cache handling used by frames and tables.
    void DropCachedPalette();
    void DropCompositeBitmap() { compositeBitmap_.reset(); }
    // The graphic's change and progress notifications, for the model's parts.
    void SignalChange() { Changed(); }
    void DoProgress(TPersistent* sender, TProgressStage stage, int percent,
                    const std::string& message) {
        Progress(sender, stage, percent, message);
    }

protected:
    // A bitmap receives the rendered image.
    void AssignTo(TPersistent& dest) const override;

private:
    void CopyImage(const TGIFImage& source);

    // Drawing fills the composite cache and guards against a nested Draw.
    mutable bool drawing_ = false;
    bool paletteBusy_ = false;
    std::unique_ptr<TGIFImageList> frames_;
    std::unique_ptr<TGIFHeader> screenHeader_;
    mutable HPALETTE cachedPalette_;
    uint16_t paintOptions_ = DefaultPaintOptions;
    TColorReduction reductionMethod_ = rdWebCube216;
    int quantizerBits_ = 8;
    TDitherMode ditherMethod_ = dtNearest;
    TGIFEncoderKind encoderKind_ = ekLZW;
    mutable std::unique_ptr<TBitmap> compositeBitmap_;
    int playbackSpeed_ = 100;
    int pinnedFrame_ = -1;
    TColor backdropColor_ = DefaultBackdropColor;
    TThreadPriority painterPriority_ = tpNormal;
};

// Rounds a x 100 / b to the nearest integer, halves away from zero.
int PercentOf(int64_t a, int64_t b);

}  // namespace clarovex
