// TJPEGImage over libjpeg. libjpeg reports fatal errors through error_exit,
// which must not return; ours jumps back to the call that started the work
// (setjmp/longjmp is the one way out of the C library that its authors
// support) and that call raises EJPEGError with libjpeg's own text.
// Warnings that mean image data is missing or damaged (a cut file, corrupt
// entropy data) are errors too: libjpeg would fill the gap with grey.

#include "platform/jpeg.h"

#include <jpeglib.h>
// jpeglib.h before jerror.h, which needs its types.
#include <jerror.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "platform/exceptions.h"
#include "platform/limits.h"
#include "platform/platform_texts.h"
#include "platform/stream.h"

namespace clarovex {

namespace {

// Entropy-coded data cannot describe an image of any size: even a flat
// picture costs a few bits per 8x8 block. A header that claims far more
// pixels than its bytes can carry (a truncated or made-up file) is refused
// before anything of that size is allocated. A flat white page at the usual
// quality takes about one byte per 200 pixels; the bound leaves a wide margin.
constexpr size_t MaxPixelsPerByte = 4096;
constexpr size_t PixelAllowance = size_t{1} << 20;

// Progressive files may hold many scans, each a pass over the whole image;
// more than this is no real encoder's output.
constexpr int MaxScans = 500;

// Each scan of a progressive (or multi-scan) file is a pass over the blocks
// of its components, and a pass over blocks whose coefficients stay zero
// costs a few bytes however large the image: scans x blocks is bounded by
// the data instead. A blank page with the usual progression needs about 24
// block visits per byte of file (photographs fewer than 4); the bound leaves
// five times that, and a small allowance for tiny files.
constexpr uint64_t MaxBlockVisitsPerByte = 128;
constexpr uint64_t BlockVisitAllowance = uint64_t{1} << 22;

struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    // Set once the header is read: from then on a damaging warning is an
    // error. (Cleared with the rest by the decompressor's memset.)
    bool decoding;
};

[[noreturn]] void Fail(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    std::longjmp(err->jump, 1);
}

void ErrorExit(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    Fail(cinfo);
}

// The warnings that cost no image data, tolerated: bytes skipped between
// markers (some encoders pad), odd but ignored SOS fields of a sequential
// file, and header remarks (unknown JFIF revision, Adobe transform, ICC
// marker). While the header is read every warning is tolerated: a cut or
// damaged header ends in an error of its own.
bool Tolerated(const ErrorManager& err) {
    if (!err.decoding) return true;
    switch (err.pub.msg_code) {
        case JWRN_EXTRANEOUS_DATA:
        case JWRN_NOT_SEQUENTIAL:
        case JWRN_JFIF_MAJOR:
        case JWRN_ADOBE_XFORM:
        case JWRN_BOGUS_ICC:
            return true;
        default:
            return false;
    }
}

// Level -1 is a warning; other levels are trace messages.
void EmitMessage(j_common_ptr cinfo, int level) {
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    if (level >= 0) return;
    if (!Tolerated(*err)) ErrorExit(cinfo);
    err->pub.num_warnings++;
}

struct ProgressMonitor {
    jpeg_progress_mgr pub;
    // Block visits allowed and made while the scans are read in.
    uint64_t budget = 0;
    uint64_t visits = 0;
    bool readingScans = false;
};

// Called before each row of blocks of a scan is read in.
void LimitWork(j_common_ptr cinfo) {
    auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    auto* monitor = reinterpret_cast<ProgressMonitor*>(cinfo->progress);
    if (d->input_scan_number > MaxScans) {
        std::snprintf(err->message, sizeof err->message, platformtext::JpegTooManyScans, MaxScans);
        Fail(cinfo);
    }
    if (!monitor->readingScans) return;
    for (int i = 0; i < d->comps_in_scan; ++i)
        monitor->visits += uint64_t{d->cur_comp_info[i]->width_in_blocks} *
                           static_cast<unsigned>(d->cur_comp_info[i]->v_samp_factor);
    if (monitor->visits > monitor->budget) {
        std::snprintf(err->message, sizeof err->message, platformtext::JpegTooMuchWork,
                      d->image_width, d->image_height, d->input_scan_number);
        Fail(cinfo);
    }
}

// Owns a decompressor; destroying a never-created one is harmless.
class Decompressor {
public:
    Decompressor() {
        std::memset(&cinfo, 0, sizeof cinfo);
        std::memset(&err, 0, sizeof err);
        cinfo.err = jpeg_std_error(&err.pub);
        err.pub.error_exit = ErrorExit;
        err.pub.emit_message = EmitMessage;
        progress.pub.progress_monitor = LimitWork;
    }
    ~Decompressor() { jpeg_destroy_decompress(&cinfo); }
    Decompressor(const Decompressor&) = delete;
    Decompressor& operator=(const Decompressor&) = delete;

    jpeg_decompress_struct cinfo;
    ErrorManager err;
    ProgressMonitor progress{};
};

struct HeaderInfo {
    int Width = 0, Height = 0;
    bool Grayscale = false;
    TJfifDensity Jfif;
    std::vector<uint8_t> Exif;
};

constexpr uint8_t ExifSignature[] = {'E', 'x', 'i', 'f', 0, 0};

// The density of the JFIF marker and the first APP1 segment that is EXIF.
void ReadMetadata(const jpeg_decompress_struct& cinfo, HeaderInfo& info) {
    if (cinfo.saw_JFIF_marker) {
        info.Jfif = {true, cinfo.density_unit, cinfo.X_density, cinfo.Y_density};
    }
    for (jpeg_saved_marker_ptr m = cinfo.marker_list; m != nullptr; m = m->next) {
        if (m->marker != JPEG_APP0 + 1 || m->data_length < sizeof ExifSignature) continue;
        if (std::memcmp(m->data, ExifSignature, sizeof ExifSignature) != 0) continue;
        info.Exif.assign(m->data, m->data + m->data_length);
        return;
    }
}

void CheckSize(JDIMENSION width, JDIMENSION height, size_t dataSize) {
    if (!PixelCountFits(width, height)) {
        throw EJPEGError(Format(platformtext::JpegOverLimit, width, height,
                                static_cast<unsigned long long>(MaxPixelCount)));
    }
    const uint64_t pixels = uint64_t{width} * height;
    if (pixels > uint64_t{dataSize} * MaxPixelsPerByte + PixelAllowance) {
        throw EJPEGError(Format(platformtext::JpegDataTooShort, width, height, dataSize));
    }
}

// Converts one row of CMYK (or YCCK, which libjpeg turns into CMYK) to BGR.
// Adobe files store the inks inverted: 255 means no ink.
void CmykRowToBGR(const uint8_t* cmyk, int width, bool inverted, uint8_t* bgr) {
    for (int x = 0; x < width; ++x, cmyk += 4, bgr += 3) {
        unsigned c = cmyk[0], m = cmyk[1], y = cmyk[2], k = cmyk[3];
        if (!inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
        bgr[0] = static_cast<uint8_t>((y * k + 127) / 255);
        bgr[1] = static_cast<uint8_t>((m * k + 127) / 255);
        bgr[2] = static_cast<uint8_t>((c * k + 127) / 255);
    }
}

// Reads the header and, when `bitmap` is given, decodes the image into it.
// No object with a destructor may be created between setjmp and the end of
// the work, as the jump back would skip it.
HeaderInfo Decode(const std::vector<uint8_t>& data, TBitmap* bitmap) {
    Decompressor d;
    std::vector<uint8_t> cmykRow;
    HeaderInfo info;
    if (setjmp(d.err.jump)) throw EJPEGError(d.err.message);

    jpeg_create_decompress(&d.cinfo);
    d.cinfo.progress = &d.progress.pub;
    d.progress.budget = uint64_t{data.size()} * MaxBlockVisitsPerByte + BlockVisitAllowance;
    jpeg_mem_src(&d.cinfo, data.data(), static_cast<unsigned long>(data.size()));
    if (!bitmap) jpeg_save_markers(&d.cinfo, JPEG_APP0 + 1, 0xFFFF);
    jpeg_read_header(&d.cinfo, TRUE);
    d.err.decoding = true;
    CheckSize(d.cinfo.image_width, d.cinfo.image_height, data.size());
    info.Width = static_cast<int>(d.cinfo.image_width);
    info.Height = static_cast<int>(d.cinfo.image_height);
    info.Grayscale = d.cinfo.jpeg_color_space == JCS_GRAYSCALE;
    if (!bitmap) {
        ReadMetadata(d.cinfo, info);
        return info;
    }

    const bool cmyk = d.cinfo.jpeg_color_space == JCS_CMYK || d.cinfo.jpeg_color_space == JCS_YCCK;
    d.cinfo.out_color_space = info.Grayscale ? JCS_GRAYSCALE : cmyk ? JCS_CMYK : JCS_EXT_BGR;
    d.cinfo.dct_method = JDCT_ISLOW;
    d.cinfo.do_fancy_upsampling = TRUE;
    d.cinfo.scale_num = d.cinfo.scale_denom = 1;
    // A file of several scans is read in whole here.
    d.progress.readingScans = true;
    jpeg_start_decompress(&d.cinfo);
    d.progress.readingScans = false;

    const int width = static_cast<int>(d.cinfo.output_width);
    const int height = static_cast<int>(d.cinfo.output_height);
    bitmap->Allocate(width, height, info.Grayscale ? pf8bit : pf24bit);
    if (info.Grayscale) {
        std::vector<TRGBQuad> greys(256);
        for (int i = 0; i < 256; ++i) {
            const auto v = static_cast<uint8_t>(i);
            greys[i] = {v, v, v, 0};
        }
        bitmap->SetColorTable(std::move(greys));
    }
    if (cmyk) cmykRow.resize(4 * static_cast<size_t>(width));
    const bool inverted = d.cinfo.saw_Adobe_marker;

    while (d.cinfo.output_scanline < d.cinfo.output_height) {
        const int y = static_cast<int>(d.cinfo.output_scanline);
        uint8_t* row = bitmap->ScanLine(y);
        JSAMPROW target = cmyk ? cmykRow.data() : row;
        if (jpeg_read_scanlines(&d.cinfo, &target, 1) != 1) break;
        if (cmyk) CmykRowToBGR(cmykRow.data(), width, inverted, row);
    }
    jpeg_finish_decompress(&d.cinfo);
    return info;
}

}  // namespace

void TJPEGImage::LoadFromStream(TStream& stream) {
    const int64_t remaining = stream.Remaining();
    std::vector<uint8_t> data(remaining > 0 ? static_cast<size_t>(remaining) : 0);
    stream.ReadBuffer(data.data(), data.size());
    const HeaderInfo info = Decode(data, nullptr);

    data_ = std::move(data);
    width_ = info.Width;
    height_ = info.Height;
    grayscale_ = info.Grayscale;
    jfif_ = info.Jfif;
    exif_ = info.Exif;
    bitmap_.reset();
    Changed();
}

void TJPEGImage::SaveToStream(TStream& stream) {
    stream.WriteBuffer(data_.data(), data_.size());
}

void TJPEGImage::DIBNeeded() const {
    if (bitmap_ || data_.empty()) return;
    auto bitmap = std::make_unique<TBitmap>();
    Decode(data_, bitmap.get());
    bitmap_ = std::move(bitmap);
}

TBitmap& TJPEGImage::Bitmap() {
    DIBNeeded();
    if (!bitmap_) bitmap_ = std::make_unique<TBitmap>();
    return *bitmap_;
}

void TJPEGImage::Assign(const TPersistent* source) {
    if (source == this) return;
    if (auto* jpeg = dynamic_cast<const TJPEGImage*>(source)) {
        data_ = jpeg->data_;
        width_ = jpeg->width_;
        height_ = jpeg->height_;
        grayscale_ = jpeg->grayscale_;
        jfif_ = jpeg->jfif_;
        exif_ = jpeg->exif_;
        bitmap_.reset();
        if (jpeg->bitmap_) {
            bitmap_ = std::make_unique<TBitmap>();
            bitmap_->Assign(jpeg->bitmap_.get());
        }
        Changed();
        return;
    }
    if (source == nullptr) {
        data_.clear();
        width_ = height_ = 0;
        grayscale_ = false;
        jfif_ = {};
        exif_.clear();
        bitmap_.reset();
        Changed();
        return;
    }
    TPersistent::Assign(source);
}

void TJPEGImage::AssignTo(TPersistent& dest) const {
    if (auto* bitmap = dynamic_cast<TBitmap*>(&dest)) {
        DIBNeeded();
        if (bitmap_) {
            bitmap->Assign(bitmap_.get());
        } else {
            TBitmap empty;
            bitmap->Assign(&empty);
        }
        return;
    }
    TPersistent::AssignTo(dest);
}

void TJPEGImage::Draw(TCanvas& canvas, const TRect& rect) const {
    if (Empty()) return;
    DIBNeeded();
    if (bitmap_) bitmap_->Draw(canvas, rect);
}

}  // namespace clarovex
