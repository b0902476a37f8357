// One file of a command-line run: the overwrite policy, then the pipeline's
// conversion, timed, with any failure caught as the file's result.
#pragma once

#include "app/cli/cli_options.h"
#include "app/cli/job_runner.h"
#include "app/core/options.h"

namespace clarovex {

TFileResult ConvertPlannedFile(const TPlannedFile& file, const TConversionOptions& options,
                               TOverwritePolicy policy);

}  // namespace clarovex
