// Which source files convert, and through which loader: one table for batch
// mode, the command line and the window.
#pragma once

#include <string>
#include <vector>

namespace clarovex {

enum class TSourceLoader { slJpeg, slBmp, slPng };

// Which front end asks: the window opens and takes drops; batch mode and the
// command line convert files given by path.
enum class TLoadMode { lmInteractive, lmBatch };

struct TSourceFormat {
    const char* Extension;  // upper-cased, with the full stop
    TSourceLoader Loader;
    bool Window;  // converts in the window (open and drop)
    bool Batch;   // converts in batch mode and on the command line
};

// The entry of an upper-cased extension for the mode; nullptr when the mode
// has no loader for it.
const TSourceFormat* FindSourceFormat(const std::string& upperExtension, TLoadMode mode);
// Every extension the mode converts, upper-cased with the full stop, in the table's order.
std::vector<std::string> SourceExtensions(TLoadMode mode);

}  // namespace clarovex
