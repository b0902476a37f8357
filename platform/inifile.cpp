#include "platform/inifile.h"

#include <cstdint>
#include <fstream>
#include <iterator>

namespace clarovex {

namespace {

// Longest value a profile read returns: a 2048-byte buffer less its terminator.
constexpr size_t MaxValueLength = 2047;

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

std::string Trim(const std::string& text) {
    size_t first = 0, last = text.size();
    while (first < last && IsBlank(text[first])) ++first;
    while (last > first && IsBlank(text[last - 1])) --last;
    return text.substr(first, last - first);
}

std::string UpperCase(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

TIniFile::TIniFile(std::string fileName) : fileName_(std::move(fileName)) {
    std::ifstream file(fileName_, std::ios::binary);
    if (!file) return;
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad()) return;
    Parse(text);
}

TIniFile TIniFile::FromText(const std::string& text) {
    TIniFile ini;
    ini.Parse(text);
    return ini;
}

void TIniFile::Parse(const std::string& text) {
    size_t pos = 0;
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) pos = 3;

    std::map<std::string, std::string>* section = nullptr;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = Trim(text.substr(pos, end - pos));
        pos = end + 1;

        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[') {
            size_t close = line.find(']');
            if (close == std::string::npos) close = line.size();
            section = &sections_[UpperCase(Trim(line.substr(1, close - 1)))];
            continue;
        }
        // Lines before the first section and lines without '=' carry no value.
        size_t equals = line.find('=');
        if (section == nullptr || equals == std::string::npos) continue;
        std::string key = UpperCase(Trim(line.substr(0, equals)));
        if (key.empty()) continue;

        std::string value = Trim(line.substr(equals + 1));
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front()) {
            value = value.substr(1, value.size() - 2);
        }
        if (value.size() > MaxValueLength) value.resize(MaxValueLength);
        section->emplace(std::move(key), std::move(value));
    }
}

bool TIniFile::SectionExists(const std::string& section) const {
    return sections_.find(UpperCase(Trim(section))) != sections_.end();
}

bool TIniFile::ValueExists(const std::string& section, const std::string& key) const {
    auto found = sections_.find(UpperCase(Trim(section)));
    return found != sections_.end() && found->second.count(UpperCase(Trim(key))) != 0;
}

std::string TIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& defaultValue) const {
    auto found = sections_.find(UpperCase(Trim(section)));
    if (found == sections_.end()) return defaultValue;
    auto value = found->second.find(UpperCase(Trim(key)));
    return value == found->second.end() ? defaultValue : value->second;
}

int TIniFile::ReadInteger(const std::string& section, const std::string& key,
                          int defaultValue) const {
    int value = 0;
    return TryStrToInt(ReadString(section, key, ""), value) ? value : defaultValue;
}

bool TryStrToInt(const std::string& text, int& value) {
    size_t pos = 0;
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }

    bool hex = false;
    if (pos < text.size() && text[pos] == '$') {
        hex = true;
        pos += 1;
    } else if (pos + 1 < text.size() && text[pos] == '0' &&
               (text[pos + 1] == 'x' || text[pos + 1] == 'X')) {
        hex = true;
        pos += 2;
    }
    if (pos == text.size()) return false;

    if (hex) {
        // Up to eight digits: the 32 bits are taken as they are, so $FFFFFFFF is -1.
        uint32_t bits = 0;
        for (; pos < text.size(); ++pos) {
            int digit = HexDigit(text[pos]);
            if (digit < 0 || bits > 0x0FFFFFFFu) return false;
            bits = (bits << 4) | static_cast<uint32_t>(digit);
        }
        if (negative) bits = 0u - bits;
        value = static_cast<int32_t>(bits);
        return true;
    }

    const int64_t limit = negative ? int64_t{2147483648} : int64_t{2147483647};
    int64_t magnitude = 0;
    for (; pos < text.size(); ++pos) {
        char c = text[pos];
        if (c < '0' || c > '9') return false;
        magnitude = magnitude * 10 + (c - '0');
        if (magnitude > limit) return false;
    }
    value = static_cast<int32_t>(negative ? -magnitude : magnitude);
    return true;
}

}  // namespace clarovex
