/*
 * Reports a run as readable lines and a redrawn progress line on err_, and as one JSON object per
 * line on out_. File counts a result, prints it and redraws the progress; Line erases the progress
 * first, so that messages do not run into it; Finish writes the totals. The counters and the
 * drawing state have no lock, so calls must not overlap. The first standard output error is kept
 * until FinishStandardOutput, which closes the stream and so must come after all other output.
 */
#include "app/cli/report.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace clarovex {

namespace {

using TClock = std::chrono::steady_clock;

double Seconds(TClock::duration d) {
    return std::chrono::duration<double>(d).count();
}

const char* StatusWord(TFileStatus status) {
    switch (status) {
        case TFileStatus::fsConverted:
            return "converted";
        case TFileStatus::fsSkipped:
            return "skipped";
        case TFileStatus::fsFailed:
            break;
    }
    return "failed";
}

// Length of the UTF-8 sequence starting at text[i], 0 when it is not one.
size_t Utf8Length(const std::string& text, size_t i) {
    const auto c = static_cast<unsigned char>(text[i]);
    size_t n = 0;
    uint32_t min = 0;
    if (c < 0x80) return 1;
    // The lead byte's high bits give the length n, and min is the smallest code point that needs
    // that length. The bytes C0 80 would decode to 0, below 0x80, and are refused as overlong.
    if ((c & 0xE0) == 0xC0)
        n = 2, min = 0x80;
    else if ((c & 0xF0) == 0xE0)
        n = 3, min = 0x800;
    else if ((c & 0xF8) == 0xF0)
        n = 4, min = 0x10000;
    else
        return 0;
    if (i + n > text.size()) return 0;
    // The shift leaves the lead byte's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for
    // four. C3 A9 gives 3, then 3 << 6 | 0x29 = 0xE9.
    uint32_t code = c & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) {
        const auto b = static_cast<unsigned char>(text[i + k]);
        if ((b & 0xC0) != 0x80) return 0;
        code = code << 6 | (b & 0x3F);
    }
    // Overlong forms, surrogates and values past Unicode are not UTF-8.
    if (code < min || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return 0;
    return n;
}

// The first failed write to standard output: a later flush may succeed on
// an emptied buffer, and the error would be lost.
int standardOutputError = 0;

void FlushOutput(FILE* out) {
    // Only failures of stdout are remembered, and the first is kept because it names the cause.
    // EIO stands in when errno is 0, since 0 would read as success.
    if (std::fflush(out) != 0 && out == stdout && standardOutputError == 0)
        standardOutputError = errno != 0 ? errno : EIO;
}

}  // namespace

void WriteStandardOutput(const std::string& text) {
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() && standardOutputError == 0)
        standardOutputError = errno != 0 ? errno : EIO;
}

int FinishStandardOutput() {
    FlushOutput(stdout);
    // Catches failed writes made directly with fprintf, whose errno was not kept; the stream's
    // error flag still shows that something was lost.
    if (standardOutputError == 0 && std::ferror(stdout)) standardOutputError = EIO;
    // Closing reports what only the close learns (a file system that writes
    // late); a descriptor closed before the start is no lost output.
    if (std::fclose(stdout) != 0 && standardOutputError == 0 && errno != EBADF)
        standardOutputError = errno;
    return standardOutputError;
}

// Walks the text by whole UTF-8 sequences, so valid characters pass through unchanged and the
// result is valid JSON even for names that are not UTF-8.
std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const size_t n = Utf8Length(text, i);
        if (n == 0) {
            // The byte itself, as a terminal line shows it: a name that is
            // not UTF-8 still names its file.
            char escaped[8];
            // The format writes two backslashes, so a JSON parser reads byte FF back as the four
            // characters \xff. Advancing by a single byte lets a valid sequence right after it
            // still be recognised.
            std::snprintf(escaped, sizeof escaped, "\\\\x%02x", c);
            out += escaped;
            ++i;
            continue;
        }
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out.append(text, i, n);
        }
        i += n;
    }
    return out + "\"";
}

void PrintError(const std::string& message) {
    std::fprintf(stderr, "clarovex: %s\n", message.c_str());
}

TReporter::TReporter(TVerbosity verbosity, bool json, bool terminal, FILE* out, FILE* err)
    : verbosity_(verbosity),
      json_(json),
      progress_(terminal && verbosity != TVerbosity::vbQuiet),
      out_(out),
      err_(err),
      start_(TClock::now()) {
    // When the width cannot be read, columns_ keeps its initial value.
    winsize size{};
    if (progress_ && ioctl(fileno(err), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        columns_ = size.ws_col;
    }
    const char* term = std::getenv("TERM");
    dumb_ = term != nullptr && std::string(term) == "dumb";
}

// Writes the text as given, so callers must escape file names and messages first.
void TReporter::Line(const std::string& text) {
    ClearProgress();
    std::fprintf(err_, "%s\n", text.c_str());
}

// Counts the result before anything is drawn, so that the progress line includes it. A failure is
// printed at every verbosity, while conversions and skips need vbVerbose; the JSON object does not
// depend on verbosity and carries warnings whatever the status.
void TReporter::File(const TFileResult& r) {
    switch (r.Status) {
        case TFileStatus::fsConverted:
            ++converted_;
            if (r.Empty) ++empty_;
            if (verbosity_ == TVerbosity::vbVerbose) {
                Line(EscapeForTerminal(r.Source) + " -> " + EscapeForTerminal(r.Output) + " (" +
                     std::to_string(std::lround(r.Milliseconds)) + " ms, " +
                     std::to_string(r.Bytes) + " bytes)");
                for (const std::string& warning : r.Warnings)
                    Line(EscapeForTerminal(r.Source) + ": warning: " + EscapeForTerminal(warning));
            }
            break;
        case TFileStatus::fsSkipped:
            ++skipped_;
            if (verbosity_ == TVerbosity::vbVerbose) {
                Line(EscapeForTerminal(r.Source) + ": skipped, " + EscapeForTerminal(r.Message) +
                     " (" + EscapeForTerminal(r.Output) + ")");
            }
            break;
        case TFileStatus::fsFailed:
            ++failed_;
            Line(FileMessage(r.Source, r.Message));
            break;
    }
    if (json_) {
        std::string object = "{\"type\":\"file\",\"source\":" + JsonString(r.Source) +
                             ",\"output\":" + JsonString(r.Output) + ",\"status\":\"" +
                             StatusWord(r.Status) +
                             "\",\"ms\":" + std::to_string(std::lround(r.Milliseconds));
        if (r.Status == TFileStatus::fsConverted) {
            object += ",\"bytes\":" + std::to_string(r.Bytes);
            object += std::string(",\"empty\":") + (r.Empty ? "true" : "false");
        }
        if (!r.Warnings.empty()) {
            object += ",\"warnings\":[";
            for (size_t i = 0; i < r.Warnings.size(); ++i)
                object += (i > 0 ? "," : "") + JsonString(r.Warnings[i]);
            object += "]";
        }
        if (r.Status == TFileStatus::fsFailed) object += ",\"error\":" + JsonString(r.Message);
        if (r.Status == TFileStatus::fsSkipped) object += ",\"reason\":" + JsonString(r.Message);
        std::fprintf(out_, "%s}\n", object.c_str());
        // Flushed after each object, so that a program reading through a pipe gets every result as
        // it happens.
        FlushOutput(out_);
    }
    if (progress_) Draw();
}

void TReporter::SettingsWarnings(const std::string& file,
                                 const std::vector<std::string>& warnings) {
    if (warnings.empty()) return;
    if (verbosity_ == TVerbosity::vbVerbose) {
        for (const std::string& warning : warnings)
            Line(EscapeForTerminal(file) + ": warning: " + EscapeForTerminal(warning));
    }
    if (json_) {
        std::string object =
            "{\"type\":\"settings\",\"file\":" + JsonString(file) + ",\"warnings\":[";
        for (size_t i = 0; i < warnings.size(); ++i)
            object += (i > 0 ? "," : "") + JsonString(warnings[i]);
        std::fprintf(out_, "%s]}\n", object.c_str());
        std::fflush(out_);
    }
}

void TReporter::Note(const std::string& line) {
    if (verbosity_ == TVerbosity::vbQuiet) return;
    // Notes are for someone watching: without a progress line they appear only in verbose mode.
    if (!progress_ && verbosity_ != TVerbosity::vbVerbose) return;
    Line(line);
    if (progress_) Draw();
}

void TReporter::Tick() {
    // Keeps the elapsed rate moving between results, at most five times a second; File draws
    // without this limit.
    if (progress_ && TClock::now() - lastDraw_ >= std::chrono::milliseconds(200)) Draw();
}

void TReporter::Draw() {
    const size_t done = converted_ + skipped_ + failed_;
    const double elapsed = Seconds(TClock::now() - start_);
    char text[160];
    int n = std::snprintf(text, sizeof text, "%zu/%zu files", done, total_);
    // n is the length so far and each piece is appended there. snprintf returns the length it
    // wanted to write, so the pieces together must stay below the buffer's size, or n would pass
    // its end.
    if (failed_ > 0) n += std::snprintf(text + n, sizeof text - n, ", %zu failed", failed_);
    if (done > 0 && elapsed > 0) {
        // Skipped and failed files count towards the rate too. With 30 of 255 done in 12 s the
        // rate is 2.5, and the 225 left take 90 s, shown as "1:30 left".
        const double rate = static_cast<double>(done) / elapsed;
        n += std::snprintf(text + n, sizeof text - n, ", %.1f images/s", rate);
        if (done < total_) {
            const long left = std::lround(static_cast<double>(total_ - done) / rate);
            std::snprintf(text + n, sizeof text - n, ", %ld:%02ld left", left / 60, left % 60);
        }
    }
    // A line longer than the terminal would wrap, and \r would redraw only its end.
    std::string line(text);
    // The last column stays free: on 80 columns the line is cut to 79 characters. The text is
    // plain ASCII, so the cut cannot split a character.
    if (columns_ > 1 && line.size() >= static_cast<size_t>(columns_)) line.resize(columns_ - 1);
    if (dumb_) {
        // No escape sequences: blanks cover what is left of a longer line.
        const size_t shown = line.size();
        // If the previous line had 30 characters and this one has 26, four blanks are added.
        // drawnLength_ then becomes 26, without the blanks, as only visible text needs covering
        // next time.
        if (line.size() < drawnLength_) line.append(drawnLength_ - line.size(), ' ');
        std::fprintf(err_, "\r%s", line.c_str());
        drawnLength_ = shown;
    } else {
        std::fprintf(err_, "\r%s\x1b[K", line.c_str());
    }
    std::fflush(err_);
    drawn_ = true;
    lastDraw_ = TClock::now();
}

void TReporter::ClearProgress() {
    // Does nothing unless a line is on the screen, so output without progress gets no stray
    // control characters.
    if (!drawn_) return;
    if (dumb_) {
        std::fprintf(err_, "\r%s\r", std::string(drawnLength_, ' ').c_str());
        drawnLength_ = 0;
    } else {
        std::fprintf(err_, "\r\x1b[K");
    }
    drawn_ = false;
}

void TReporter::Finish(size_t notStarted) {
    ClearProgress();
    const double wall = Seconds(TClock::now() - start_);
    // The readable summary needs a progress line or verbose mode, whereas the JSON summary below
    // is written whenever json_ is set, even when quiet.
    if (verbosity_ != TVerbosity::vbQuiet && (progress_ || verbosity_ == TVerbosity::vbVerbose)) {
        std::fprintf(err_, "Converted %zu, skipped %zu, failed %zu", converted_, skipped_, failed_);
        if (notStarted > 0) std::fprintf(err_, ", not started %zu (interrupted)", notStarted);
        std::fprintf(err_, " in %.2f s", wall);
        // Written, but with nothing left: counted apart so that it is not missed.
        if (empty_ > 0) std::fprintf(err_, "; %zu came out empty (every pixel paper)", empty_);
        std::fprintf(err_, "\n");
    }
    if (json_) {
        std::fprintf(out_,
                     "{\"type\":\"summary\",\"converted\":%zu,\"skipped\":%zu,\"failed\":%zu,"
                     "\"not_started\":%zu,\"empty\":%zu,\"wall_ms\":%ld}\n",
                     converted_, skipped_, failed_, notStarted, empty_, std::lround(wall * 1000));
        FlushOutput(out_);
    }
    std::fflush(err_);
}

}  // namespace clarovex
