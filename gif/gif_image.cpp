/*
 * Holds a GIF in memory as an image with a header and a list of frames, and copies, edits, draws
 * and writes it. Frames are built with the image as owner, because their bounds grow its logical
 * screen and their lookups fall back to its global colour table. Pixels come from another frame or
 * from an installable import function. Index widths and packed bytes are worked out from the
 * tables when writing, so writing goes header, frames, trailer without changing the stored blocks.
 * Drawing renders the frames into a cached composite bitmap, which size changes and added frames
 * drop.
 */
#include "gif/gif_image.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "gif/gif_encoder.h"
#include "gif/gif_extensions.h"
#include "gif/gif_stream.h"
#include "platform/limits.h"
#include "platform/picture.h"
#include "platform/stream.h"

namespace clarovex {

namespace {
// Makes "GIF" files known to the picture container for the program's lifetime.
const TFileFormatRegistration gifRegistration(giftext::FileExtension, giftext::FormatDescription,
                                              [] { return std::make_unique<TGIFImage>(); });
}  // namespace

// Other values have no text; the header writer rejects verNone before it copies three characters
// from the result.
const char* VersionText(TGIFVersion version) {
    switch (version) {
        case ver87a:
            return giftext::Version87a;
        case ver89a:
            return giftext::Version89a;
        default:
            return "";
    }
}

// Works on the magnitude and puts the sign back at the end, so both signs round alike: 1 of 8
// gives (200 + 8) / 16 = 13, and -1 of 8 gives -13. The formula expects b to be positive; a zero b
// returns 0 instead of dividing.
int PercentOf(int64_t a, int64_t b) {
    if (b == 0) return 0;
    const int64_t num = a * 100;
    const int64_t q = (2 * (num < 0 ? -num : num) + b) / (2 * b);
    return static_cast<int>(num < 0 ? -q : q);
}

// Items.

void TGIFItem::ReportProblem(int severity, const std::string& message) {
    // An item without an owner image drops the report silently.
    if (image_) image_->ReportProblem(this, severity, message);
}

void TGIFItem::SaveToFile(const std::string& fileName) const {
    SaveFileSafely(fileName, [this](TStream& stream) { SaveToStream(stream); });
}

void TGIFItem::LoadFromFile(const std::string& fileName) {
    TFileStream stream(fileName, TFileMode::fmOpenRead);
    LoadFromStream(stream);
}

// Lists.

TGIFList::~TGIFList() {
    // Clears here while items_ is still whole, since destroying an item may call back into its
    // list.
    ClearAll();
}

// Compares addresses, not contents, in a linear search; -1 means not listed.
int TGIFList::IndexOf(const TGIFItem* item) const {
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i].get() == item) return static_cast<int>(i);
    return -1;
}

int TGIFList::Add(std::unique_ptr<TGIFItem> item) {
    items_.push_back(std::move(item));
    return Count() - 1;
}

void TGIFList::Delete(int index) {
    // Out of the list first: the item's destructor looks for itself in it.
    std::unique_ptr<TGIFItem> item = Detach(index);
    item.reset();
}

std::unique_ptr<TGIFItem> TGIFList::Detach(int index) {
    // at() raises for an index out of range, a negative one included, before the list is touched.
    std::unique_ptr<TGIFItem> item = std::move(items_.at(index));
    // The slot is null by now, so erasing it frees nothing; later items move down by one.
    items_.erase(items_.begin() + index);
    return item;
}

// Meant for an item whose destructor is already running. When the list itself is deleting the
// item, Delete has detached it first, so the search fails and this returns at once.
void TGIFList::Forget(const TGIFItem* item) {
    const int index = IndexOf(item);
    if (index < 0) return;
    (void)items_[index].release();
    // The slot gave up its pointer above, so erasing it cannot destroy the item a second time.
    items_.erase(items_.begin() + index);
}

void TGIFList::ClearAll() {
    while (!items_.empty()) Delete(0);
}

void TGIFList::SaveItems(TStream& stream) const {
    for (auto& item : items_) item->SaveToStream(stream);
}

void TGIFList::ReportProblem(int severity, const std::string& message) {
    if (image_) image_->ReportProblem(this, severity, message);
}

// The unchecked downcast holds because this class's Add takes frames alone. Adding another kind of
// item through a TGIFList reference would break it.
TGIFSubImage* TGIFImageList::Frame(int index) const {
    return static_cast<TGIFSubImage*>(Item(index));
}

int TGIFImageList::Add(std::unique_ptr<TGIFSubImage> frame) {
    return TGIFList::Add(std::move(frame));
}

TGIFExtension* TGIFExtensionList::Extension(int index) const {
    return static_cast<TGIFExtension*>(Item(index));
}

int TGIFExtensionList::Add(std::unique_ptr<TGIFExtension> extension) {
    return TGIFList::Add(std::move(extension));
}

// Header.

TGIFHeader::TGIFHeader(TGIFImage* image) : TGIFItem(image), globalColorTable_(this) {
    Clear();
}

void TGIFHeader::Clear() {
    globalColorTable_.ClearTable();
    descriptor_.fill(0);
}

void TGIFHeader::Assign(const TPersistent* source) {
    if (source == this) return;
    if (auto* header = dynamic_cast<const TGIFHeader*>(source)) {
        globalColorTable_.Assign(&header->globalColorTable_);
        descriptor_ = header->descriptor_;
        return;
    }
    // A bare colour table replaces the whole header: Clear zeroes the descriptor as well, so the
    // screen size, background index and aspect ratio go back to 0.
    if (auto* table = dynamic_cast<const TGIFColorMap*>(source)) {
        Clear();
        globalColorTable_.Assign(table);
        return;
    }
    TGIFItem::Assign(source);
}

TGIFVersion TGIFHeader::RequiredVersion() const {
    return globalColorTable_.SortedByUse() || AspectRatio() != 0 ? ver89a : ver87a;
}

// The resolution field takes the widest index of the whole image, the size field that of the
// global table if there is one. With an unsorted table of 3 bits in an image of 8 bits this gives
// 0x80 | 0x70 | 0x02 = 0xF2; sorted, 0xFA. Without a table both fields use the image's width:
// 0x77.
uint8_t TGIFHeader::PackedAsWritten() const {
    const bool hasTable = globalColorTable_.Count() > 0;
    const int imageBits = Image() ? Image()->IndexBits() : IndexBits();
    uint8_t packed = 0;
    if (hasTable) packed |= 0x80;
    packed |= static_cast<uint8_t>(((imageBits - 1) << 4) & 0x70);
    if (hasTable && globalColorTable_.SortedByUse()) packed |= 0x08;
    // The size field must describe the table that follows, when there is one.
    packed |= static_cast<uint8_t>(((hasTable ? IndexBits() : imageBits) - 1) & 0x07);
    return packed;
}

void TGIFHeader::SaveToStream(TStream& stream) const {
    // An owned header takes the version from the frames through the image. With no frames that is
    // verNone, so saving raises here before a byte is written.
    const TGIFVersion version = Image() ? Image()->GifVersion() : RequiredVersion();
    if (version == verNone) throw EGIFException(giftext::UnsupportedVersion);
    uint8_t signature[6];
    std::memcpy(signature, giftext::Signature, 3);
    std::memcpy(signature + 3, VersionText(version), 3);
    // Works on a copy, which keeps saving const and replaces a stored packed byte that may be out
    // of date.
    std::array<uint8_t, 7> descriptor = descriptor_;
    descriptor[4] = PackedAsWritten();
    stream.Write(signature, sizeof(signature));
    stream.Write(descriptor.data(), descriptor.size());
    // Decided by the same bit that was just written, so the flag and the bytes after it agree.
    if (descriptor[4] & 0x80) globalColorTable_.WriteTable(stream);
}

// Frames.

TGIFSubImage::TGIFSubImage(TGIFImage* image)
    : TGIFItem(image),
      localColorTable_(this),
      extensionBlocks_(std::make_unique<TGIFExtensionList>(image, this)) {}

TGIFSubImage::~TGIFSubImage() {
    // Takes a frame destroyed from outside the list out of it, so that no dangling pointer stays
    // behind. For a frame never listed, or one the list is deleting, this does nothing.
    if (Image()) Image()->Frames().Forget(this);
    // Freeing releases the contents only: going through Clear would resize the
    // frame and so the screen, which can raise for the frames still listed.
    extensionBlocks_->ClearAll();
    localColorTable_.ClearTable();
    FreePixelData();
    controlBlock_ = nullptr;
    DropFrameBitmap();
}

void TGIFSubImage::Clear() {
    extensionBlocks_->ClearAll();
    localColorTable_.ClearTable();
    FreePixelData();
    // Left and top keep their values. With the height at 0 first, the reallocation inside
    // SetFrameBounds returns early, so no pixel block is created on the way to 0 x 0.
    SetFrameHeight(0);
    SetFrameWidth(0);
    hasTransparency_ = false;
    // A plain pointer that this class never deletes; it is reset along with the extension blocks
    // so that it cannot refer to a freed one.
    controlBlock_ = nullptr;
    DropFrameBitmap();
}

// Stores the new bounds first, then the pixels, then the screen. The first frame of a 0 x 0 image
// sets the screen size quietly: 100 x 50 at the origin makes it 100 x 50. A second frame at left
// 60 with width 80 reports the width as too small, widens the screen to 140 and reports once more
// that the screen was exceeded.
void TGIFSubImage::SetFrameBounds(uint16_t left, uint16_t top, uint16_t width, uint16_t height) {
    const bool sizeChanged = width != FrameWidth() || height != FrameHeight();
    auto set16 = [this](int at, uint16_t v) {
        // Low byte first, as GIF stores its 16-bit fields: 300 becomes 0x2C, 0x01.
        descriptor_[at] = static_cast<uint8_t>(v);
        descriptor_[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    // Offsets start at 1 because byte 0 holds the separator.
    set16(1, left);
    set16(3, top);
    set16(5, width);
    set16(7, height);
    // Moving a frame keeps its pixels; a new width or height throws the old ones away and starts
    // from zeroed bytes.
    if (sizeChanged) {
        DropFrameBitmap();
        AllocatePixelData();
    }
    TGIFImage* image = Image();
    if (!image) return;
    bool reported = false;
    if (image->Width() < left + width) {
        // A dimension of 0 means that no size was set yet, so growing from it is not a problem
        // worth reporting.
        if (image->Width() > 0) {
            ReportProblem(ProblemSeverity, giftext::ImageWidthTooSmall);
            reported = true;
        }
        image->SetWidth(left + width);
    }
    if (image->Height() < top + height) {
        if (image->Height() > 0) {
            ReportProblem(ProblemSeverity, giftext::ImageHeightTooSmall);
            reported = true;
        }
        image->SetHeight(top + height);
    }
    if (reported) ReportProblem(ProblemSeverity, giftext::ImageExceedsScreen);
}

uint8_t TGIFSubImage::PackedAsWritten() const {
    uint8_t packed = descriptor_[9];
    if (localColorTable_.Count() > 0) {
        // A frame with its own table is always written with its rows in order.
        packed = 0x80;
        if (localColorTable_.SortedByUse()) packed |= 0x20;
        packed |= static_cast<uint8_t>(ResolutionBits() & 0x07);
    } else {
        // Without a local table the table flag, the sort flag and the size are cleared, while the
        // interlace bit survives: a stored 0xC7 is written as 0x40.
        packed &= static_cast<uint8_t>(~(0x80 | 0x20 | 0x07));
    }
    return packed;
}

// The old block goes first, so after a zero size or an exception the frame has no pixels rather
// than some of the wrong size.
void TGIFSubImage::AllocatePixelData() {
    FreePixelData();
    const size_t w = FrameWidth(), h = FrameHeight();
    if (w == 0 || h == 0) return;
    // Frame sizes come from files too; refuse what no reader may allocate.
    if (!PixelCountFits(static_cast<int64_t>(w), static_cast<int64_t>(h)))
        throw EGIFException(giftext::ImageTooLarge);
    // Within the pixel limit the size cannot overflow.
    (void)pixels_.Allocate(static_cast<int>(w), static_cast<int>(h), 8, TRowOrder::roTopDown, 1);
}

void TGIFSubImage::FreePixelData() {
    pixels_.Release();
}

// The second test is needed because AllocatePixelData returns without an error when a dimension is
// 0.
void TGIFSubImage::EnsurePixelData() {
    if (pixels_.Empty()) AllocatePixelData();
    if (pixels_.Empty()) throw EGIFException(giftext::ImageIsEmpty);
}

// The row is checked before anything is allocated, so a bad coordinate costs no memory. The
// returned pointer holds until the pixels are released or reallocated.
uint8_t* TGIFSubImage::ScanlineAt(int row) {
    if (row < 0 || row >= FrameHeight()) throw EGIFException(giftext::InvalidPixelCoordinates);
    EnsurePixelData();
    return pixels_.Row(row);
}

// Checks the column only; ScanlineAt checks the row. It may allocate the pixels, which is why it
// is not const.
uint8_t TGIFSubImage::IndexAt(int x, int y) {
    if (x < 0 || x >= FrameWidth()) throw EGIFException(giftext::InvalidPixelCoordinates);
    return ScanlineAt(y)[x];
}

TGIFColorMap& TGIFSubImage::ActiveColorTable() {
    if (localColorTable_.Count() > 0) return localColorTable_;
    if (Image() && Image()->GlobalColorTable().Count() > 0) return Image()->GlobalColorTable();
    return localColorTable_;
}

// Makes the same choice as the overload above, but goes through ScreenHeader because the image's
// own GlobalColorTable accessor is not const.
const TGIFColorMap& TGIFSubImage::ActiveColorTable() const {
    if (localColorTable_.Count() > 0) return localColorTable_;
    const TGIFImage* image = Image();
    if (image && image->ScreenHeader().GlobalColorTable().Count() > 0)
        return image->ScreenHeader().GlobalColorTable();
    return localColorTable_;
}

bool TGIFSubImage::Empty() const {
    return pixels_.Empty() || FrameWidth() == 0 || FrameHeight() == 0;
}

// A sorted local table or a single extension block is enough to need 89a. GifVersion collects
// these answers for the file's signature.
TGIFVersion TGIFSubImage::RequiredVersion() const {
    if (localColorTable_.SortedByUse()) return ver89a;
    return extensionBlocks_->Count() > 0 ? ver89a : ver87a;
}

std::unique_ptr<TBitmap> TGIFSubImage::RenderBitmap() const {
    auto bitmap = std::make_unique<TBitmap>();
    const int w = FrameWidth(), h = FrameHeight();
    if (w == 0 || h == 0) return bitmap;
    bitmap->Allocate(w, h, pf24bit);
    const TGIFColorMap& table = ActiveColorTable();
    // Entries are laid out in the bitmap's blue, green, red order so that a pixel is one
    // three-byte copy: index 5 takes bytes 15 to 17. The zero fill is what turns indices past the
    // table black.
    uint8_t bgr[3 * MaxColorCount] = {};
    for (int i = 0; i < table.Count(); ++i) {
        const TGIFColor c = table.Entry(i);
        bgr[3 * i] = c.Blue;
        bgr[3 * i + 1] = c.Green;
        bgr[3 * i + 2] = c.Red;
    }
    for (int y = 0; y < h; ++y) {
        uint8_t* out = bitmap->ScanLine(y);
        // A frame with a size but no pixels is drawn as if it held index 0 throughout, the same as
        // a freshly allocated block.
        const uint8_t* in = pixels_.Empty() ? nullptr : pixels_.Row(y);
        for (int x = 0; x < w; ++x, out += 3) {
            const uint8_t v = in ? in[x] : 0;
            std::memcpy(out, bgr + 3 * v, 3);
        }
    }
    return bitmap;
}

namespace {

// Set once by the palette library, usually before main; read by every import.
constinit std::atomic<TFrameImport> installedFrameImport{nullptr};

}  // namespace

// Returns the previous import so that a caller can put it back. The pointer is
// constant-initialized, so it can be installed from a static initializer in another source,
// whatever the initialization order.
TFrameImport SetFrameImport(TFrameImport import) {
    return installedFrameImport.exchange(import);
}

TFrameImport FrameImport() {
    return installedFrameImport.load();
}

void TGIFSubImage::Assign(const TPersistent* source) {
    if (source == this) return;
    if (!source) {
        Clear();
        return;
    }
    if (auto* frame = dynamic_cast<const TGIFSubImage*>(source)) {
        CopyFrame(*frame);
        return;
    }
    if (dynamic_cast<const TGraphic*>(source)) {
        // Loaded once, so the test and the call use the same pointer even if another thread
        // replaces the import in between.
        const TFrameImport import = FrameImport();
        if (!import) throw EGIFException(giftext::ObjectTypeNotSupported);
        import(*this, source);
        return;
    }
    if (auto* picture = dynamic_cast<const TPicture*>(source)) {
        // Recurses with the contained graphic; a null one clears the frame just as a null source
        // does.
        Assign(picture->Graphic());
        return;
    }
    TGIFItem::Assign(source);
}

void TGIFSubImage::CopyFrame(const TGIFSubImage& source) {
    Clear();
    // An empty source leaves this frame cleared; its extension blocks are not copied.
    if (source.Empty()) return;
    // Copies the bounds directly instead of through SetFrameBounds, so the screen does not grow
    // here and the pixels must be allocated explicitly. CopyImage fits the screen once all frames
    // are in.
    descriptor_ = source.descriptor_;
    AllocatePixelData();
    // Equal bounds give blocks of equal size and layout, so a single copy moves every row.
    if (!pixels_.Empty()) std::memcpy(pixels_.Data(), source.pixels_.Data(), pixels_.Size());
    // The flag alone is copied. The source's controlBlock_ goes with the source's own extensions
    // and must not be shared.
    hasTransparency_ = source.hasTransparency_;
    localColorTable_.Assign(&source.localColorTable_);
    // A deep copy of the extensions: written out and read back with this frame as owner.
    TMemoryStream blocks;
    source.extensionBlocks_->SaveItems(blocks);
    // Writing left the position at the end of the blocks, so reading has to start over from 0.
    blocks.SetPosition(0);
    extensionBlocks_->ReadItems(blocks);
    if (source.frameBitmap_) {
        frameBitmap_ = std::make_unique<TBitmap>();
        frameBitmap_->Assign(source.frameBitmap_.get());
    }
}

void TGIFSubImage::AssignTo(TPersistent& dest) const {
    if (auto* bitmap = dynamic_cast<TBitmap*>(&dest)) {
        auto rendered = RenderBitmap();
        bitmap->Assign(rendered.get());
        return;
    }
    TGIFItem::AssignTo(dest);
}

void TGIFSubImage::SaveToStream(TStream& stream) const {
    // Extension blocks come before the image descriptor they apply to, and are written even when
    // the frame has no pixels.
    extensionBlocks_->SaveItems(stream);
    if (Empty()) return;
    std::array<uint8_t, 10> descriptor = descriptor_;
    descriptor[9] = PackedAsWritten();
    stream.Write(descriptor.data(), descriptor.size());
    localColorTable_.WriteTable(stream);
    // Takes the interlace flag from the byte just written, not from the stored descriptor. The two
    // differ when a local table clears the bit, and a reader would then put the rows in the wrong
    // places.
    EncodePixels(stream, (descriptor[9] & 0x40) != 0);
}

// With a local table, its own width and entry count go to the encoder. Otherwise the width is the
// widest in the image, the one the header's resolution field is built from, and the limit follows
// from it: 8 bits give 256. A frame without an image gets 0 bits and a limit of 1.
void TGIFSubImage::EncodePixels(TStream& stream, bool interlaced) const {
    int bits, limit;
    if (localColorTable_.Count() > 0) {
        bits = localColorTable_.IndexBits();
        limit = localColorTable_.Count();
    } else {
        bits = Image() ? Image()->IndexBits() : 0;
        limit = 1 << bits;
    }
    std::unique_ptr<TGIFEncoder> encoder = CreateEncoder(Image() ? Image()->EncoderKind() : ekLZW);
    // The handler captures the bare image pointer, which is fine because the encoder lives no
    // longer than this call.
    if (TGIFImage* image = Image()) {
        encoder->OnProblem = [image](TPersistent* sender, int severity, const std::string& m) {
            image->ReportProblem(sender, severity, m);
        };
    }
    encoder->EncodeFrame(stream, bits, limit, PixelData(), interlaced, FrameHeight(), FrameWidth());
}

void TGIFTrailer::SaveToStream(TStream& stream) const {
    stream.WriteByte(TrailerByte);
}

// The image.

TGIFImage::TGIFImage()
    : frames_(std::make_unique<TGIFImageList>(this)),
      screenHeader_(std::make_unique<TGIFHeader>(this)) {
    // Runs in the constructor body because computing the packed byte asks the image for its index
    // width, which reads both the frame list and the header.
    ClearAll();
}

TGIFImage::~TGIFImage() {
    // The frames must be freed while frames_ still points at the list: each frame's destructor
    // calls Frames().Forget, and reset() nulls the pointer before it destroys the list.
    ClearAll();
    frames_.reset();
    screenHeader_.reset();
}

void TGIFImage::ClearAll() {
    DropCompositeBitmap();
    frames_->ClearAll();
    screenHeader_->GlobalColorTable().ClearTable();
    // Written straight to the header, since SetWidth and SetHeight would also signal a change.
    screenHeader_->SetLogicalWidth(0);
    screenHeader_->SetLogicalHeight(0);
    // Comes after the frames and the table are emptied because the byte is computed from them.
    screenHeader_->PreparePacked();
    cachedPalette_.reset();
}

// The frame should have been constructed with this image as its owner; neither this method nor the
// list sets that link.
int TGIFImage::AddFrame(std::unique_ptr<TGIFSubImage> frame) {
    const int index = frames_->Add(std::move(frame));
    DropCompositeBitmap();
    SignalChange();
    return index;
}

int TGIFImage::AddFrame(const TPersistent* source) {
    if (!dynamic_cast<const TGraphic*>(source) && !dynamic_cast<const TGIFSubImage*>(source))
        throw EGIFException(giftext::ObjectTypeNotSupported);
    auto frame = std::make_unique<TGIFSubImage>(this);
    // The frame is listed only after it has been filled, so an exception here frees it and leaves
    // the list as it was.
    frame->Assign(source);
    return AddFrame(std::move(frame));
}

void TGIFImage::Assign(const TPersistent* source) {
    if (source == this) return;
    if (!source) {
        ClearAll();
        return;
    }
    if (auto* other = dynamic_cast<const TGIFImage*>(source)) {
        CopyImage(*other);
        return;
    }
    AssignFrame(source, [](TGIFSubImage& frame, const TPersistent* s) { frame.Assign(s); });
}

void TGIFImage::AssignFrame(const TPersistent* source, const TFrameFill& fill) {
    ClearAll();
    // Owned by this image but not listed yet, so that the fill can read the image's settings and
    // grow its screen.
    auto frame = std::make_unique<TGIFSubImage>(this);
    try {
        fill(*frame, source);
    } catch (const EConvertError&) {
        frame.reset();
        // An exception raised here goes straight to the caller; the handler below covers the try
        // block only, not this one.
        TGraphic::Assign(source);
        return;
    } catch (...) {
        // The frame's bounds have already grown the screen; a failed import
        // leaves the image cleared, screen included.
        frame.reset();
        ClearAll();
        throw;
    }
    // Outside the try block, so an exception from a change notification is not taken for a failed
    // import.
    AddFrame(std::move(frame));
}

void TGIFImage::CopyImage(const TGIFImage& source) {
    ClearAll();
    // The source's handlers receive the reports of the copy.
    OnProgress = source.OnProgress;
    OnProblem = source.OnProblem;
    try {
        DoProgress(this, TProgressStage::psStarting, 0, giftext::ProgressCopying);
        // Brings the source's screen size and global table over before the frames arrive.
        screenHeader_->Assign(&source.ScreenHeader());
        // The settings of drawing and import; QuantizerBits, EncoderKind and
        // PlaybackSpeed keep the receiver's.
        painterPriority_ = source.painterPriority_;
        backdropColor_ = source.backdropColor_;
        paintOptions_ = source.paintOptions_;
        reductionMethod_ = source.reductionMethod_;
        ditherMethod_ = source.ditherMethod_;
        pinnedFrame_ = source.pinnedFrame_;
        OnStartPaint = source.OnStartPaint;
        OnPaint = source.OnPaint;
        OnAfterPaint = source.OnAfterPaint;
        OnLoop = source.OnLoop;
        OnEndPaint = source.OnEndPaint;
        const int count = source.Frames().Count();
        for (int i = 0; i < count; ++i) {
            auto frame = std::make_unique<TGIFSubImage>(this);
            frame->Assign(source.Frames().Frame(i));
            AddFrame(std::move(frame));
            // With three frames the steps report 33, 67 and 100.
            DoProgress(this, TProgressStage::psRunning, PercentOf(i + 1, count),
                       giftext::ProgressCopying);
        }
        // Needed because copied frames store their bounds without growing the screen.
        FitScreenToFrames();
    } catch (...) {
        // Ending at 0 percent tells a failed copy from a finished one, which ends at 100. Frames
        // added before the failure stay in the list.
        DoProgress(this, TProgressStage::psEnding, 0, giftext::ProgressCopying);
        OnProgress = nullptr;
        OnProblem = nullptr;
        throw;
    }
    DoProgress(this, TProgressStage::psEnding, 100, giftext::ProgressCopying);
    // The handlers are borrowed for the copy only. The image ends up with none, whatever it had
    // before, so a caller that wants them sets them after Assign.
    OnProgress = nullptr;
    OnProblem = nullptr;
}

// Relies on the enumerators being ordered verNone, ver87a, ver89a, and stops as soon as the
// highest is found.
TGIFVersion TGIFImage::GifVersion() const {
    TGIFVersion result = verNone;
    for (int i = 0; i < frames_->Count(); ++i) {
        const TGIFVersion v = frames_->Frame(i)->RequiredVersion();
        if (v > result) result = v;
        if (result == ver89a) break;
    }
    return result;
}

// The widest index over the global table and the local tables: a 4-bit global table and a 7-bit
// local one give 7. Header and pixel encoding both depend on this figure.
int TGIFImage::IndexBits() const {
    int bits = screenHeader_->IndexBits();
    for (int i = 0; i < frames_->Count(); ++i)
        bits = std::max(bits, frames_->Frame(i)->IndexBits());
    return bits;
}

int TGIFImage::ResolutionBits() const {
    int bits = screenHeader_->ResolutionBits();
    for (int i = 0; i < frames_->Count(); ++i)
        bits = std::max(bits, frames_->Frame(i)->ResolutionBits());
    return bits;
}

void TGIFImage::SetWidth(int width) {
    // Frames are checked before anything changes, so a refusal leaves the size alone. A listed
    // frame that grows the screen from SetFrameBounds has stored its new bounds already, and
    // passes because its right edge equals the new width.
    for (int i = 0; i < frames_->Count(); ++i) {
        const TGIFSubImage* f = frames_->Frame(i);
        if (f->FrameLeft() + f->FrameWidth() > width)
            throw EGIFException(giftext::ImageWidthTooSmall);
    }
    if (width == Width()) return;
    screenHeader_->SetLogicalWidth(static_cast<uint16_t>(width));
    DropCompositeBitmap();
    SignalChange();
}

void TGIFImage::SetHeight(int height) {
    for (int i = 0; i < frames_->Count(); ++i) {
        const TGIFSubImage* f = frames_->Frame(i);
        if (f->FrameTop() + f->FrameHeight() > height)
            throw EGIFException(giftext::ImageHeightTooSmall);
    }
    if (height == Height()) return;
    screenHeader_->SetLogicalHeight(static_cast<uint16_t>(height));
    DropCompositeBitmap();
    SignalChange();
}

void TGIFImage::FitScreenToFrames() {
    // Starting from the present size is what keeps the screen from shrinking.
    int width = Width(), height = Height();
    for (int i = 0; i < frames_->Count(); ++i) {
        const TGIFSubImage* f = frames_->Frame(i);
        width = std::max(width, f->FrameLeft() + f->FrameWidth());
        height = std::max(height, f->FrameTop() + f->FrameHeight());
    }
    // The fields hold 16 bits while offset plus size can reach 131070, hence the clamp. It goes
    // directly to the header because SetWidth would raise for a frame that extends past the
    // clamped size.
    screenHeader_->SetLogicalWidth(static_cast<uint16_t>(std::min(width, 0xFFFF)));
    screenHeader_->SetLogicalHeight(static_cast<uint16_t>(std::min(height, 0xFFFF)));
}

void TGIFImage::ReportProblem(TPersistent* sender, int severity, const std::string& message) {
    if (OnProblem) OnProblem(sender, severity, message);
}

void TGIFImage::DropCachedPalette() {
    // With no cached palette there is nothing to invalidate, so a run of table changes signals
    // once until a palette is cached again.
    if (!cachedPalette_) return;
    cachedPalette_.reset();
    if (compositeBitmap_ && compositeBitmap_->BitsPerPixel() <= 8) compositeBitmap_.reset();
    SignalChange();
}

HPALETTE TGIFImage::Palette() const {
    // Built on first use and kept. The global table is preferred, then the table the first frame
    // uses; with neither the handle stays empty and the next call tries again.
    if (!cachedPalette_) {
        if (screenHeader_->GlobalColorTable().Count() > 0)
            cachedPalette_ = screenHeader_->GlobalColorTable().MakePaletteHandle();
        else if (frames_->Count() > 0)
            cachedPalette_ = frames_->Frame(0)->ActiveColorTable().MakePaletteHandle();
    }
    return cachedPalette_;
}

void TGIFImage::SetPalette(HPALETTE palette) {
    // Drawing uses the tables themselves; a palette given from outside
    // replaces the cached one until the next table change.
    cachedPalette_ = std::move(palette);
}

void TGIFImage::AssignTo(TPersistent& dest) const {
    auto* bitmap = dynamic_cast<TBitmap*>(&dest);
    if (!bitmap) {
        TGraphic::AssignTo(dest);
        return;
    }
    // The screen with every frame drawn over it in order; transparent
    // pixels leave what is below. Starts white.
    TBitmap canvas;
    // A screen with a zero dimension leaves the canvas unallocated; the loop conditions below then
    // keep ScanLine from being called.
    if (Width() > 0 && Height() > 0) {
        canvas.Allocate(Width(), Height(), pf24bit);
        for (int y = 0; y < Height(); ++y)
            std::memset(canvas.ScanLine(y), 0xFF, 3 * size_t(Width()));
    }
    for (int i = 0; i < frames_->Count(); ++i) {
        TGIFSubImage* f = frames_->Frame(i);
        if (f->Empty()) continue;
        const TGIFColorMap& table = f->ActiveColorTable();
        // Both the flag and the control block are required, since the key index is read from the
        // block.
        const bool transparent = f->HasTransparency() && f->ControlBlock();
        // -1 matches no pixel, as an index byte runs from 0 to 255, so an opaque frame needs no
        // separate loop.
        const int keyIndex = transparent ? f->ControlBlock()->KeyIndex() : -1;
        // Clipped to the screen, because a frame may extend past a size that was clamped to 16
        // bits.
        for (int y = 0; y < f->FrameHeight() && f->FrameTop() + y < Height(); ++y) {
            const uint8_t* in = f->PixelRow(y);
            uint8_t* out = canvas.ScanLine(f->FrameTop() + y);
            for (int x = 0; x < f->FrameWidth() && f->FrameLeft() + x < Width(); ++x) {
                if (in[x] == keyIndex) continue;
                // An index past the table gets a default colour instead of a read beyond its
                // entries.
                TGIFColor c = in[x] < table.Count() ? table.Entry(in[x]) : TGIFColor{};
                // Three bytes per pixel from the screen's left edge: column 2 of a frame at left
                // 10 starts at byte 36.
                uint8_t* p = out + 3 * (f->FrameLeft() + x);
                p[0] = c.Blue;
                p[1] = c.Green;
                p[2] = c.Red;
            }
        }
    }
    bitmap->Assign(&canvas);
}

void TGIFImage::Draw(TCanvas& canvas, const TRect& rect) const {
    // A Draw that is reached again from within this one returns without painting. The flag is a
    // plain bool against re-entry, not a lock between threads.
    if (drawing_ || Empty()) return;
    drawing_ = true;
    try {
        // Rendered once and reused by later draws until something drops it.
        if (!compositeBitmap_) {
            compositeBitmap_ = std::make_unique<TBitmap>();
            AssignTo(*compositeBitmap_);
        }
        TBitmap* composite = compositeBitmap_.get();
        canvas.StretchBGR(rect, composite->Width(), composite->Height(),
                          [composite](int y) -> const uint8_t* { return composite->ScanLine(y); });
    } catch (...) {
        // Without this reset, one failed draw would make later ones return without painting.
        drawing_ = false;
        throw;
    }
    drawing_ = false;
}

void TGIFImage::SaveToStream(TStream& stream) {
    DoProgress(this, TProgressStage::psStarting, 0, giftext::ProgressSaving);
    try {
        // The header goes first, and its version check stops an image without frames before any
        // output.
        screenHeader_->SaveToStream(stream);
        const int count = frames_->Count();
        for (int i = 0; i < count; ++i) {
            frames_->Frame(i)->SaveToStream(stream);
            DoProgress(frames_.get(), TProgressStage::psRunning, PercentOf(i + 1, count),
                       giftext::ProgressSaving);
        }
        TGIFTrailer trailer(this);
        trailer.SaveToStream(stream);
    } catch (...) {
        // Reports the end at 0 percent so that listeners can close their display; bytes already
        // written stay in the stream.
        DoProgress(this, TProgressStage::psEnding, 0, giftext::ProgressSaving);
        throw;
    }
    DoProgress(this, TProgressStage::psEnding, 100, giftext::ProgressSaving);
}

}  // namespace clarovex
