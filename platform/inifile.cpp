/*
 * Loads a settings file into memory and answers lookups by section and key. The bytes are read up
 * to a size limit, decoded to UTF-8 and parsed once; nothing is read from disk afterwards. Parsing
 * fills two maps under the same upper-cased section names: one holds the values, the other the key
 * names as they were written. Lookups trim and upper-case their arguments the same way, which is
 * what makes them match whatever the ASCII case.
 */
#include "platform/inifile.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/exceptions.h"
#include "platform/platform_texts.h"
#include "platform/stream.h"
#include "platform/text.h"

namespace clarovex {

namespace {

// Longest value a profile read returns: a 2048-byte buffer less its terminator.
constexpr size_t MaxValueLength = 2047;

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Takes a code point below 0x110000 that is no surrogate, as the UTF-16 reader ensures. The first
// byte carries the length and the top bits, each later one six bits: 0xE9 becomes C3 A9.
void AppendUtf8(std::string& out, uint32_t code) {
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

// UTF-16 after its byte-order mark to UTF-8; false for an odd length or an
// unpaired surrogate.
bool Utf16ToUtf8(const std::string& bytes, bool bigEndian, std::string& out) {
    if (bytes.size() % 2) return false;
    auto unit = [&](size_t i) {
        // Through uint8_t first: a plain char may be signed, and a byte from 0x80 up would spread
        // its sign over the other half.
        const auto a = static_cast<uint8_t>(bytes[i]), b = static_cast<uint8_t>(bytes[i + 1]);
        return static_cast<uint32_t>(bigEndian ? (a << 8 | b) : (b << 8 | a));
    };
    out.clear();
    out.reserve(bytes.size());
    // Starts at 2 to step over the byte-order mark.
    for (size_t i = 2; i < bytes.size(); i += 2) {
        uint32_t code = unit(i);
        if (code >= 0xDC00 && code <= 0xDFFF) return false;
        if (code >= 0xD800 && code <= 0xDBFF) {
            if (i + 2 >= bytes.size()) return false;
            const uint32_t low = unit(i + 2);
            if (low < 0xDC00 || low > 0xDFFF) return false;
            // Each half carries ten bits above 0x10000: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
            // 0x1F600. The extra step of i then passes the low half.
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
        }
        AppendUtf8(out, code);
    }
    return true;
}

// The text of a settings file as UTF-8, as Windows editors save it: UTF-8
// with or without a byte-order mark, or UTF-16 with one. Empty with the
// reason when the bytes are no text.
std::string DecodeSettingsText(const std::string& bytes, std::string& reason) {
    std::string text;
    // Input shorter than a mark simply compares unequal, so bytes[0] is read only when it exists.
    if (bytes.compare(0, 2, "\xFF\xFE") == 0 || bytes.compare(0, 2, "\xFE\xFF") == 0) {
        if (!Utf16ToUtf8(bytes, bytes[0] == '\xFE', text)) {
            reason = platformtext::SettingsNotUtf16;
            return {};
        }
    } else {
        text = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? bytes.substr(3) : bytes;
    }
    // Looked for after decoding, because UTF-16 holds a zero byte in every ASCII character. UTF-16
    // text without its mark is normally caught here.
    if (text.find('\0') != std::string::npos) {
        reason = platformtext::SettingsBinary;
        return {};
    }
    // An empty file also gives empty text, so callers must tell failure by the reason, not by the
    // result.
    return text;
}

// The system's text of an error, as a clause: "permission denied".
std::string Clause(std::string reason) {
    if (!reason.empty() && reason[0] >= 'A' && reason[0] <= 'Z')
        reason[0] = static_cast<char>(reason[0] - 'A' + 'a');
    return reason;
}

}  // namespace

TIniFile::TIniFile(std::string fileName) : fileName_(std::move(fileName)) {
    auto refuse = [this](const std::string& reason) {
        throw EIniFileError(
            Format(platformtext::CannotReadSettingsFile, fileName_.c_str(), reason.c_str()));
    };
    std::string reason;
    const int fd = OpenRegularFile(fileName_, reason);
    if (fd < 0) {
        // A missing file is no error: the object stays without sections and reads give their
        // defaults. This relies on errno as OpenRegularFile left it, so no other call may come
        // between.
        if (errno == ENOENT) return;
        refuse(Clause(reason));
    }
    // One byte more than allowed tells a file that is too large.
    std::string bytes;
    char buffer[65536];
    int error = 0;
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        // Kept at once, since close may change errno.
        if (n < 0) error = errno;
        if (n <= 0) break;
        bytes.append(buffer, static_cast<size_t>(n));
        if (bytes.size() > MaxFileSize) break;
    }
    // Closed before the refusals below, which throw.
    close(fd);
    if (error) refuse(Clause(std::strerror(error)));
    if (bytes.size() > MaxFileSize) refuse(platformtext::SettingsTooLarge);
    const std::string text = DecodeSettingsText(bytes, reason);
    if (!reason.empty()) refuse(reason);
    Parse(text);
}

// Decodes as the constructor does, marks included, but its error has no file name to show.
TIniFile TIniFile::FromText(const std::string& text) {
    std::string reason;
    const std::string decoded = DecodeSettingsText(text, reason);
    if (!reason.empty())
        throw EIniFileError(Format(platformtext::CannotReadSettings, reason.c_str()));
    TIniFile ini;
    ini.Parse(decoded);
    return ini;
}

void TIniFile::Parse(const std::string& text) {
    size_t pos = 0;

    // Both point at the entries of the section being read, and are null until the first header.
    std::map<std::string, std::string>* section = nullptr;
    std::vector<std::string>* spellings = nullptr;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = TrimBlanks(text.substr(pos, end - pos));
        pos = end + 1;

        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[') {
            // A header without its bracket runs to the end of the line, so "[Main" still opens
            // MAIN; text after a bracket is ignored.
            size_t close = line.find(']');
            if (close == std::string::npos) close = line.size();
            const std::string name = UpperAscii(TrimBlanks(line.substr(1, close - 1)));
            // A repeated header finds the entry made earlier and adds to it. A header without keys
            // still makes one, so SectionExists is true for it.
            section = &sections_[name];
            spellings = &spellings_[name];
            continue;
        }
        // Lines before the first section and lines without '=' carry no value.
        size_t equals = line.find('=');
        if (section == nullptr || equals == std::string::npos) continue;
        std::string spelt = TrimBlanks(line.substr(0, equals));
        std::string key = UpperAscii(spelt);
        if (key.empty()) continue;
        // Must come before the emplace below: the count tells whether the key is new, so each key
        // is listed once, in its first spelling.
        if (section->count(key) == 0) spellings->push_back(std::move(spelt));

        std::string value = TrimBlanks(line.substr(equals + 1));
        // The length test keeps a lone quote from serving as both ends. Trimming came first, so
        // blanks inside the quotes survive.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front()) {
            value = value.substr(1, value.size() - 2);
        }
        if (value.size() > MaxValueLength) value.resize(MaxValueLength);
        // emplace leaves an existing key alone: of "A=1" and a later "a=2" in one section, 1
        // stays.
        section->emplace(std::move(key), std::move(value));
    }
}

// Names come in the order they first appear in the file, spelt as there; an unknown section gives
// an empty list.
std::vector<std::string> TIniFile::KeyNames(const std::string& section) const {
    auto found = spellings_.find(UpperAscii(TrimBlanks(section)));
    return found == spellings_.end() ? std::vector<std::string>() : found->second;
}

bool TIniFile::SectionExists(const std::string& section) const {
    return sections_.find(UpperAscii(TrimBlanks(section))) != sections_.end();
}

bool TIniFile::ValueExists(const std::string& section, const std::string& key) const {
    auto found = sections_.find(UpperAscii(TrimBlanks(section)));
    return found != sections_.end() && found->second.count(UpperAscii(TrimBlanks(key))) != 0;
}

std::string TIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& defaultValue) const {
    auto found = sections_.find(UpperAscii(TrimBlanks(section)));
    if (found == sections_.end()) return defaultValue;
    auto value = found->second.find(UpperAscii(TrimBlanks(key)));
    // A key that is present with nothing after its '=' gives the empty string, not the default.
    return value == found->second.end() ? defaultValue : value->second;
}

int TIniFile::ReadInteger(const std::string& section, const std::string& key,
                          int defaultValue) const {
    int value = 0;
    // The empty string stands for a missing key; TryStrToInt rejects it, so missing and malformed
    // values both give the default.
    return TryStrToInt(ReadString(section, key, ""), value) ? value : defaultValue;
}

// Accepts leading blanks, one sign, then decimal digits or hex after $ or 0x. Anything left over,
// even a trailing blank, fails, and value is written only on success.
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
    // Catches empty text as well as a sign or hex prefix with no digits after it.
    if (pos == text.size()) return false;

    if (hex) {
        // Up to eight digits: the 32 bits are taken as they are, so $FFFFFFFF is -1.
        uint32_t bits = 0;
        for (; pos < text.size(); ++pos) {
            int digit = HexDigit(text[pos]);
            // Tested before the shift: above 0x0FFFFFFF the top digit would be pushed out. Leading
            // zeros therefore do not count towards the eight.
            if (digit < 0 || bits > 0x0FFFFFFFu) return false;
            bits = (bits << 4) | static_cast<uint32_t>(digit);
        }
        // Negated as unsigned, where wrapping is defined: -$10 becomes 0xFFFFFFF0, which is -16.
        if (negative) bits = 0u - bits;
        value = static_cast<int32_t>(bits);
        return true;
    }

    // The negative side reaches one further, so -2147483648 is accepted and 2147483648 is not.
    const int64_t limit = negative ? int64_t{2147483648} : int64_t{2147483647};
    int64_t magnitude = 0;
    for (; pos < text.size(); ++pos) {
        char c = text[pos];
        if (c < '0' || c > '9') return false;
        magnitude = magnitude * 10 + (c - '0');
        // Checked at every digit, so the magnitude cannot outgrow 64 bits however long the text
        // is.
        if (magnitude > limit) return false;
    }
    value = static_cast<int32_t>(negative ? -magnitude : magnitude);
    return true;
}

}  // namespace clarovex
