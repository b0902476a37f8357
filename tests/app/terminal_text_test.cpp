// Names printed to standard error: control characters and stray bytes are
// escaped, so a file name cannot act on the terminal; ordinary and Cyrillic
// text stays as it is.
#include "app/core/terminal_text.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_files.h"

namespace clarovex {
namespace {

// Each row runs twice through EscapeForTerminal, once with the default handling of line breaks and
// once with lbKeep, so both modes are held to the same table. A backslash in the input is doubled,
// so text that already reads \x1b cannot be mistaken for an escaped ESC byte.
TEST(EscapeForTerminal, ControlsAndStrayBytesBecomeEscapes) {
    const struct {
        const char* Name;
        // std::string rather than a C string, because the NUL row needs an explicit length of 6 to
        // carry its bytes past the first zero.
        std::string Text, Escaped, EscapedKeepingLines;
    } cases[] = {
        {"plain", "seal_TR.PNG", "seal_TR.PNG", "seal_TR.PNG"},
        {"empty", "", "", ""},
        {"Cyrillic", "печать.jpg", "печать.jpg", "печать.jpg"},
        {"title sequence", "a\x1b]0;owned\x07.jpg", "a\\x1b]0;owned\\x07.jpg",
         "a\\x1b]0;owned\\x07.jpg"},
        {"clear screen", "\x1b[2J\x1b[H", "\\x1b[2J\\x1b[H", "\\x1b[2J\\x1b[H"},
        {"NUL, tab, DEL", std::string("a\0b\tc\x7f", 6), "a\\x00b\\x09c\\x7f",
         "a\\x00b\\x09c\\x7f"},
        {"line breaks", "one\r\ntwo\nthree\rfour", "one\\x0d\\x0atwo\\x0athree\\x0dfour",
         "one\r\ntwo\nthree\\x0dfour"},
        {"CR at the end", "x\r", "x\\x0d", "x\\x0d"},
        {"backslash", "a\\x1b", "a\\\\x1b", "a\\\\x1b"},
        {"C1 CSI in UTF-8",
         "a\xc2\x9b"
         "2J",
         "a\\xc2\\x9b2J", "a\\xc2\\x9b2J"},
        {"first after C1", "\xc2\xa0", "\xc2\xa0", "\xc2\xa0"},
        {"raw 8-bit CSI",
         "a\x9b"
         "2J",
         "a\\x9b2J", "a\\x9b2J"},
        {"Latin-1 byte", "caf\xe9.jpg", "caf\\xe9.jpg", "caf\\xe9.jpg"},
        {"overlong ESC", "\xc0\x9b", "\\xc0\\x9b", "\\xc0\\x9b"},
        {"cut sequence", "\xd0", "\\xd0", "\\xd0"},
        {"surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80", "\\xed\\xa0\\x80"},
        {"above U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80", "\\xf4\\x90\\x80\\x80"},
        {"four-byte sign", "\xf0\x9f\x96\x8b", "\xf0\x9f\x96\x8b", "\xf0\x9f\x96\x8b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(EscapeForTerminal(c.Text), c.Escaped);
        // lbKeep spares LF and CR LF only. A CR without LF after it is still escaped, as in
        // "three\rfour" and "x\r".
        EXPECT_EQ(EscapeForTerminal(c.Text, TLineBreaks::lbKeep), c.EscapedKeepingLines);
    }
}

// What a file name with control sequences does to the batch program's message.
TEST(EscapeForTerminal, BatchErrorPrintsTheNameEscaped) {
    test::TTempDir dir;
    const std::string program = dir.File("clarovex");
    test::CopyFile(CLAROVEX_BINARY, program);
    // No file of this name is created, so the run has to fail and its message has to quote the
    // name.
    const std::string name = "\x1b]0;owned\x07\x1b[2J.jpg";
    const test::TProgramResult run = test::RunProgram({program, name}, dir.Path());
    EXPECT_EQ(run.ExitStatus, 1);
    EXPECT_NE(run.Stderr.find("\\x1b]0;owned\\x07\\x1b[2J.jpg"), std::string::npos) << run.Stderr;
    for (const char c : run.Stderr) {
        // Where char is signed, bytes from 0x80 up are negative and would fail the comparison with
        // 0x20, though UTF-8 text may contain them.
        const auto byte = static_cast<unsigned char>(c);
        EXPECT_TRUE(byte >= 0x20 || c == '\n')
            << "control byte " << int(byte) << " in " << run.Stderr;
    }
}

}  // namespace
}  // namespace clarovex
