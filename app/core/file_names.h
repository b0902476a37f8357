// File names: extensions, the names of the files a conversion writes and of
// the settings file beside the executable.
#pragma once

#include <string>

#include "app/core/options.h"

namespace clarovex {

// Upper-cased extension from the last full stop of the file name on ("" when none).
std::string UpperExtension(const std::string& path);
// The path without the extension of its file name.
std::string WithoutExtension(const std::string& path);

// The file-name extension of a format, upper-cased, with the full stop.
const char* OutputExtension(TOutputFormat format);

// What the names of our outputs put between a source's base name and the
// extension, unless told otherwise.
inline constexpr const char* OutputSuffix = "_TR";

// The source's folder (up to and including the last '/') and base name, then
// the suffix and the format's extension: "a/seal.jpg" gives "a/seal_TR.PNG".
std::string OutputFileName(const std::string& source, TOutputFormat format,
                           const std::string& suffix = OutputSuffix);

// The batch name: OutputFileName with "_TR.PNG" or "_TR.GIF".
std::string BatchOutputFileName(const std::string& source, bool gif);

// The executable's path with its extension replaced by ".INI" (appended
// when the file name has none).
std::string SettingsFileName(const std::string& executablePath);

}  // namespace clarovex
