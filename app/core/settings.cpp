// The settings keys: each row knows its name, its default and how its value is
// parsed, checked and applied to the options. The keys of the first version
// keep the settings file's lenient reading (a value that does not convert
// gives the default); everywhere else a value a key cannot use is reported.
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

// A value the key cannot use. `noun` names what the value is not when said
// of an option's value; without one the option says what the file would.
[[noreturn]] void Refuse(const char* key, const std::string& value, const char* expected,
                         const char* noun = nullptr) {
    const std::string message = Format(texts::BadSetting, key, value.c_str(), expected);
    if (noun == nullptr) throw ESettingValue(message, message);
    std::string option = "\"" + value + "\" is not " + noun;
    if (std::string(noun) != expected) option += std::string(": expected ") + expected;
    throw ESettingValue(message, option);
}

[[noreturn]] void Expected(const char* key, const std::string& value, const char* what) {
    Refuse(key, value, what);
}

// The first version's integer keys: decimal, $ or 0x hexadecimal.
int WholeNumber(const char* key, const std::string& value) {
    int number = 0;
    if (!TryStrToInt(TrimBlanks(value), number))
        Refuse(key, TrimBlanks(value), "a whole number", "a whole number");
    return number;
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

// "left,top,width,height" in whole pixels, the width and height above 0.
TRect PixelRect(const char* key, const std::string& value) {
    constexpr const char* expected = "a rectangle in pixels: left,top,width,height";
    int numbers[4] = {};
    size_t at = 0;
    for (int i = 0; i < 4; ++i) {
        const size_t comma = i < 3 ? value.find(',', at) : value.size();
        if (comma == std::string::npos) Expected(key, value, expected);
        const std::string part = TrimBlanks(value.substr(at, comma - at));
        if (part.empty() || part.find_first_not_of("0123456789") != std::string::npos ||
            part.size() > 7)
            Expected(key, value, expected);
        numbers[i] = std::stoi(part);
        at = comma + 1;
    }
    if (numbers[2] == 0 || numbers[3] == 0) Expected(key, value, expected);
    return Rect(numbers[0], numbers[1], numbers[0] + numbers[2], numbers[1] + numbers[3]);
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

struct TFormatName {
    const char* Name;
    TOutputFormat Format;
};
constexpr TFormatName FormatNames[] = {{"PNG", TOutputFormat::ofPng},
                                       {"GIF", TOutputFormat::ofGif},
                                       {"PNG8", TOutputFormat::ofPng8},
                                       {"PDF", TOutputFormat::ofPdf},
                                       {"SVG", TOutputFormat::ofSvg}};

std::optional<TOutputFormat> OutputFormatNamed(const std::string& value) {
    // Empty: the format follows OUT_FILE_EXT.
    if (value.empty()) return std::nullopt;
    for (const TFormatName& n : FormatNames)
        if (UpperAscii(value) == n.Name) return n.Format;
    Refuse("Format", value, "png, gif, png8 or pdf, or svg for the traced outlines",
           "an output format");
}

bool IsWord(const std::string& value, const char* word) {
    return UpperAscii(TrimBlanks(value)) == word;
}

// One of two words (any case): false for the first, true for the second.
bool EitherWord(const char* key, const std::string& value, const char* first, const char* second) {
    if (IsWord(value, UpperAscii(first).c_str())) return false;
    if (IsWord(value, UpperAscii(second).c_str())) return true;
    Expected(key, value, (std::string(first) + " or " + second).c_str());
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A colour: #RRGGBB (the web's order), or the packed value red + 256 x green
// + 65536 x blue in any of the integer forms. `plain`: 0 to $FFFFFF only
// (StampColor also takes the negative system colours).
bool TryColour(const std::string& value, bool plain, TColor& colour) {
    const std::string text = TrimBlanks(value);
    if (!text.empty() && text[0] == '#') {
        if (text.size() != 7) return false;
        int channels[3] = {};
        for (int c = 0; c < 3; ++c) {
            const int high = HexDigit(text[1 + 2 * c]), low = HexDigit(text[2 + 2 * c]);
            if (high < 0 || low < 0) return false;
            channels[c] = high * 16 + low;
        }
        colour = channels[0] + 256 * channels[1] + 65536 * channels[2];
        return true;
    }
    int number = 0;
    if (!TryStrToInt(text, number) || (plain && (number < 0 || number > 0xFFFFFF))) return false;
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

// A decimal number within [low, high].
double NumberIn(const char* key, const std::string& value, double low, double high,
                const char* what) {
    double number = 0;
    const std::optional<std::string> unit = NumberWithSuffix(value, number);
    if (!unit || !unit->empty() || number < low || number > high) Expected(key, value, what);
    return number;
}

std::string Flag(bool on) {
    return on ? "1" : "0";
}

struct TSettingKey;
using TApply = void (*)(TConversionOptions& options, const std::string& value);
using TInEffect = std::string (*)(const TConversionOptions& options);
using TFileFallback = void (*)(TConversionOptions& options, const TSettingKey& key,
                               const std::string& value);

// The described reading of the first version's keys: a value from the
// settings file that the key's parser refuses gives the key's default...
void UseDefault(TConversionOptions& options, const TSettingKey& key, const std::string& value);
// ...and OUT_FILE_EXT keeps any text (only GIF writes a GIF).
void KeepText(TConversionOptions& options, const TSettingKey&, const std::string& value) {
    options.OutFileExt = value;
}

// One row per key. A new key is one row: name, default text, parser.
struct TSettingKey {
    const char* Name;
    // The value in effect when neither the file nor the command line gives one.
    const char* Default;
    // Parses, checks and stores the value (blanks around it already dropped);
    // raises ESettingValue.
    TApply Apply;
    // The value in effect in the file's notation, where it can differ from
    // the text given (a clamp); nullptr: the text given is the value.
    TInEffect InEffect = nullptr;
    // What a settings file's value that Apply refuses gives; nullptr: the
    // file's value is refused as well.
    TFileFallback FileFallback = nullptr;
};

const PixelRules Defaults{};
constexpr double MaxVectorColors = 8;

const TSettingKey SettingKeys[] = {
    {"RGBLevel", "200",
     [](TConversionOptions& o, const std::string& v) {
         o.Clean.AutoLevel = IsWord(v, "AUTO");
         if (o.Clean.AutoLevel) {
             o.Rules.RGBLevel = Defaults.RGBLevel;
             return;
         }
         const int level = WholeNumber("RGBLevel", v);
         // 0 and levels above 255 mean the default.
         o.Rules.RGBLevel = level == 0 || level > 255 ? Defaults.RGBLevel : level;
     },
     [](const TConversionOptions& o) {
         return o.Clean.AutoLevel ? std::string("auto") : std::to_string(o.Rules.RGBLevel);
     },
     UseDefault},
    {"Stamp", "0",
     [](TConversionOptions& o, const std::string& v) {
         // Any integer form, as the first version read it: $1 and 01 are on.
         int number = 0;
         if (!TryStrToInt(v, number) || (number != 0 && number != 1))
             Expected("Stamp", v, "0 or 1");
         o.Rules.Stamp = number == 1;
     },
     [](const TConversionOptions& o) { return Flag(o.Rules.Stamp); }, UseDefault},
    {"StampColor", "12937777",
     [](TConversionOptions& o, const std::string& v) {
         if (!TryColour(v, false, o.Rules.StampColor))
             Refuse("StampColor", v, "a colour (#RRGGBB, $BBGGRR or a packed decimal value)",
                    "a colour");
     },
     [](const TConversionOptions& o) { return std::to_string(o.Rules.StampColor); }, UseDefault},
    {"HueLo", "120",
     [](TConversionOptions& o, const std::string& v) { o.Rules.HueLo = WholeNumber("HueLo", v); },
     [](const TConversionOptions& o) { return std::to_string(o.Rules.HueLo); }, UseDefault},
    {"HueHi", "240",
     [](TConversionOptions& o, const std::string& v) { o.Rules.HueHi = WholeNumber("HueHi", v); },
     [](const TConversionOptions& o) { return std::to_string(o.Rules.HueHi); }, UseDefault},
    {"Brightness", "80",
     [](TConversionOptions& o, const std::string& v) {
         o.Rules.Brightness = WholeNumber("Brightness", v);
     },
     [](const TConversionOptions& o) { return std::to_string(o.Rules.Brightness); }, UseDefault},
    {"OUT_FILE_EXT", "PNG",
     [](TConversionOptions& o, const std::string& v) {
         if (!IsWord(v, "PNG") && !IsWord(v, "GIF")) {
             const std::string message = Format(texts::BadSetting, "OUT_FILE_EXT", v.c_str(),
                                                "png or gif (Format takes all formats)");
             throw ESettingValue(message,
                                 "\"" + v + "\": OUT_FILE_EXT takes png or gif (Format takes all)");
         }
         o.OutFileExt = v;
     },
     [](const TConversionOptions& o) { return std::string(o.Gif() ? "GIF" : "PNG"); }, KeepText},
    {"Format", "",
     [](TConversionOptions& o, const std::string& v) { o.FormatSetting = OutputFormatNamed(v); }},
    {"Crop", "0", [](TConversionOptions& o, const std::string& v) { o.Crop = Switch("Crop", v); }},
    {"CropMargin", "0",
     [](TConversionOptions& o, const std::string& v) { o.CropMargin = Length("CropMargin", v); }},
    {"CropRect", "",
     [](TConversionOptions& o, const std::string& v) {
         if (v.empty()) {
             o.CropRect.reset();
         } else {
             o.CropRect = PixelRect("CropRect", v);
         }
     }},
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
     [](TConversionOptions& o, const std::string& v) {
         o.MaxBytes = ByteCount("MaxBytes", v);
         o.MaxBytesGiven = o.MaxBytes > 0 ? TrimBlanks(v) : std::string();
     }},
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
         o.Clean.LocalPaper = IsWord(v, "LOCAL");
         if (IsWord(v, "AUTO")) {
             o.Clean.Paper.reset();
         } else if (o.Clean.LocalPaper) {
             o.Clean.Paper = clWhite;
         } else if (IsWord(v, "WHITE") || TryColour(v, true, colour)) {
             o.Clean.Paper = colour;
         } else {
             Refuse("Paper", v, "white, auto or a colour (red + 256 x green + 65536 x blue)",
                    "a colour");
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
         } else if (TryColour(v, true, colour)) {
             o.Clean.Matte = colour;
         } else {
             Refuse("Matte", v, "none or a colour (red + 256 x green + 65536 x blue)", "a colour");
         }
     }},
    {"Vector", "0",
     [](TConversionOptions& o, const std::string& v) { o.Vector.Pdf = Switch("Vector", v); }},
    {"VectorColors", "1",
     [](TConversionOptions& o, const std::string& v) {
         constexpr const char* expected = "auto or a number of colours from 1 to 8";
         if (IsWord(v, "AUTO")) {
             o.Vector.Colors = 0;
             return;
         }
         const double n = NumberIn("VectorColors", v, 1, MaxVectorColors, expected);
         if (n != std::floor(n)) Expected("VectorColors", v, expected);
         o.Vector.Colors = static_cast<int>(n);
     }},
    {"TraceSmooth", "0",
     [](TConversionOptions& o, const std::string& v) {
         o.Vector.Smooth = NumberIn("TraceSmooth", v, 0, 1.3334,
                                    "a corner threshold from 0 (sharp corners) to 1.3334 (none)");
     }},
    {"TraceSpeckle", "auto",
     [](TConversionOptions& o, const std::string& v) {
         if (IsWord(v, "AUTO")) {
             o.Vector.Speckle.reset();
             return;
         }
         const double n = NumberIn("TraceSpeckle", v, 0, 1e9, "auto or a whole number of pixels");
         if (n != std::floor(n)) Expected("TraceSpeckle", v, "auto or a whole number of pixels");
         o.Vector.Speckle = static_cast<int>(n);
     }},
    {"TraceOptimize", "0.2",
     [](TConversionOptions& o, const std::string& v) {
         o.Vector.Optimize = NumberIn("TraceOptimize", v, 0, 10,
                                      "a tolerance in pixels from 0 (no curve joining) to 10");
     }},
    {"Greys", "white",
     [](TConversionOptions& o, const std::string& v) {
         o.Clean.KeepGreys = EitherWord("Greys", v, "white", "keep");
     }},
    {"Ramp", "linear",
     [](TConversionOptions& o, const std::string& v) {
         o.Clean.ContrastRamp = EitherWord("Ramp", v, "linear", "contrast");
     }},
    // A named set of the keys above; applied in ReadSettings under the keys
    // given, so that each of them still wins.
    {"Preset", "none",
     [](TConversionOptions&, const std::string& v) {
         if (!IsWord(v, "NONE") && !IsWord(v, "DOCUMENT"))
             Expected("Preset", v, "none or document");
     }},
    {"Empty", "write",
     [](TConversionOptions& o, const std::string& v) {
         o.Clean.EmptyFails = EitherWord("Empty", v, "write", "fail");
     }},
};

// Preset=document: what measures best on real scans and photographs (see
// the README): the paper divided out around every pixel, the level from the
// paper's statistics, soft edges (no light rim) whose coverage follows the
// contrast, and greys judged by the level should hard edges be asked for.
const std::pair<const char*, const char*> DocumentPreset[] = {{"Paper", "local"},
                                                              {"RGBLevel", "auto"},
                                                              {"Edges", "soft"},
                                                              {"Ramp", "contrast"},
                                                              {"Greys", "keep"}};

void UseDefault(TConversionOptions& options, const TSettingKey& key, const std::string&) {
    key.Apply(options, key.Default);
}

const TSettingKey* FindKey(const std::string& name) {
    const std::string upper = UpperAscii(TrimBlanks(name));
    for (const TSettingKey& key : SettingKeys) {
        if (UpperAscii(key.Name) == upper) return &key;
    }
    return nullptr;
}

// The preset named by the settings, under every key given in the file or on
// the command line.
void ApplyPreset(TConversionOptions& options, const std::vector<TEffectiveSetting>& settings) {
    auto setting = [&](const char* name) -> const TEffectiveSetting* {
        for (const TEffectiveSetting& s : settings)
            if (s.Key == name) return &s;
        return nullptr;
    };
    const TEffectiveSetting* preset = setting("Preset");
    if (preset == nullptr || !IsWord(preset->Value, "DOCUMENT")) return;
    for (const auto& [name, value] : DocumentPreset) {
        const TEffectiveSetting* s = setting(name);
        if (s != nullptr && s->Origin != TSettingOrigin::soDefault) continue;
        FindKey(name)->Apply(options, value);
    }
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

void ApplySetting(TConversionOptions& options, const std::string& key, const std::string& text) {
    const TSettingKey* row = FindKey(key);
    if (row == nullptr) throw ESettingsError("\"" + key + "\" is not a key of the settings file");
    row->Apply(options, TrimBlanks(text));
}

const TConversionOptions& DefaultOptions() {
    static const TConversionOptions defaults = [] {
        TConversionOptions options;
        options.Rules.GreyToWhite = true;
        for (const TSettingKey& key : SettingKeys) key.Apply(options, key.Default);
        return options;
    }();
    return defaults;
}

TConversionOptions ReadSettings(const TSettingsSources& sources,
                                std::vector<TEffectiveSetting>* effective,
                                std::vector<std::string>* unknown) {
    TConversionOptions options;
    options.Rules.GreyToWhite = true;
    // Without a settings file nothing is read from one: the rules' defaults,
    // no recolouring and no output format named.
    const bool haveFile = Exists(sources.FileName);
    std::vector<TEffectiveSetting> seen;
    std::unique_ptr<TIniFile> ini;
    if (haveFile) ini = std::make_unique<TIniFile>(sources.FileName);
    if (haveFile && unknown != nullptr) {
        for (const std::string& name : ini->KeyNames(SettingsSection))
            if (FindKey(name) == nullptr) unknown->push_back(name);
    }

    for (const TSettingKey& key : SettingKeys) {
        TEffectiveSetting setting{key.Name, haveFile ? key.Default : "", TSettingOrigin::soDefault,
                                  key.Default, ""};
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
                // The file's notation of the first keys has no #RRGGBB.
                if (setting.Origin == TSettingOrigin::soFile && key.FileFallback != nullptr &&
                    !setting.Value.empty() && setting.Value[0] == '#') {
                    Refuse(key.Name, setting.Value, "a number", "a number");
                }
                key.Apply(options, setting.Value);
            } catch (const ESettingValue& e) {
                if (setting.Origin == TSettingOrigin::soFile && key.FileFallback != nullptr) {
                    key.FileFallback(options, key, setting.Value);
                    setting.Origin = TSettingOrigin::soDefault;
                    setting.Note = "settings file value " + e.OptionMessage;
                } else {
                    const std::string where =
                        setting.Origin == TSettingOrigin::soFile
                            ? Format("Settings file \"%s\": ", sources.FileName.c_str())
                            : std::string();
                    throw ESettingsError(where + e.Message);
                }
            }
        }
        if (key.InEffect != nullptr)
            setting.InEffect = key.InEffect(options);
        else if (setting.Origin != TSettingOrigin::soDefault)
            setting.InEffect = setting.Value;
        if (setting.Note.empty() && setting.Origin != TSettingOrigin::soDefault &&
            key.InEffect != nullptr && UpperAscii(setting.InEffect) != UpperAscii(setting.Value)) {
            // A clamp, or another notation of the same number.
            int given = 0;
            if (TryStrToInt(setting.Value, given) && std::to_string(given) != setting.InEffect)
                setting.Note = "\"" + setting.Value + "\" means " + setting.InEffect;
        }
        if (effective != nullptr) {
            effective->push_back(std::move(setting));
        } else {
            seen.push_back(std::move(setting));
        }
    }

    ApplyPreset(options, effective != nullptr ? *effective : seen);
    return options;
}

void ApplySettings(TConversionOptions& options,
                   const std::vector<std::pair<std::string, std::string>>& values) {
    std::vector<TEffectiveSetting> given;
    for (const auto& [key, text] : values) {
        ApplySetting(options, key, text);
        given.push_back(
            {FindKey(key)->Name, TrimBlanks(text), TSettingOrigin::soCommandLine, "", ""});
    }
    ApplyPreset(options, given);
}

TConversionOptions ReadBatchSettings(const std::string& iniPath) {
    return ReadSettings(TSettingsSources{iniPath, {}});
}

std::string UserSettingsFileName(const std::string& xdgConfigHome, const std::string& home) {
    // Relative values of the variables are to be ignored.
    if (!xdgConfigHome.empty() && xdgConfigHome[0] == '/')
        return xdgConfigHome + "/clarovex/clarovex.ini";
    if (!home.empty() && home[0] == '/') return home + "/.config/clarovex/clarovex.ini";
    return {};
}

std::string UserSettingsFileName() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    return UserSettingsFileName(config != nullptr ? config : "", home != nullptr ? home : "");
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
