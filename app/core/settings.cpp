// The batch settings file, and the file names of sources, settings and outputs.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "app/core/batch.h"
#include "platform/inifile.h"

namespace clarovex {

namespace {

constexpr const char* Section = "PARAMS";

std::string TrimUpper(const std::string& text) {
    size_t first = 0, last = text.size();
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (first < last && blank(text[first])) ++first;
    while (last > first && blank(text[last - 1])) --last;
    std::string result = text.substr(first, last - first);
    for (char& c : result) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return result;
}

// Start of the file name within a path.
size_t NameStart(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? 0 : slash + 1;
}

// Path without the extension of its file name.
std::string WithoutExtension(const std::string& path) {
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || dot < NameStart(path)) return path;
    return path.substr(0, dot);
}

}  // namespace

std::string UpperExtension(const std::string& path) {
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || dot < NameStart(path)) return {};
    std::string ext = path.substr(dot);
    for (char& c : ext) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return ext;
}

bool FileExists(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool TBatchSettings::Gif() const {
    return TrimUpper(OutFileExt) == "GIF";
}

std::string SettingsFileName(const std::string& executablePath) {
    return WithoutExtension(executablePath) + ".INI";
}

std::string ExecutablePath() {
    std::vector<char> buffer(4096);
    for (;;) {
        const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) return {};
        if (static_cast<size_t>(n) < buffer.size()) return std::string(buffer.data(), n);
        buffer.resize(buffer.size() * 2);
    }
}

TBatchSettings ReadBatchSettings(const std::string& iniPath) {
    TBatchSettings settings;
    settings.Rules.GreyToWhite = true;
    // Only a missing file means the defaults; any other file there is read,
    // and one that cannot be read raises.
    if (access(iniPath.c_str(), F_OK) == 0 || errno != ENOENT) {
        const TIniFile ini(iniPath);
        PixelRules& rules = settings.Rules;
        rules.RGBLevel = ini.ReadInteger(Section, "RGBLevel", 200);
        rules.Stamp = ini.ReadInteger(Section, "Stamp", 0) == 1;
        rules.StampColor = ini.ReadInteger(Section, "StampColor", 12937777);
        rules.HueLo = ini.ReadInteger(Section, "HueLo", 120);
        rules.HueHi = ini.ReadInteger(Section, "HueHi", 240);
        rules.Brightness = ini.ReadInteger(Section, "Brightness", 80);
        settings.OutFileExt = ini.ReadString(Section, "OUT_FILE_EXT", "PNG");
    } else {
        settings.Rules.RGBLevel = 200;
        settings.Rules.Stamp = false;
        settings.OutFileExt.clear();
    }
    if (settings.Rules.RGBLevel > 255) settings.Rules.RGBLevel = 200;
    if (settings.Rules.RGBLevel == 0) settings.Rules.RGBLevel = 200;
    return settings;
}

std::string BatchOutputFileName(const std::string& source, bool gif) {
    return WithoutExtension(source) + (gif ? "_TR.GIF" : "_TR.PNG");
}

}  // namespace clarovex
