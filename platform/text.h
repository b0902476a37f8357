// Small text helpers for names and values read from files and command lines:
// blanks trimmed, ASCII letters in one case (names compare without regard to
// case, as the settings file's do).
#pragma once

#include <string>
#include <string_view>

namespace clarovex {

// Without leading and trailing blanks (space, tab, CR, LF, VT, FF).
std::string TrimBlanks(std::string_view text);
// ASCII letters upper-cased (or lower-cased); other bytes as they are.
std::string UpperAscii(std::string text);
std::string LowerAscii(std::string text);

}  // namespace clarovex
