#include "app/core/source_formats.h"

namespace clarovex {

namespace {

// ".JPEG" converts in the window too, like ".JPG": the same decoder reads both.
constexpr TSourceFormat SourceFormats[] = {
    {".JPG", TSourceLoader::slJpeg, true, true},
    {".JPEG", TSourceLoader::slJpeg, true, true},
    {".BMP", TSourceLoader::slBmp, true, true},
    {".PNG", TSourceLoader::slPng, true, true},
};

}  // namespace

const TSourceFormat* FindSourceFormat(const std::string& upperExtension, TLoadMode mode) {
    for (const TSourceFormat& format : SourceFormats) {
        if (upperExtension != format.Extension) continue;
        const bool allowed = mode == TLoadMode::lmInteractive ? format.Window : format.Batch;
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

}  // namespace clarovex
