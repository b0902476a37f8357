/*
 * Two constant tables drive the choice of a loader: one ties file extensions to loaders and to the
 * modes that accept them, the other ties a file's leading bytes to loaders. Lookups by extension
 * and the lists of extensions walk the first table. RecogniseSource starts from the entry the
 * extension gave, reads the head of the file and lets the second table overrule that entry when
 * the content belongs to another loader. The loader value is the link between the tables, and the
 * pointers and references taken from them stay valid for the whole run.
 */
#include "app/core/source_formats.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iterator>

#include "app/core/core_texts.h"
#include "platform/exceptions.h"
#include "platform/heif.h"
#include "platform/pdf.h"
#include "platform/pnm.h"
#include "platform/stream.h"
#include "platform/tiff.h"
#include "platform/webp.h"

namespace clarovex {

namespace {

// ".JPEG" converts in the window too, like ".JPG": the same decoder reads both.
constexpr TSourceFormat SourceFormats[] = {
    {".JPG", TSourceLoader::slJpeg, true, true, "image/jpeg"},
    {".JPEG", TSourceLoader::slJpeg, true, true, "image/jpeg"},
    {".BMP", TSourceLoader::slBmp, true, true, "image/bmp"},
    {".PNG", TSourceLoader::slPng, true, true, "image/png"},
    {".PNM", TSourceLoader::slPnm, true, true, "image/x-portable-anymap"},
    {".PBM", TSourceLoader::slPnm, true, true, "image/x-portable-bitmap"},
    {".PGM", TSourceLoader::slPnm, true, true, "image/x-portable-graymap"},
    {".PPM", TSourceLoader::slPnm, true, true, "image/x-portable-pixmap"},
    {".PAM", TSourceLoader::slPnm, true, true, "image/x-portable-arbitrarymap"},
    {".TIF", TSourceLoader::slTiff, true, true, "image/tiff"},
    {".TIFF", TSourceLoader::slTiff, true, true, "image/tiff"},
    {".WEBP", TSourceLoader::slWebp, true, true, "image/webp"},
    {".HEIC", TSourceLoader::slHeif, true, true, "image/heic"},
    {".HEIF", TSourceLoader::slHeif, true, true, "image/heif"},
    {".AVIF", TSourceLoader::slHeif, true, true, "image/avif"},
    {".PDF", TSourceLoader::slPdf, true, true, "application/pdf"},
};

// N counts the literal's closing zero, so N - 1 bytes are compared: "BM" has N = 3 and needs a
// size of at least 2. The size test must come first, or memcmp could read past the bytes supplied.
template <size_t N>
bool StartsWith(const uint8_t* head, size_t size, const char (&bytes)[N]) {
    return size >= N - 1 && std::memcmp(head, bytes, N - 1) == 0;
}

// A loader, its name, and the test of the bytes its files start with.
struct TSignature {
    TSourceLoader Loader;
    const char* Name;
    // A plain function pointer, so an entry can hold a named function or a lambda, but the lambda
    // must capture nothing.
    bool (*Matches)(const uint8_t* head, size_t size);
};

// Tried from top to bottom, and the first match wins.
constexpr TSignature Signatures[] = {
    {TSourceLoader::slJpeg, "JPEG",
     [](const uint8_t* h, size_t n) { return StartsWith(h, n, "\xFF\xD8\xFF"); }},
    {TSourceLoader::slPng, "PNG",
     [](const uint8_t* h, size_t n) { return StartsWith(h, n, "\x89PNG\r\n\x1A\n"); }},
    {TSourceLoader::slBmp, "BMP",
     [](const uint8_t* h, size_t n) { return StartsWith(h, n, "BM"); }},
    {TSourceLoader::slPnm, "PNM", LooksLikePnm},
    {TSourceLoader::slTiff, "TIFF", LooksLikeTiff},
    {TSourceLoader::slWebp, "WebP", LooksLikeWebp},
    {TSourceLoader::slHeif, "HEIF", LooksLikeHeif},
    {TSourceLoader::slPdf, "PDF", LooksLikePdf},
};

// Extensions that share a loader are represented by their first row: slTiff gives ".TIF", and
// slHeif gives ".HEIC" even for AVIF content. Reordering the rows changes that answer.
const TSourceFormat& FirstFormatOf(TSourceLoader loader) {
    for (const TSourceFormat& format : SourceFormats)
        if (format.Loader == loader) return format;
    return SourceFormats[0];
}

}  // namespace

const TSourceFormat* SourceFormatsBegin() {
    return std::begin(SourceFormats);
}

const TSourceFormat* SourceFormatsEnd() {
    return std::end(SourceFormats);
}

// The table begins "*.jpg;*.jpeg;*.bmp" here. Letters are lowered by ASCII arithmetic, so the
// locale has no influence.
std::string SourceFilePatterns() {
    std::string patterns;
    for (const TSourceFormat& format : SourceFormats) {
        if (!patterns.empty()) patterns += ';';
        patterns += '*';
        for (const char* c = format.Extension; *c; ++c)
            patterns += static_cast<char>(*c >= 'A' && *c <= 'Z' ? *c - 'A' + 'a' : *c);
    }
    return patterns;
}

const TSourceFormat* FindSourceFormat(const std::string& upperExtension, TLoadMode mode) {
    for (const TSourceFormat& format : SourceFormats) {
        // The comparison is exact: the caller passes the dot and capitals, and ".jpg" would find
        // nothing.
        if (upperExtension != format.Extension) continue;
        const bool allowed = mode == TLoadMode::lmInteractive ? format.Window : format.Batch;
        // Each extension has one row, so the search can end here. A format the mode does not
        // accept gives the same null as an unknown extension.
        return allowed ? &format : nullptr;
    }
    return nullptr;
}

std::vector<std::string> SourceExtensions(TLoadMode mode) {
    std::vector<std::string> extensions;
    for (const TSourceFormat& format : SourceFormats) {
        if (mode == TLoadMode::lmInteractive ? format.Window : format.Batch) {
            extensions.emplace_back(format.Extension);
        }
    }
    return extensions;
}

const TSourceFormat* FormatOfSignature(const uint8_t* head, size_t size) {
    for (const TSignature& signature : Signatures) {
        if (signature.Matches(head, size)) return &FirstFormatOf(signature.Loader);
    }
    return nullptr;
}

const char* LoaderName(TSourceLoader loader) {
    for (const TSignature& signature : Signatures)
        if (signature.Loader == loader) return signature.Name;
    return "";
}

// The result may be `named` itself, so that object must outlive it. `mismatch` may be null, and it
// is written only when the content overrules the extension; otherwise it keeps its old text.
const TSourceFormat& RecogniseSource(const std::string& path, const TSourceFormat& named,
                                     std::string* mismatch) {
    uint8_t head[SignatureBytes] = {};
    // Through the regular-file check, so that a FIFO or a device never
    // blocks the read; what cannot be opened goes to the extension's loader,
    // which says why.
    size_t got = 0;
    std::string reason;
    const int fd = OpenRegularFile(path, reason);
    if (fd >= 0) {
        // One read may deliver less than was asked for, so it repeats until the buffer is full,
        // the file ends or an error occurs. Only `got` bytes count as content afterwards.
        while (got < sizeof head) {
            const ssize_t n = read(fd, head + got, sizeof head - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        close(fd);
    }
    const TSourceFormat* found = FormatOfSignature(head, got);
    // A file no loader recognises goes to the extension's loader, which names the fault.
    if (found == nullptr || found->Loader == named.Loader) return named;
    if (mismatch) {
        // The extension as the file's name writes it.
        const size_t length = std::strlen(named.Extension) - 1;
        // With ".JPG" the length is 3, so "photo.JpG" yields "JpG". A path shorter than that falls
        // back to the table's spelling without its dot.
        const std::string written =
            path.size() >= length ? path.substr(path.size() - length) : named.Extension + 1;
        const char* name = LoaderName(found->Loader);
        *mismatch = Format(texts::ContentIsOtherFormat, written.c_str(), name, name);
    }
    return *found;
}

}  // namespace clarovex
