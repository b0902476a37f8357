// The settings keys: each knows its default and how its value applies to the
// options. The integer keys keep the settings file's lenient reading (a value
// that does not convert gives the default); newer keys report a bad value.
#include "app/core/settings.h"

#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "platform/inifile.h"

namespace clarovex {

namespace {

std::string Trim(const std::string& text) {
    size_t first = 0, last = text.size();
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (first < last && blank(text[first])) ++first;
    while (last > first && blank(text[last - 1])) --last;
    return text.substr(first, last - first);
}

std::string Upper(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

int IntegerOr(const std::string& text, int fallback) {
    int value = 0;
    return TryStrToInt(text, value) ? value : fallback;
}

struct TSettingKey {
    const char* Name;
    // The value in effect when neither the file nor the command line gives one.
    const char* Default;
    void (*Apply)(TConversionOptions& options, const std::string& value);
};

const PixelRules Defaults{};

const TSettingKey SettingKeys[] = {
    {"RGBLevel", "200",
     [](TConversionOptions& o, const std::string& v) {
         o.Rules.RGBLevel = IntegerOr(v, Defaults.RGBLevel);
     }},
    {"Stamp", "0",
     [](TConversionOptions& o, const std::string& v) { o.Rules.Stamp = IntegerOr(v, 0) == 1; }},
    {"StampColor", "12937777",
     [](TConversionOptions& o, const std::string& v) {
         o.Rules.StampColor = IntegerOr(v, Defaults.StampColor);
     }},
    {"HueLo", "120",
     [](TConversionOptions& o, const std::string& v) {
         o.Rules.HueLo = IntegerOr(v, Defaults.HueLo);
     }},
    {"HueHi", "240",
     [](TConversionOptions& o, const std::string& v) {
         o.Rules.HueHi = IntegerOr(v, Defaults.HueHi);
     }},
    {"Brightness", "80",
     [](TConversionOptions& o, const std::string& v) {
         o.Rules.Brightness = IntegerOr(v, Defaults.Brightness);
     }},
    {"OUT_FILE_EXT", "PNG", [](TConversionOptions& o, const std::string& v) { o.OutFileExt = v; }},
};

const TSettingKey* FindKey(const std::string& name) {
    const std::string upper = Upper(Trim(name));
    for (const TSettingKey& key : SettingKeys) {
        if (Upper(key.Name) == upper) return &key;
    }
    return nullptr;
}

// Anything at the path counts: a folder or an unreadable file in the
// settings file's place is reported by the reader, not passed over.
bool Exists(const std::string& path) {
    struct stat info {};
    return !path.empty() && stat(path.c_str(), &info) == 0;
}

}  // namespace

bool TConversionOptions::Gif() const {
    return Upper(Trim(OutFileExt)) == "GIF";
}

TOutputFormat TConversionOptions::OutputFormat() const {
    return Gif() ? TOutputFormat::ofGif : TOutputFormat::ofPng;
}

std::vector<std::string> SettingKeyNames() {
    std::vector<std::string> names;
    for (const TSettingKey& key : SettingKeys) names.emplace_back(key.Name);
    return names;
}

bool IsSettingKey(const std::string& name) {
    return FindKey(name) != nullptr;
}

std::string SettingDefault(const std::string& name) {
    const TSettingKey* key = FindKey(name);
    return key != nullptr ? key->Default : "";
}

TConversionOptions ReadSettings(const TSettingsSources& sources,
                                std::vector<TEffectiveSetting>* effective) {
    TConversionOptions options;
    options.Rules.GreyToWhite = true;
    // Without a settings file nothing is read from one: the rules' defaults,
    // no recolouring and no output format named.
    const bool haveFile = Exists(sources.FileName);
    std::unique_ptr<TIniFile> ini;
    if (haveFile) ini = std::make_unique<TIniFile>(sources.FileName);

    for (const TSettingKey& key : SettingKeys) {
        TEffectiveSetting setting{key.Name, haveFile ? key.Default : "", TSettingOrigin::soDefault};
        if (haveFile && ini->ValueExists(SettingsSection, key.Name)) {
            setting.Value = ini->ReadString(SettingsSection, key.Name, "");
            setting.Origin = TSettingOrigin::soFile;
        }
        for (const auto& [name, value] : sources.Overrides) {
            if (FindKey(name) != &key) continue;
            setting.Value = Trim(value);
            setting.Origin = TSettingOrigin::soCommandLine;
        }
        if (haveFile || setting.Origin != TSettingOrigin::soDefault) {
            try {
                key.Apply(options, setting.Value);
            } catch (const ESettingsError& e) {
                const std::string where =
                    setting.Origin == TSettingOrigin::soFile
                        ? Format("Settings file \"%s\": ", sources.FileName.c_str())
                        : std::string();
                throw ESettingsError(where + e.Message);
            }
        }
        if (effective != nullptr) effective->push_back(std::move(setting));
    }

    if (options.Rules.RGBLevel > 255) options.Rules.RGBLevel = Defaults.RGBLevel;
    if (options.Rules.RGBLevel == 0) options.Rules.RGBLevel = Defaults.RGBLevel;
    return options;
}

TBatchSettings ReadBatchSettings(const std::string& iniPath) {
    return ReadSettings(TSettingsSources{iniPath, {}});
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

}  // namespace clarovex
