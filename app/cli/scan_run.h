// The command line's scanning: --list-scanners, and --scan's pages, each
// scanned, converted through the pipeline and written like a file's result.
#pragma once

#include <functional>

#include "app/cli/cli_options.h"
#include "app/cli/report.h"
#include "app/core/options.h"

namespace clarovex {

// Prints the scanners found, "NAME<tab>vendor model (type)" a line, on
// standard output. Returns 0, or 1 with a message when none is found or SANE
// cannot be loaded.
int PrintScanners();

// How the run hears of Ctrl+C: a descriptor that becomes readable, and the
// call that takes the signal from it (true when one arrived).
struct TInterrupt {
    int Fd;
    std::function<bool()> Take;
};

// Scans run.ScanCount pages (at least one) from run.ScanDevice and converts
// each. Returns 0 all converted, 1 a scan or conversion failed, 130
// interrupted (a scan under way is cancelled and writes nothing).
int RunScans(const TRunOptions& run, const TConversionOptions& options, TReporter& reporter,
             const TInterrupt& interrupt);

}  // namespace clarovex
