#include "app/cli/convert_job.h"

#include <sys/stat.h>

#include <chrono>
#include <new>

#include "app/core/batch.h"
#include "app/core/core_texts.h"
#include "app/core/pipeline.h"

namespace clarovex {

namespace {

bool Exists(const std::string& path, uint64_t* bytes = nullptr) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) return false;
    if (bytes != nullptr) *bytes = static_cast<uint64_t>(info.st_size);
    return true;
}

}  // namespace

TFileResult ConvertPlannedFile(const TPlannedFile& file, const TConversionOptions& options,
                               TOverwritePolicy policy) {
    const auto start = std::chrono::steady_clock::now();
    TFileResult result{file.Source, file.Output, TFileStatus::fsFailed, "", 0, 0, {}};
    auto finish = [&](TFileStatus status) {
        result.Status = status;
        result.Milliseconds =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        return result;
    };
    if (policy != TOverwritePolicy::opOverwrite && Exists(file.Output)) {
        result.Message = "the output exists";
        return finish(policy == TOverwritePolicy::opSkipExisting ? TFileStatus::fsSkipped
                                                                 : TFileStatus::fsFailed);
    }
    try {
        const TSourceFormat& format = CheckBatchSource(file.Source);
        std::vector<std::string> written;
        ConvertFile(file.Source, format, options, file.Output, &result.Warnings, &written);
        // A source of several pages: its pages' files, and their bytes together.
        if (written.size() > 1) {
            result.Output.clear();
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
    } catch (const Exception& e) {
        result.Message = e.Message;
    } catch (const std::bad_alloc&) {
        result.Message = texts::OutOfMemory;
    } catch (const std::exception& e) {
        result.Message = e.what();
    }
    if (result.Message.empty()) result.Message = texts::ConversionFailed;
    return finish(TFileStatus::fsFailed);
}

}  // namespace clarovex
