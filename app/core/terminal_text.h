// Text that is safe to print on a terminal: file names can hold any byte,
// and control sequences in them would otherwise act on the terminal (set its
// title, clear the screen, move the cursor).
#pragma once

#include <string>
#include <string_view>

namespace clarovex {

enum class TLineBreaks {
    lbEscape,  // every control character is escaped, line feeds too
    lbKeep,    // "\n" and "\r\n" stay: the message texts' own line breaks
};

// Escapes C0 controls, DEL, C1 controls (U+0080..U+009F) and every byte that
// is not part of a valid UTF-8 sequence as \xhh, one escape per byte, and the
// backslash as \\, so that the escaped text names one string only. Other
// UTF-8 text (Cyrillic names, for one) is kept as it is.
std::string EscapeForTerminal(std::string_view text,
                              TLineBreaks lineBreaks = TLineBreaks::lbEscape);

// A message's own line breaks (a codec's CR LF, "\n") joined into one line:
// each break with the blanks after it becomes one space.
std::string OneLine(std::string_view text);

// The one form of a message about a file, for standard error:
// "clarovex: FILE: reason" on one line, escaped for the terminal. A reason
// that starts by naming the file ("Cannot open file "FILE". ...") does not
// name it again.
std::string FileMessage(const std::string& file, const std::string& reason);

}  // namespace clarovex
