// Read-only INI file with the usual profile semantics: section and key names
// compare without regard to case, values lose surrounding blanks, values are
// at most 2047 characters, integers are decimal or hexadecimal ($ or 0x).
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace clarovex {

class TIniFile {
public:
    // Largest settings file read.
    static constexpr size_t MaxFileSize = size_t{1} << 20;

    // A missing file behaves as an empty one. One that exists but cannot be
    // read raises EIniFileError naming the file and the reason: a folder,
    // no permission, not a regular file, over MaxFileSize, or binary data.
    explicit TIniFile(std::string fileName);
    // Text as a file holds it: UTF-8 (a byte-order mark is dropped) or
    // UTF-16 with a byte-order mark. Binary data raises EIniFileError.
    static TIniFile FromText(const std::string& text);

    const std::string& FileName() const { return fileName_; }
    bool SectionExists(const std::string& section) const;
    bool ValueExists(const std::string& section, const std::string& key) const;
    std::string ReadString(const std::string& section, const std::string& key,
                           const std::string& defaultValue) const;
    // A value that does not convert as a whole gives the default.
    int ReadInteger(const std::string& section, const std::string& key, int defaultValue) const;
    // The section's keys as the file spells them, in the file's order, each once.
    std::vector<std::string> KeyNames(const std::string& section) const;

private:
    TIniFile() = default;
    void Parse(const std::string& text);

    std::string fileName_;
    // Upper-cased section -> upper-cased key -> value (first occurrence wins).
    std::map<std::string, std::map<std::string, std::string>> sections_;
    // Upper-cased section -> its keys as first written.
    std::map<std::string, std::vector<std::string>> spellings_;
};

// Converts a whole string to a 32-bit integer: optional blanks and sign,
// decimal or $/0x hexadecimal. False when it does not convert.
bool TryStrToInt(const std::string& text, int& value);

}  // namespace clarovex
