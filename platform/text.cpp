/*
 * Trims blanks and changes ASCII case byte by byte, whatever the locale, returning new strings.
 */
#include "platform/text.h"

namespace clarovex {

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

}  // namespace

std::string TrimBlanks(std::string_view text) {
    // The kept range is [first, last): " a " ends with 1 and 2, all-blank text with both equal,
    // giving an empty string.
    size_t first = 0, last = text.size();
    while (first < last && IsBlank(text[first])) ++first;
    while (last > first && IsBlank(text[last - 1])) --last;
    return std::string(text.substr(first, last - first));
}

std::string UpperAscii(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

std::string LowerAscii(std::string text) {
    for (char& c : text) {
        // Bytes above 127 fail this range test whether char is signed or not.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

}  // namespace clarovex
