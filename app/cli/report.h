// What a command-line run prints. Standard error carries the human text: the
// progress line (on a terminal only), one line per file with -v, failures
// (always) and the summary; standard output carries only --json's objects.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "app/cli/cli_options.h"
#include "app/cli/job_runner.h"
#include "app/core/terminal_text.h"

namespace clarovex {

// A JSON string literal. A byte that is not part of UTF-8 is written as the
// four characters \xNN (in JSON "\\xNN"), never as U+FFFD.
std::string JsonString(const std::string& text);

// "clarovex: <message>" on standard error, for messages outside any file.
void PrintError(const std::string& message);

// Writes to standard output, remembering a failure for FinishStandardOutput.
void WriteStandardOutput(const std::string& text);

// Flushes standard output and closes it; returns 0, or the error number of
// the first write to it that failed (a full disk, a closed pipe).
int FinishStandardOutput();

class TReporter {
public:
    // `terminal`: standard error is a terminal, so the progress line is drawn.
    TReporter(TVerbosity verbosity, bool json, bool terminal, FILE* out = stdout,
              FILE* err = stderr);

    void AddToTotal(size_t files) { total_ += files; }
    // A file counted that will have no result of its own (a watch retries it
    // or passes it over).
    void RemoveFromTotal(size_t files) { total_ -= std::min(files, total_); }
    void File(const TFileResult& result);
    // What the settings file holds that was not used as written: with -v a
    // line each ("FILE: warning: ..."), with --json one "settings" object.
    void SettingsWarnings(const std::string& file, const std::vector<std::string>& warnings);
    // A line of the run's own (not about one file), unless quiet.
    void Note(const std::string& line);
    // Redraws the progress line when it is due.
    void Tick();
    // Clears the progress line; the summary on a terminal or with -v, and
    // --json's summary object. `notStarted` files were dropped by an interrupt.
    void Finish(size_t notStarted);

    size_t Converted() const { return converted_; }
    size_t Skipped() const { return skipped_; }
    size_t Failed() const { return failed_; }
    // How often Tick wants to run, in milliseconds; -1: never.
    int TickInterval() const { return progress_ ? 250 : -1; }

private:
    void Line(const std::string& text);
    void Draw();
    void ClearProgress();

    TVerbosity verbosity_;
    bool json_;
    bool progress_;
    FILE* out_;
    FILE* err_;
    int columns_ = 80;
    size_t total_ = 0, converted_ = 0, skipped_ = 0, failed_ = 0, empty_ = 0;
    bool drawn_ = false;
    // TERM=dumb: the progress line is redrawn with \r and blanks only.
    bool dumb_ = false;
    size_t drawnLength_ = 0;
    std::chrono::steady_clock::time_point start_, lastDraw_;
};

}  // namespace clarovex
