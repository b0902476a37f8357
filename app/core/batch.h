// The batch run: one source converted with the settings file beside the
// executable, written next to the source as <name>_TR.PNG or <name>_TR.GIF.
#pragma once

#include <string>

#include "app/core/pipeline.h"
#include "app/core/settings.h"

namespace clarovex {

// Raises the file error for a source that is missing or a folder, the
// picture container's error for an extension batch mode has no loader for,
// and "empty file" for a file of no bytes.
const TSourceFormat& CheckBatchSource(const std::string& source);

// Converts one source and writes the result. Returns 0 on success; on
// failure returns non-zero with the reason in `error`, and leaves any
// existing output untouched. `empty`, when given, receives why the result
// came out empty, for a result with nothing left (and stays empty otherwise).
int RunBatch(const std::string& source, const std::string& iniPath, std::string& error,
             std::string* empty = nullptr);

}  // namespace clarovex
