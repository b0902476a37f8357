// What the window remembers between runs, per user: the sliders, the print
// colour, the GIF box, the settings panel's values, the last folder, window
// positions and how pictures are shown. It lives in window.ini beside the
// per-user settings file that batch mode and the command line read
// (UserSettingsFileName()), which the window writes only on request ("Save
// as batch preset").
#pragma once

#include <QSettings>
#include <QString>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/core/options.h"

namespace clarovex {

// The file; empty when there is no home folder to keep it in.
QString WindowSettingsFileName();
// The settings over that file; nullptr when there is none.
std::unique_ptr<QSettings> OpenWindowSettings();

// Keys of the file.
namespace memory {
inline constexpr char HueLo[] = "Sliders/HueLo";
inline constexpr char HueHi[] = "Sliders/HueHi";
inline constexpr char RGBLevel[] = "Sliders/RGBLevel";
inline constexpr char Brightness[] = "Sliders/Brightness";
inline constexpr char PrintColor[] = "PrintColor";    // absent: none
inline constexpr char DialogColor[] = "ColorDialog";  // where the colour dialog opens
inline constexpr char Gif[] = "Gif";
inline constexpr char OptionsGroup[] = "Options";  // settings keys and their values
inline constexpr char LastFolder[] = "LastFolder";
inline constexpr char MainWindowPos[] = "Windows/Main";
inline constexpr char OptionsWindowPos[] = "Windows/Options";
inline constexpr char PreviewMode[] = "Previews/Mode";    // fitted or natural; absent: by size
inline constexpr char Backdrop[] = "Inspector/Backdrop";  // window, checkerboard, white, black
inline constexpr char PreviewBackdrop[] = "Previews/Backdrop";  // the result preview's; as above
}  // namespace memory

// Values in the settings file's notation, by key, in the order given.
using TSettingValues = std::vector<std::pair<std::string, std::string>>;

// The batch settings that give the window's conversion: its rules, its
// output format and the given option values. Batch mode also turns pure
// greys white, which no key can switch off.
TSettingValues PresetValues(const TConversionOptions& options, const TSettingValues& optionValues);

// Writes the values into the [PARAMS] section of an INI file, in place of
// those keys' lines there, keeping every other line, section and comment;
// the file is made when missing and replaced only once the new one is whole.
void WriteSettingsSection(const std::string& fileName, const TSettingValues& values);

}  // namespace clarovex
