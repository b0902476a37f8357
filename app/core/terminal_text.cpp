/*
 * Turns arbitrary bytes into text that a terminal shows without acting on it. The escaper walks
 * the input once, byte by byte for ASCII and by whole sequence for UTF-8, and the decoder tells it
 * how far to move on. File messages pass through the line joiner first and the escaper second: in
 * the other order the breaks would already be \x0a and could no longer be joined.
 */
#include "app/core/terminal_text.h"

#include <cstdint>

namespace clarovex {

namespace {

void AppendEscaped(std::string& out, uint8_t byte) {
    static constexpr char Hex[] = "0123456789abcdef";
    out += "\\x";
    out += Hex[byte >> 4];
    out += Hex[byte & 0xF];
}

// Length of the valid UTF-8 sequence of two or more bytes at text[i] (0 when
// there is none): no overlong forms, no surrogates, nothing above U+10FFFF.
size_t SequenceLength(std::string_view text, size_t i, uint32_t& codePoint) {
    const auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
    const uint8_t lead = byte(i);
    size_t length;
    uint32_t minimum;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, minimum = 0x80, codePoint = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, minimum = 0x800, codePoint = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, minimum = 0x10000, codePoint = lead & 0x07;
    } else {
        return 0;
    }
    if (text.size() - i < length) return 0;
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        codePoint = (codePoint << 6) | (byte(i + k) & 0x3F);
    }
    // The lead byte alone does not rule out overlong or too large forms: E0 80 80 decodes to 0,
    // below 0x800, and F4 90 80 80 to 0x110000.
    if (codePoint < minimum || codePoint > 0x10FFFF) return 0;
    if (codePoint >= 0xD800 && codePoint <= 0xDFFF) return 0;
    return length;
}

}  // namespace

std::string OneLine(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        if (text[i] != '\r' && text[i] != '\n') {
            out += text[i++];
            continue;
        }
        while (i < text.size() && (text[i] == '\r' || text[i] == '\n' || text[i] == ' ')) ++i;
        // A break at the very end is dropped, and never two blanks in a row.
        if (i < text.size() && !out.empty() && out.back() != ' ') out += ' ';
    }
    return out;
}

std::string FileMessage(const std::string& file, const std::string& reason) {
    std::string text = reason;
    const std::string named = "Cannot open file \"" + file + "\". ";
    // Compared while both are still unescaped, or a name with a backslash would not match. A
    // reason that is nothing but this prefix stays, so the message never ends up without one.
    if (text.rfind(named, 0) == 0 && text.size() > named.size()) text.erase(0, named.size());
    return "clarovex: " + EscapeForTerminal(file) + ": " + EscapeForTerminal(OneLine(text));
}

std::string EscapeForTerminal(std::string_view text, TLineBreaks lineBreaks) {
    const bool keep = lineBreaks == TLineBreaks::lbKeep;
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<uint8_t>(text[i]);
        if (c == '\\') {
            out += "\\\\";
            ++i;
        } else if (keep && c == '\n') {
            out += '\n';
            ++i;
        } else if (keep && c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            out += "\r\n";
            i += 2;
        } else if (c < 0x20 || c == 0x7F) {
            AppendEscaped(out, c);
            ++i;
        } else if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
        } else {
            uint32_t codePoint = 0;
            const size_t length = SequenceLength(text, i, codePoint);
            // The length is tested first because a failed decode leaves codePoint unreliable. C2
            // 85 decodes to U+0085 and comes out as \xc2\x85.
            if (length == 0 || codePoint <= 0x9F) {
                // A stray byte, or a C1 control: each of its bytes escaped.
                const size_t bytes = length == 0 ? 1 : length;
                for (size_t k = 0; k < bytes; ++k)
                    AppendEscaped(out, static_cast<uint8_t>(text[i + k]));
                i += bytes;
            } else {
                out.append(text.substr(i, length));
                i += length;
            }
        }
    }
    return out;
}

}  // namespace clarovex
