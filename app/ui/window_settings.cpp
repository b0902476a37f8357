/*
 * Finds the window's own settings file and writes the window's conversion options into a section
 * of a settings file. PresetValues turns the options into key and value pairs, and
 * WriteSettingsSection merges such pairs into the text of the file. Other sections, and lines in
 * ours with keys the program does not know, are carried over.
 */
#include "app/ui/window_settings.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>

#include "app/core/settings.h"
#include "platform/stream.h"
#include "platform/text.h"

namespace clarovex {

QString WindowSettingsFileName() {
    const std::string user = UserSettingsFileName();
    // No user settings file means no place for window.ini either; OpenWindowSettings then returns
    // null, which callers have to check.
    if (user.empty()) return {};
    return QFileInfo(QString::fromStdString(user)).dir().filePath("window.ini");
}

std::unique_ptr<QSettings> OpenWindowSettings() {
    const QString file = WindowSettingsFileName();
    if (file.isEmpty()) return nullptr;
    return std::make_unique<QSettings>(file, QSettings::IniFormat);
}

TSettingValues PresetValues(const TConversionOptions& options, const TSettingValues& optionValues) {
    const PixelRules& rules = options.Rules;
    // A level the panel gives (auto) stands in for the slider's.
    const bool panelLevel =
        std::any_of(optionValues.begin(), optionValues.end(), [](const auto& keyValue) {
            return keyValue.first == "RGBLevel" && !keyValue.second.empty();
        });
    TSettingValues values;
    if (!panelLevel) values.emplace_back("RGBLevel", std::to_string(rules.RGBLevel));
    values.emplace_back("Stamp", rules.Stamp ? "1" : "0");
    // The colour is written only when recolouring is on; "Stamp" itself is written either way, so
    // that off is stated too.
    if (rules.Stamp) values.emplace_back("StampColor", std::to_string(rules.StampColor));
    values.emplace_back("HueLo", std::to_string(rules.HueLo));
    values.emplace_back("HueHi", std::to_string(rules.HueHi));
    values.emplace_back("Brightness", std::to_string(rules.Brightness));
    values.emplace_back("OUT_FILE_EXT", options.Gif() ? "GIF" : "PNG");
    // The window's selection as the part of the source to keep.
    if (const std::optional<TRect>& keep = options.CropRect) {
        // Four numbers in the order left, top, width, height, not the right and bottom edges.
        values.emplace_back(
            "CropRect", std::to_string(keep->Left) + "," + std::to_string(keep->Top) + "," +
                            std::to_string(keep->Width()) + "," + std::to_string(keep->Height()));
    }
    for (const auto& [key, value] : optionValues) {
        // An empty value means that the panel leaves the option alone, so no line is written for
        // it.
        if (!value.empty()) values.emplace_back(key, value);
    }
    return values;
}

namespace {

// "[NAME]" gives NAME upper-cased; anything else nothing.
std::optional<std::string> SectionName(const std::string& line) {
    const std::string trimmed = TrimBlanks(line);
    // The size test also keeps front() and back() off an empty line. "[]" passes and gives an
    // empty name, which is not the same as nothing.
    if (trimmed.size() < 2 || trimmed.front() != '[' || trimmed.back() != ']') return std::nullopt;
    return UpperAscii(TrimBlanks(trimmed.substr(1, trimmed.size() - 2)));
}

}  // namespace

// Rebuilds the whole text in memory and then replaces the file. With HueLo=30 given, a section
// holding HueLo=10 and an unknown Custom=1 comes out as its header, HueLo=30, Custom=1.
void WriteSettingsSection(const std::string& fileName, const TSettingValues& values) {
    std::string text;
    {
        // Binary mode keeps the line ends as they are for the test below. A file that does not
        // exist yet reads as empty text, and the block closes the stream before the file is
        // written.
        std::ifstream in(fileName, std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // One CRLF anywhere makes every line of the result end in CRLF.
    const std::string eol = text.find("\r\n") != std::string::npos ? "\r\n" : "\n";
    std::string ours;
    for (const auto& [key, value] : values) ours += key + "=" + value + eol;

    // Every key the program reads is dropped from the section, so that one
    // the window leaves at its default does not keep an older value.
    std::vector<std::string> known;
    // Upper-cased like the keys and section names read from the file, so that letter case does not
    // matter in the comparison.
    for (const std::string& key : SettingKeyNames()) known.push_back(UpperAscii(key));
    const std::string section = UpperAscii(SettingsSection);

    std::string result;
    bool inSection = false, written = false;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (const std::optional<std::string> name = SectionName(line)) {
            inSection = *name == section;
            result += line + eol;
            // Our lines go right under the first matching header. A repeated section of the same
            // name keeps its header and loses its known keys, but does not get the values again.
            if (inSection && !written) {
                result += ours;
                written = true;
            }
            continue;
        }
        if (inSection) {
            const size_t equals = line.find('=');
            // Without an equals sign the whole line is taken as the key, which the test below then
            // ignores; blank lines and plain text stay.
            const std::string key = UpperAscii(TrimBlanks(line.substr(0, equals)));
            if (equals != std::string::npos &&
                std::find(known.begin(), known.end(), key) != known.end()) {
                continue;
            }
        }
        result += line + eol;
    }
    // The section was not found, so it is added at the end, after a blank line unless the text is
    // empty.
    if (!written) {
        if (!result.empty()) result += eol;
        result += "[" + std::string(SettingsSection) + "]" + eol + ours;
    }

    const QString folder = QFileInfo(QString::fromStdString(fileName)).absolutePath();
    // On a first save the folder may not exist yet.
    QDir().mkpath(folder);
    SaveFileSafely(fileName,
                   [&](TStream& stream) { stream.WriteBuffer(result.data(), result.size()); });
}

}  // namespace clarovex
