/*
 * Derives extensions and output names by cutting the path string at the last full stop of its file
 * name. Everything rests on ExtensionStart, whose npos result means that there is no extension;
 * the disk is not consulted, and only '/' separates folders.
 */
#include "app/core/file_names.h"

#include "platform/text.h"

namespace clarovex {

namespace {

size_t NameStart(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? 0 : slash + 1;
}

// Position of the full stop that starts the file name's extension, or npos.
size_t ExtensionStart(const std::string& path) {
    const size_t dot = path.find_last_of('.');
    // A full stop before the name belongs to a folder: in "a.b/seal" it is at 1 and the name
    // starts at 4, so there is no extension. In "a/.cfg" the whole name counts as one.
    return dot == std::string::npos || dot < NameStart(path) ? std::string::npos : dot;
}

}  // namespace

std::string UpperExtension(const std::string& path) {
    const size_t dot = ExtensionStart(path);
    if (dot == std::string::npos) return {};
    return UpperAscii(path.substr(dot));
}

std::string WithoutExtension(const std::string& path) {
    // With npos, substr returns the whole path unchanged.
    return path.substr(0, ExtensionStart(path));
}

const char* OutputExtension(TOutputFormat format) {
    switch (format) {
        case TOutputFormat::ofGif:
            return ".GIF";
        case TOutputFormat::ofPdf:
            return ".PDF";
        case TOutputFormat::ofSvg:
            return ".SVG";
        case TOutputFormat::ofPng:
        case TOutputFormat::ofPng8:
            break;
    }
    return ".PNG";
}

std::string OutputFileName(const std::string& source, TOutputFormat format,
                           const std::string& suffix) {
    return WithoutExtension(source) + suffix + OutputExtension(format);
}

std::string BatchOutputFileName(const std::string& source, bool gif) {
    return OutputFileName(source, gif ? TOutputFormat::ofGif : TOutputFormat::ofPng);
}

std::string SettingsFileName(const std::string& executablePath) {
    return WithoutExtension(executablePath) + ".INI";
}

}  // namespace clarovex
