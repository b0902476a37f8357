#include "app/cli/image_probe.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/byte_order.h"
#include "platform/heif.h"
#include "platform/pdf.h"
#include "platform/pnm.h"
#include "platform/stream.h"
#include "platform/tiff.h"
#include "platform/webp.h"

namespace clarovex {

namespace {

// Bytes per pixel at the peak of one conversion: the working bitmap and the
// encoder's copy of it (3 + 3), the GIF's indices and counts, and zlib's
// buffers. Measured peaks were 5.1 to 6.7 bytes per pixel above the process's
// start; the estimate leaves room over that.
constexpr uint64_t PeakBytesPerPixel = 8;
constexpr uint64_t PeakFixedBytes = 1 << 20;
// Work per pixel by source kind: decoding a PNG (inflate and unfilter) makes
// its conversion about half as long again as a JPEG's or a BMP's.
constexpr uint64_t PngWorkPerPixel = 3;
constexpr uint64_t OtherWorkPerPixel = 2;

// The sources read by the formats module whose conversion peaks higher.
// Measured (maximum resident size over pixels, A4 at 300 and 600 dpi):
// TIFF, WebP and PNM 5.9 to 6.1 bytes per pixel as PNG's; a PDF 6.8 (Splash's
// page beside our copies of it); HEIF 11.7 (libheif's planes and its RGB
// conversion beside our copies). Their times were 0.8 to 1 of a PNG's, HEIF's
// 2.7 times it.
constexpr uint64_t PdfPeakBytesPerPixel = 10;
constexpr uint64_t HeifPeakBytesPerPixel = 16;
constexpr uint64_t HeifWorkPerPixel = 8;

uint64_t PeakPerPixel(TImageKind kind) {
    switch (kind) {
        case TImageKind::ikPdf:
            return PdfPeakBytesPerPixel;
        case TImageKind::ikHeif:
            return HeifPeakBytesPerPixel;
        default:
            return PeakBytesPerPixel;
    }
}

uint64_t WorkPerPixel(TImageKind kind) {
    switch (kind) {
        case TImageKind::ikJpeg:
        case TImageKind::ikBmp:
        case TImageKind::ikPnm:
            return OtherWorkPerPixel;
        case TImageKind::ikHeif:
            return HeifWorkPerPixel;
        default:
            return PngWorkPerPixel;
    }
}

// A JPEG's frame header may follow large metadata segments; past this the
// probe gives up.
constexpr long JpegSearchLimit = 1 << 20;

struct TFileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using TFile = std::unique_ptr<FILE, TFileCloser>;

bool ProbeJpeg(FILE* file, TImageSize& size) {
    // Markers after the SOI; each segment but the stand-alone ones says its length.
    long at = 2;
    uint8_t head[9];
    while (at < JpegSearchLimit) {
        if (std::fseek(file, at, SEEK_SET) != 0 || std::fread(head, 1, 4, file) != 4) return false;
        if (head[0] != 0xFF) return false;
        const uint8_t marker = head[1];
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        const bool frame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (std::fread(head + 4, 1, 5, file) != 5) return false;
            size.Height = GetBE16(head + 5);
            size.Width = GetBE16(head + 7);
            size.Kind = TImageKind::ikJpeg;
            return true;
        }
        if (marker == 0xD9 || marker == 0xDA) return false;  // image end or scan before a frame
        at += 2 + static_cast<long>(GetBE16(head + 2));
    }
    return false;
}

// A regular file only, opened without blocking: a FIFO would otherwise hold
// the main thread, and with it the signals it waits for, until a writer came.
TFile OpenSource(const std::string& path) {
    std::string reason;
    const int fd = OpenRegularFile(path, reason);
    if (fd < 0) return nullptr;
    TFile file(fdopen(fd, "rb"));
    if (!file) close(fd);
    return file;
}

// A PNM header is text of any length (comments); past this the probe gives up.
constexpr size_t PnmHeaderLimit = 1 << 16;

bool ProbePnmFile(FILE* file, TImageSize& size) {
    std::vector<uint8_t> head(PnmHeaderLimit);
    if (std::fseek(file, 0, SEEK_SET) != 0) return false;
    head.resize(std::fread(head.data(), 1, head.size(), file));
    const TSourceProbe probe = ProbePnm(head.data(), head.size());
    size = {probe.Width, probe.Height, TImageKind::ikPnm, 1};
    return true;
}

// The formats module's readers look at the file through its descriptor.
bool ProbeThroughModule(FILE* file, TImageKind kind, TImageSize& size) {
    const int fd = fileno(file);
    const TSourceProbe probe = kind == TImageKind::ikTiff   ? ProbeTiffFile(fd)
                               : kind == TImageKind::ikHeif ? ProbeHeifFile(fd)
                                                            : ProbePdfFile(fd);
    size = {probe.Width, probe.Height, kind, probe.Pages};
    return probe.Pages > 0 && probe.Width > 0 && probe.Height > 0;
}

// The formats read past their first bytes; what they raise (a damaged
// header, a module that is not installed) leaves the size unknown.
bool ProbeFurther(FILE* file, const uint8_t* head, size_t n, TImageSize& size) {
    try {
        if (LooksLikePnm(head, n)) return ProbePnmFile(file, size);
        if (LooksLikeTiff(head, n)) return ProbeThroughModule(file, TImageKind::ikTiff, size);
        if (LooksLikeHeif(head, n)) return ProbeThroughModule(file, TImageKind::ikHeif, size);
        if (LooksLikePdf(head, n)) return ProbeThroughModule(file, TImageKind::ikPdf, size);
    } catch (...) {
    }
    return false;
}

bool ProbeOpenFile(FILE* file, TImageSize& size) {
    uint8_t head[WebpProbeBytes] = {};
    const size_t n = std::fread(head, 1, sizeof head, file);
    constexpr uint8_t PngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (n >= 24 && std::memcmp(head, PngSignature, 8) == 0 &&
        std::memcmp(head + 12, "IHDR", 4) == 0) {
        size = {GetBE32(head + 16), GetBE32(head + 20), TImageKind::ikPng};
        return true;
    }
    if (n >= 26 && head[0] == 'B' && head[1] == 'M') {
        if (GetLE32(head + 14) == 12) {  // the OS/2 core header has 16-bit sides
            size = {GetLE16(head + 18), GetLE16(head + 20), TImageKind::ikBmp};
        } else {
            const auto height = static_cast<int32_t>(GetLE32(head + 22));
            size = {static_cast<int32_t>(GetLE32(head + 18)),
                    height < 0 ? -int64_t{height} : height, TImageKind::ikBmp};
        }
        return size.Width >= 0;
    }
    if (n >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF) {
        return ProbeJpeg(file, size);
    }
    if (LooksLikeWebp(head, n)) {
        TSourceProbe probe;
        if (!ProbeWebp(head, n, probe)) return false;
        size = {probe.Width, probe.Height, TImageKind::ikWebp, 1};
        return true;
    }
    return ProbeFurther(file, head, n, size);
}

}  // namespace

bool ProbeImageSize(const std::string& path, TImageSize& size) {
    const TFile file = OpenSource(path);
    return file && ProbeOpenFile(file.get(), size);
}

TSourceEstimate EstimateSource(const std::string& path) {
    const TFile file = OpenSource(path);
    struct stat info {};
    const uint64_t fileBytes =
        file && fstat(fileno(file.get()), &info) == 0 ? static_cast<uint64_t>(info.st_size) : 0;
    TImageSize size;
    if (!file || !ProbeOpenFile(file.get(), size)) return {fileBytes + PeakFixedBytes, fileBytes};
    const uint64_t pixels = static_cast<uint64_t>(size.Width) * static_cast<uint64_t>(size.Height);
    // The pages convert one after another: the largest one's peak, every one's time.
    const auto pages = static_cast<uint64_t>(std::max(size.Pages, 1));
    return {pixels * PeakPerPixel(size.Kind) + fileBytes + PeakFixedBytes,
            pixels * WorkPerPixel(size.Kind) * pages};
}

uint64_t AvailableMemory() {
    std::ifstream meminfo("/proc/meminfo");
    std::string line;
    while (std::getline(meminfo, line)) {
        unsigned long long kilobytes = 0;
        if (std::sscanf(line.c_str(), "MemAvailable: %llu kB", &kilobytes) == 1) {
            return kilobytes * 1024;
        }
    }
    return 0;
}

}  // namespace clarovex
