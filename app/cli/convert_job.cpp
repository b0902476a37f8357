/*
 * Converts one planned file and reports the outcome as a value. The overwrite policy is checked
 * first, so a file that is skipped or refused is never opened for conversion. The source's state
 * is recorded before the pipeline runs and compared only after a failure, which lets the caller
 * tell a bad source from one that vanished or changed meanwhile. Each exit goes through one
 * closure that sets the status and elapsed time.
 */
#include "app/cli/convert_job.h"

#include <sys/stat.h>

#include <chrono>
#include <optional>

#include "app/core/batch.h"
#include "app/core/pipeline.h"
#include "platform/platform_texts.h"
#include "platform/stream.h"

namespace clarovex {

namespace {

// Uses lstat, so a symbolic link counts as existing even when its target is missing. On failure
// the byte count is left untouched.
bool Exists(const std::string& path, uint64_t* bytes = nullptr) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) return false;
    if (bytes != nullptr) *bytes = static_cast<uint64_t>(info.st_size);
    return true;
}

// What tells one state of a file from the next.
struct TFileState {
    bool Present = false;
    dev_t Device = 0;
    ino_t Inode = 0;
    off_t Size = 0;
    timespec Modified{};
};

// Follows links, unlike Exists, because the content being read is what matters. A stat that fails
// for whatever reason yields Present false.
TFileState StateOf(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return {};
    return {true, info.st_dev, info.st_ino, info.st_size, info.st_mtim};
}

TSourceChange ChangeSince(const TFileState& before, const std::string& path) {
    const TFileState now = StateOf(path);
    if (!now.Present) return TSourceChange::scGone;
    // A source absent before but present now counts as changed. Nanoseconds catch a rewrite of
    // equal size within the same second.
    const bool same = before.Present && now.Device == before.Device && now.Inode == before.Inode &&
                      now.Size == before.Size && now.Modified.tv_sec == before.Modified.tv_sec &&
                      now.Modified.tv_nsec == before.Modified.tv_nsec;
    return same ? TSourceChange::scNone : TSourceChange::scChanged;
}

}  // namespace

TFileResult ConvertPlannedFile(const TPlannedFile& file, const TConversionOptions& options,
                               TOverwritePolicy policy) {
    const auto start = std::chrono::steady_clock::now();
    TFileResult result{file.Source, file.Output, TFileStatus::fsFailed, "",   0,
                       0,           {},          TSourceChange::scNone, false};
    // Captures the result by reference, so fields filled in before the call are part of the copy
    // returned.
    auto finish = [&](TFileStatus status) {
        result.Status = status;
        result.Milliseconds =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        return result;
    };
    if (policy != TOverwritePolicy::opOverwrite && Exists(file.Output)) {
        result.Message = platformtext::OutputExists;
        return finish(policy == TOverwritePolicy::opSkipExisting ? TFileStatus::fsSkipped
                                                                 : TFileStatus::fsFailed);
    }
    const TFileState before = StateOf(file.Source);
    std::vector<std::string> written;
    const std::optional<std::string> failure = ConversionFailure([&] {
        // The check above leaves a moment in which the output may appear;
        // the final rename never replaces it.
        std::optional<TSaveWithoutReplacing> keep;
        // Must outlive ConvertFile, so it is declared outside the condition and ends with the
        // lambda.
        if (policy == TOverwritePolicy::opNoClobber) keep.emplace();
        const TSourceFormat& format = CheckBatchSource(file.Source);
        std::string empty;
        ConvertFile(file.Source, format, options, file.Output, &result.Warnings, &written, &empty);
        // Told with the warnings (-v, --json) and counted apart.
        result.Empty = !empty.empty();
        if (result.Empty) result.Warnings.push_back(empty);
    });
    if (!failure) {
        // A source of several pages: its pages' files, and their bytes together.
        if (written.size() > 1) {
            result.Output.clear();
            // Pages of 300 and 500 bytes give 800 in total, with their names joined by a comma.
            for (const std::string& name : written) {
                uint64_t bytes = 0;
                Exists(name, &bytes);
                result.Bytes += bytes;
                result.Output += (result.Output.empty() ? "" : ", ") + name;
            }
        } else {
            Exists(file.Output, &result.Bytes);
        }
        return finish(TFileStatus::fsConverted);
    }
    result.Message = *failure;
    result.Change = ChangeSince(before, file.Source);
    return finish(TFileStatus::fsFailed);
}

}  // namespace clarovex
