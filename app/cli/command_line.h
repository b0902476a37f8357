// The command line as the program's second front door: options over the
// settings file, many files and folders, parallel jobs, progress, --watch.
// The one-argument form (one image path and nothing else) stays batch mode.
#pragma once

namespace clarovex {

// True when the arguments ask for the command line rather than the
// described modes: the first argument is an option or a folder, or there is
// a second argument. One image path alone stays batch mode.
bool IsCommandLineUse(int argc, const char* const* argv);

// Runs the command line; returns the exit status: 0 every file converted or
// skipped, 1 at least one failed, 2 a usage error, 130 interrupted.
int RunCommandLine(int argc, const char* const* argv);

}  // namespace clarovex
