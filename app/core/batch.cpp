// The batch run: check the source, read the settings, convert, write.
#include "app/core/batch.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "app/core/core_texts.h"
#include "app/core/pipeline.h"
#include "platform/exceptions.h"
#include "platform/platform_texts.h"

namespace clarovex {

const TSourceFormat& CheckBatchSource(const std::string& source) {
    struct stat info {};
    if (stat(source.c_str(), &info) != 0) {
        throw EFOpenError(Format(platformtext::CannotOpenFile, source.c_str(), strerror(errno)));
    }
    if (S_ISDIR(info.st_mode)) throw EFOpenError(Format(texts::SourceIsFolder, source.c_str()));
    const std::string extension = UpperExtension(source);
    const TSourceFormat* format = FindSourceFormat(extension, TLoadMode::lmBatch);
    if (format == nullptr) {
        const std::string asWritten = source.substr(source.size() - extension.size());
        const std::string bare = asWritten.empty() ? asWritten : asWritten.substr(1);
        throw EInvalidGraphic(Format(platformtext::UnknownExtension, bare.c_str()));
    }
    return *format;
}

int RunBatch(const std::string& source, const std::string& iniPath, std::string& error,
             std::string* empty) {
    try {
        const TBatchSettings settings = ReadBatchSettings(iniPath);
        const TSourceFormat& format = CheckBatchSource(source);
        std::string nothingLeft;
        ConvertFile(source, format, settings, OutputFileName(source, settings.OutputFormat()),
                    nullptr, &nothingLeft);
        if (!nothingLeft.empty() && empty != nullptr) *empty = source + ": " + nothingLeft;
        return 0;
    } catch (const Exception& e) {
        error = e.Message;
    } catch (const std::bad_alloc&) {
        error = texts::OutOfMemory;
    } catch (const std::exception& e) {
        error = e.what();
    }
    if (error.empty()) error = texts::ConversionFailed;
    return 1;
}

}  // namespace clarovex
