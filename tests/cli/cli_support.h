// Running the real program for the command-line tests: with an environment
// of its own (HOME and the XDG folders inside the test's folder, so that no
// settings file of this machine is read), with its output in pipes or on a
// pseudo-terminal, or in the background for --watch.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tests/support/test_files.h"

namespace clarovex::test {

struct TRunSetup {
    std::vector<std::string> Arguments;  // the program first
    std::string WorkDir;
    // Variables set for the child; an empty value removes the variable.
    std::map<std::string, std::string> Environment;
    // When not -1, the child's standard output (/dev/full, a pipe nobody
    // reads) instead of a pipe the test reads.
    int StdoutFd = -1;
    // Resource limits set in the child before it starts (RLIMIT_AS: bytes).
    std::map<int, uint64_t> Limits = {};
    // Signals blocked and raised in the child before it starts: they wait
    // for the program, which finds them as soon as it looks.
    std::vector<int> PendingSignals = {};
};

// Standard output and standard error go to pipes (no terminal); standard
// input is /dev/null, or the file given.
TProgramResult Run(const TRunSetup& setup, const std::string& standardInput = "");

// Standard input, output and error are one pseudo-terminal of 100 columns;
// everything printed lands in Stdout.
TProgramResult RunOnTerminal(const TRunSetup& setup);

// A child that keeps running: its standard error is read while it runs.
class TBackgroundProgram {
public:
    explicit TBackgroundProgram(const TRunSetup& setup);
    ~TBackgroundProgram();
    TBackgroundProgram(const TBackgroundProgram&) = delete;
    TBackgroundProgram& operator=(const TBackgroundProgram&) = delete;

    // Reads standard error until it holds `text`; false after the timeout.
    bool WaitForStderr(const std::string& text, std::chrono::milliseconds timeout);
    void Signal(int signal);
    pid_t Pid() const { return pid_; }
    // Waits for the end; the result holds all of standard error and output.
    TProgramResult Wait(std::chrono::milliseconds timeout);

private:
    void ReadAvailable(int timeoutMs);

    pid_t pid_ = -1;
    int errFd_ = -1, outFd_ = -1;
    std::string stderr_, stdout_;
};

// Polls until the file exists (and is not growing); false after the timeout.
bool WaitForFile(const std::string& path, std::chrono::milliseconds timeout);

}  // namespace clarovex::test
