#include "app/core/source_formats.h"

#include <cstring>
#include <fstream>

#include "app/core/core_texts.h"
#include "platform/exceptions.h"

namespace clarovex {

namespace {

// ".JPEG" converts in the window too, like ".JPG": the same decoder reads both.
constexpr TSourceFormat SourceFormats[] = {
    {".JPG", TSourceLoader::slJpeg, true, true},
    {".JPEG", TSourceLoader::slJpeg, true, true},
    {".BMP", TSourceLoader::slBmp, true, true},
    {".PNG", TSourceLoader::slPng, true, true},
};

// A loader, its name, and the bytes its files start with.
struct TSignature {
    TSourceLoader Loader;
    const char* Name;
    const char* Bytes;
    size_t Size;
};

constexpr TSignature Signatures[] = {
    {TSourceLoader::slJpeg, "JPEG", "\xFF\xD8\xFF", 3},
    {TSourceLoader::slPng, "PNG", "\x89PNG\r\n\x1A\n", 8},
    {TSourceLoader::slBmp, "BMP", "BM", 2},
};

const TSourceFormat& FirstFormatOf(TSourceLoader loader) {
    for (const TSourceFormat& format : SourceFormats)
        if (format.Loader == loader) return format;
    return SourceFormats[0];
}

}  // namespace

const TSourceFormat* FindSourceFormat(const std::string& upperExtension, TLoadMode mode) {
    for (const TSourceFormat& format : SourceFormats) {
        if (upperExtension != format.Extension) continue;
        const bool allowed = mode == TLoadMode::lmInteractive ? format.Window : format.Batch;
        return allowed ? &format : nullptr;
    }
    return nullptr;
}

const TSourceFormat* FormatOfSignature(const uint8_t* head, size_t size) {
    for (const TSignature& signature : Signatures) {
        if (size >= signature.Size && std::memcmp(head, signature.Bytes, signature.Size) == 0)
            return &FirstFormatOf(signature.Loader);
    }
    return nullptr;
}

const char* LoaderName(TSourceLoader loader) {
    for (const TSignature& signature : Signatures)
        if (signature.Loader == loader) return signature.Name;
    return "";
}

const TSourceFormat& RecogniseSource(const std::string& path, const TSourceFormat& named,
                                     std::string* mismatch) {
    uint8_t head[SignatureBytes] = {};
    std::ifstream file(path, std::ios::binary);
    file.read(reinterpret_cast<char*>(head), sizeof head);
    const auto got = static_cast<size_t>(file.gcount());
    const TSourceFormat* found = FormatOfSignature(head, got);
    // A file no loader recognises goes to the extension's loader, which names the fault.
    if (found == nullptr || found->Loader == named.Loader) return named;
    if (mismatch) {
        // The extension as the file's name writes it.
        const size_t length = std::strlen(named.Extension) - 1;
        const std::string written =
            path.size() >= length ? path.substr(path.size() - length) : named.Extension + 1;
        const char* name = LoaderName(found->Loader);
        *mismatch = Format(texts::ContentIsOtherFormat, written.c_str(), name, name);
    }
    return *found;
}

}  // namespace clarovex
