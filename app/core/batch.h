// The batch run: one source converted with the settings file beside the
// executable, written next to the source as <name>_TR.PNG or <name>_TR.GIF.
#pragma once

#include <string>

#include "app/core/conversion.h"

namespace clarovex {

// The settings of one batch run, after defaults and clamps.
struct TBatchSettings {
    PixelRules Rules;  // GreyToWhite is always on in batch mode
    // "OUT_FILE_EXT" as read: "PNG" when the key is missing, empty when the
    // file is missing.
    std::string OutFileExt;
    // True when OutFileExt, trimmed and upper-cased, is "GIF".
    bool Gif() const;
};

// The executable's path with its extension replaced by ".INI" (appended
// when the file name has none).
std::string SettingsFileName(const std::string& executablePath);
// Path of the running executable (symbolic links resolved); empty when unknown.
std::string ExecutablePath();

// True for an existing file; a directory does not count.
bool FileExists(const std::string& path);

// Reads section "PARAMS" of the file; a missing file gives the built-in defaults.
TBatchSettings ReadBatchSettings(const std::string& iniPath);

// Source directory (up to and including the last '/') and base name, then
// "_TR.PNG" or "_TR.GIF".
std::string BatchOutputFileName(const std::string& source, bool gif);

// Converts one source and writes the result. Returns 0 on success; on
// failure returns non-zero with the reason in `error`, and leaves any
// existing output untouched.
int RunBatch(const std::string& source, const std::string& iniPath, std::string& error);

}  // namespace clarovex
