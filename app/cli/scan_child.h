// The scanning process the window starts for each preview and scan, so that
// SANE's backends never run inside the window: `clarovex --scan-raw DEVICE
// --resolution N --mode color|gray [--area L,T,R,B,mm|px | --whole-bed]
// --to-fd N` (N not 0 or 2). It is internal (not in --help). The picture goes to the
// descriptor as a binary PPM whose header comments give the device's
// resolution ("# resolution 300") and the area it took ("# area L T R B mm",
// "# area none"); a message goes to standard error. Status 0: the picture;
// 3: the document feeder is empty; 1: the message says why; 2: misused.
// `clarovex --scan-raw --list --to-fd N` lists the devices instead, a line
// each: name, vendor, model and type between tabs.
// SIGTERM or SIGINT cancels the scan and ends the process at once.
// The option and the feeder's status are ScanProcessOption and
// ScanProcessFeederEmpty (app/core/scan_source.h), which the window shares.
#pragma once

namespace clarovex {

// True when the first argument is ScanProcessOption.
bool IsScanChild(int argc, char** argv);
// Runs it; never returns (the process ends with _exit once SANE is loaded).
[[noreturn]] void RunScanChild(int argc, char** argv);

}  // namespace clarovex
