// Reading the conversion options from the settings file and from values given
// on the command line, key by key, with where each value came from.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "app/core/options.h"
#include "platform/exceptions.h"

namespace clarovex {

// A value the program cannot use (raised for the keys that take words or
// units; the integer keys of the batch settings fall back to their defaults).
CLAROVEX_EXCEPTION(ESettingsError, Exception);

// The section of the settings file that holds the keys.
inline constexpr const char* SettingsSection = "PARAMS";

enum class TSettingOrigin { soDefault, soFile, soCommandLine };

struct TSettingsSources {
    // The settings file; empty or missing: the built-in defaults.
    std::string FileName;
    // Values by key in the file's notation; they win over the file's.
    std::vector<std::pair<std::string, std::string>> Overrides;
};

// One key as it ended up: the text in effect and where it came from.
struct TEffectiveSetting {
    std::string Key;
    std::string Value;
    TSettingOrigin Origin = TSettingOrigin::soDefault;
};

// Names of every key, in the order they are listed and printed.
std::vector<std::string> SettingKeyNames();

// True when the name (any case) is one of the keys.
bool IsSettingKey(const std::string& name);

// The key's default text, as a settings file without the key reads it;
// empty for a name that is no key.
std::string SettingDefault(const std::string& name);

// The options the sources give. A file that exists but cannot be read, and a
// value of a key that takes words or units that cannot be used, raise.
// `effective`, when given, receives every key with its value and origin.
TConversionOptions ReadSettings(const TSettingsSources& sources,
                                std::vector<TEffectiveSetting>* effective = nullptr);

// The settings file alone, as batch mode reads it.
TConversionOptions ReadBatchSettings(const std::string& iniPath);

// The per-user settings file: $XDG_CONFIG_HOME/clarovex/clarovex.ini, with
// ~/.config when XDG_CONFIG_HOME is unset or not absolute; empty when there
// is no home folder either.
std::string UserSettingsFileName();

// Path of the running executable (symbolic links resolved); empty when unknown.
std::string ExecutablePath();

}  // namespace clarovex
