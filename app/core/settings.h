// The settings keys and how the conversion options are read from them: one
// table gives each key's name, default and parser, and ApplySetting is what
// the settings file, the command line and the window's panel all go through.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "app/core/options.h"
#include "platform/exceptions.h"

namespace clarovex {

// A settings file or a key the program cannot use.
CLAROVEX_EXCEPTION(ESettingsError, Exception);

// A value a key cannot use. Message says it as the settings file would have
// it ("Crop=yes: expected 0 or 1"); OptionMessage as said of an option's
// value ("\"abc\" is not a whole number").
class ESettingValue : public ESettingsError {
public:
    ESettingValue(const std::string& message, std::string optionMessage)
        : ESettingsError(message), OptionMessage(std::move(optionMessage)) {}
    std::string OptionMessage;
};

// The section of the settings file that holds the keys.
inline constexpr const char* SettingsSection = "PARAMS";

enum class TSettingOrigin { soDefault, soFile, soCommandLine };

struct TSettingsSources {
    // The settings file; empty or missing: the built-in defaults.
    std::string FileName;
    // Values by key in the file's notation; they win over the file's.
    std::vector<std::pair<std::string, std::string>> Overrides;
};

// One key as it ended up: the text it was given, the value in effect and
// where it came from.
struct TEffectiveSetting {
    std::string Key;
    // The text given; without a settings file, empty for a key nothing set.
    std::string Value;
    TSettingOrigin Origin = TSettingOrigin::soDefault;
    // The value the conversion uses, in the file's notation.
    std::string InEffect;
    // Why InEffect is not the text given ("settings file value \"abc\" is
    // not a whole number"); empty when it is.
    std::string Note;
};

// Names of every key, in the order they are listed and printed.
std::vector<std::string> SettingKeyNames();

// True when the name (any case) is one of the keys.
bool IsSettingKey(const std::string& name);

// The key's default text, as a settings file without the key reads it;
// empty for a name that is no key.
std::string SettingDefault(const std::string& name);

// Parses the key's value (name in any case, blanks around the value
// dropped), checks it and stores it in the options. Raises ESettingValue for
// a value the key cannot use and ESettingsError for a name that is no key.
void ApplySetting(TConversionOptions& options, const std::string& key, const std::string& text);

// ApplySetting for each key and text in turn, then Preset=document (when one
// of them names it) under the keys they do not give: the panel's reading of
// its values, as ReadSettings reads a file's.
void ApplySettings(TConversionOptions& options,
                   const std::vector<std::pair<std::string, std::string>>& values);

// Every key at its default: what a settings file without keys gives.
const TConversionOptions& DefaultOptions();

// The options the sources give. A file that exists but cannot be read, and
// a value that cannot be used, raise; only the keys of the first version
// read from the file keep the described leniency (a value that is not a
// number gives the key's default). `effective`, when given, receives every
// key with its value and origin; `unknown` the names in the file's section
// that are no keys.
TConversionOptions ReadSettings(const TSettingsSources& sources,
                                std::vector<TEffectiveSetting>* effective = nullptr,
                                std::vector<std::string>* unknown = nullptr);

// The settings file alone, as batch mode reads it.
TConversionOptions ReadBatchSettings(const std::string& iniPath);

// The per-user settings file: $XDG_CONFIG_HOME/clarovex/clarovex.ini, with
// ~/.config when XDG_CONFIG_HOME is unset or not absolute; empty when there
// is no home folder either.
std::string UserSettingsFileName();
// The same for the values of XDG_CONFIG_HOME and HOME given.
std::string UserSettingsFileName(const std::string& xdgConfigHome, const std::string& home);

// Path of the running executable (symbolic links resolved); empty when unknown.
std::string ExecutablePath();

}  // namespace clarovex
