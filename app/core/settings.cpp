// The settings keys: each knows its default and how its value applies to the
// options. The integer keys keep the settings file's lenient reading (a value
// that does not convert gives the default); newer keys report a bad value.
#include "app/core/settings.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>

#include "app/core/core_texts.h"
#include "platform/colors.h"
#include "platform/inifile.h"
#include "platform/text.h"

namespace clarovex {

namespace {

int IntegerOr(const std::string& text, int fallback) {
    int value = 0;
    return TryStrToInt(text, value) ? value : fallback;
}

// The keys added after the first version read their values strictly: a value
// that does not parse is reported as "Key=value: expected ...".
[[noreturn]] void Expected(const char* key, const std::string& value, const char* what) {
    throw ESettingsError(Format(texts::BadSetting, key, value.c_str(), what));
}

// "1,3-4": page numbers from 1 and ranges, separated by commas; empty: every page.
std::vector<std::pair<int, int>> PageRanges(const std::string& value) {
    std::vector<std::pair<int, int>> ranges;
    const std::string text = TrimBlanks(value);
    if (text.empty()) return ranges;
    size_t at = 0;
    for (;;) {
        const size_t comma = text.find(',', at);
        const std::string item = TrimBlanks(text.substr(at, comma - at));
        const size_t dash = item.find('-');
        int first = 0, last = 0;
        const bool ok = dash == std::string::npos ? TryStrToInt(item, first) && (last = first, true)
                                                  : TryStrToInt(item.substr(0, dash), first) &&
                                                        TryStrToInt(item.substr(dash + 1), last);
        const bool digits =
            !item.empty() && item.find_first_not_of("0123456789- ") == std::string::npos;
        if (!ok || !digits || first < 1 || last < first)
            Expected("Pages", value, "page numbers from 1 and ranges, as 1,3-4");
        ranges.emplace_back(first, last);
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
    return ranges;
}

bool Switch(const char* key, const std::string& value) {
    if (value == "0") return false;
    if (value == "1") return true;
    Expected(key, value, "0 or 1");
}

// A non-negative decimal number followed by an optional suffix; returns the
// suffix upper-cased, or nothing when the text is no such number.
std::optional<std::string> NumberWithSuffix(const std::string& text, double& number) {
    size_t i = 0, digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
    }
    if (digits == 0) return std::nullopt;
    number = std::strtod(text.substr(0, i).c_str(), nullptr);
    if (!std::isfinite(number)) return std::nullopt;
    return UpperAscii(TrimBlanks(text.substr(i)));
}

// Pixels without a unit or with "px"; physical lengths in mm, cm or in.
TLength Length(const char* key, const std::string& value) {
    constexpr const char* expected = "a length in pixels or with a unit (px, mm, cm, in)";
    double number = 0;
    const std::optional<std::string> unit = NumberWithSuffix(value, number);
    if (!unit || number > 1e6) Expected(key, value, expected);
    if (unit->empty() || *unit == "PX") return {number, false};
    if (*unit == "MM") return {number / 25.4, true};
    if (*unit == "CM") return {number / 2.54, true};
    if (*unit == "IN") return {number, true};
    Expected(key, value, expected);
}

int Pixels(const char* key, const std::string& value) {
    double number = 0;
    const std::optional<std::string> unit = NumberWithSuffix(value, number);
    if (!unit || (!unit->empty() && *unit != "PX") || number != std::floor(number) || number > 1e6)
        Expected(key, value, "a whole number of pixels");
    return static_cast<int>(number);
}

double Resolution(const char* key, const std::string& value) {
    double number = 0;
    const std::optional<std::string> unit = NumberWithSuffix(value, number);
    if (!unit || !unit->empty() || number > 1e6)
        Expected(key, value, "a resolution in dots per inch (0: none)");
    return number;
}

// Bytes, or kibibytes and mebibytes with K/KB and M/MB.
uint64_t ByteCount(const char* key, const std::string& value) {
    double number = 0;
    const std::optional<std::string> unit = NumberWithSuffix(value, number);
    double scale = 0;
    if (unit) {
        if (unit->empty() || *unit == "B") scale = 1;
        if (*unit == "K" || *unit == "KB") scale = 1024;
        if (*unit == "M" || *unit == "MB") scale = 1024 * 1024;
    }
    if (scale == 0 || number * scale > 1e15)
        Expected(key, value, "a size in bytes (65536, 64K, 1M)");
    return static_cast<uint64_t>(std::llround(number * scale));
}

std::optional<TOutputFormat> OutputFormatNamed(const std::string& value) {
    struct TFormatName {
        const char* Name;
        TOutputFormat Format;
    };
    constexpr TFormatName names[] = {{"PNG", TOutputFormat::ofPng},
                                     {"GIF", TOutputFormat::ofGif},
                                     {"PNG8", TOutputFormat::ofPng8},
                                     {"PDF", TOutputFormat::ofPdf}};
    // Empty: the format follows OUT_FILE_EXT.
    if (value.empty()) return std::nullopt;
    for (const TFormatName& n : names)
        if (UpperAscii(value) == n.Name) return n.Format;
    Expected("Format", value, "png, gif, png8 or pdf");
}

bool IsWord(const std::string& value, const char* word) {
    return UpperAscii(TrimBlanks(value)) == word;
}

// A plain colour, red + 256 x green + 65536 x blue, in any of the integer forms.
bool TryColour(const std::string& value, TColor& colour) {
    int number = 0;
    if (!TryStrToInt(TrimBlanks(value), number) || number < 0 || number > 0xFFFFFF) return false;
    colour = number;
    return true;
}

// "auto", or a level from 0 to 255.
std::optional<int> AutoOrLevel(const char* key, const std::string& value) {
    if (IsWord(value, "AUTO")) return std::nullopt;
    int level = 0;
    if (!TryStrToInt(TrimBlanks(value), level) || level < 0 || level > 255)
        Expected(key, value, "auto or a level from 0 to 255");
    return level;
}

// Pixels ("12", "12px") or square millimetres ("0.2mm2", "0.2 mm²").
TSpeckSize SpeckSize(const char* key, const std::string& value) {
    const std::string text = TrimBlanks(value);
    double number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    const std::string unit = UpperAscii(TrimBlanks(std::string(end, text.data() + text.size())));
    TSpeckSize size{number, unit == "MM2" || unit == "MM\xC2\xB2"};
    const bool knownUnit = unit.empty() || unit == "PX" || size.SquareMillimetres;
    if (error != std::errc() || !knownUnit || !(number >= 0) || number > 1e9)
        Expected(key, value, "a size in pixels (12) or in square millimetres (0.2mm2)");
    return size;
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
         o.Clean.AutoLevel = IsWord(v, "AUTO");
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
    {"Format", "",
     [](TConversionOptions& o, const std::string& v) { o.FormatSetting = OutputFormatNamed(v); }},
    {"Crop", "0", [](TConversionOptions& o, const std::string& v) { o.Crop = Switch("Crop", v); }},
    {"CropMargin", "0",
     [](TConversionOptions& o, const std::string& v) { o.CropMargin = Length("CropMargin", v); }},
    {"KeepDPI", "0",
     [](TConversionOptions& o, const std::string& v) { o.KeepDpi = Switch("KeepDPI", v); }},
    {"DPI", "0", [](TConversionOptions& o, const std::string& v) { o.Dpi = Resolution("DPI", v); }},
    {"Width", "0",
     [](TConversionOptions& o, const std::string& v) { o.Width = Length("Width", v); }},
    {"Height", "0",
     [](TConversionOptions& o, const std::string& v) { o.Height = Length("Height", v); }},
    {"MaxWidth", "0",
     [](TConversionOptions& o, const std::string& v) { o.MaxWidth = Pixels("MaxWidth", v); }},
    {"MaxHeight", "0",
     [](TConversionOptions& o, const std::string& v) { o.MaxHeight = Pixels("MaxHeight", v); }},
    {"AutoOrient", "0",
     [](TConversionOptions& o, const std::string& v) { o.AutoOrient = Switch("AutoOrient", v); }},
    {"MaxBytes", "0",
     [](TConversionOptions& o, const std::string& v) { o.MaxBytes = ByteCount("MaxBytes", v); }},
    {"Pages", "", [](TConversionOptions& o, const std::string& v) { o.Pages = PageRanges(v); }},
    {"Edges", "hard",
     [](TConversionOptions& o, const std::string& v) {
         if (IsWord(v, "HARD")) {
             o.Clean.Edges = TEdges::edHard;
         } else if (IsWord(v, "SOFT")) {
             o.Clean.Edges = TEdges::edSoft;
         } else {
             Expected("Edges", v, "hard or soft");
         }
     }},
    {"SolidLevel", "auto",
     [](TConversionOptions& o, const std::string& v) {
         o.Clean.SolidLevel = AutoOrLevel("SolidLevel", v);
     }},
    {"Paper", "white",
     [](TConversionOptions& o, const std::string& v) {
         TColor colour = clWhite;
         if (IsWord(v, "AUTO")) {
             o.Clean.Paper.reset();
         } else if (IsWord(v, "WHITE") || TryColour(v, colour)) {
             o.Clean.Paper = colour;
         } else {
             Expected("Paper", v, "white, auto or a colour (red + 256 x green + 65536 x blue)");
         }
     }},
    {"Flatten", "0",
     [](TConversionOptions& o, const std::string& v) { o.Clean.Flatten = Switch("Flatten", v); }},
    {"Specks", "0",
     [](TConversionOptions& o, const std::string& v) { o.Clean.Specks = SpeckSize("Specks", v); }},
    {"Holes", "0",
     [](TConversionOptions& o, const std::string& v) { o.Clean.Holes = SpeckSize("Holes", v); }},
    {"Matte", "none",
     [](TConversionOptions& o, const std::string& v) {
         TColor colour = clWhite;
         if (IsWord(v, "NONE")) {
             o.Clean.Matte.reset();
         } else if (TryColour(v, colour)) {
             o.Clean.Matte = colour;
         } else {
             Expected("Matte", v, "none or a colour (red + 256 x green + 65536 x blue)");
         }
     }},
};

const TSettingKey* FindKey(const std::string& name) {
    const std::string upper = UpperAscii(TrimBlanks(name));
    for (const TSettingKey& key : SettingKeys) {
        if (UpperAscii(key.Name) == upper) return &key;
    }
    return nullptr;
}

// Only a missing file means the defaults: a folder or an unreadable file in
// the settings file's place is reported by the reader, not passed over.
bool Exists(const std::string& path) {
    return !path.empty() && (access(path.c_str(), F_OK) == 0 || errno != ENOENT);
}

}  // namespace

bool TConversionOptions::Gif() const {
    return UpperAscii(TrimBlanks(OutFileExt)) == "GIF";
}

TOutputFormat TConversionOptions::OutputFormat() const {
    if (FormatSetting) return *FormatSetting;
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
            setting.Value = TrimBlanks(value);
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

std::string UserSettingsFileName() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::string folder;
    if (config != nullptr && config[0] == '/') {
        folder = config;
    } else {
        const char* home = std::getenv("HOME");
        if (home == nullptr || home[0] != '/') return {};
        folder = std::string(home) + "/.config";
    }
    return folder + "/clarovex/clarovex.ini";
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
