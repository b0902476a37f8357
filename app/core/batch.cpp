// The batch run: check the source, read the settings, convert, write.
#include "app/core/batch.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "app/core/core_texts.h"
#include "app/core/pipeline.h"
#include "platform/exceptions.h"
#include "platform/platform_texts.h"

namespace clarovex {

// The checks run from the file to its name to its size, so an empty file with an unknown extension
// is reported for the extension.
const TSourceFormat& CheckBatchSource(const std::string& source) {
    struct stat info {};
    if (stat(source.c_str(), &info) != 0) {
        throw EFOpenError(Format(platformtext::CannotOpenFile, source.c_str(), strerror(errno)));
    }
    if (S_ISDIR(info.st_mode)) throw EFOpenError(Format(texts::SourceIsFolder, source.c_str()));
    const std::string extension = UpperExtension(source);
    const TSourceFormat* format = FindSourceFormat(extension, TLoadMode::lmBatch);
    if (format == nullptr) {
        // The lookup uses the upper-case extension, but the message quotes the user's spelling:
        // "scan.Xyz" gives ".Xyz" here and "Xyz" below.
        const std::string asWritten = source.substr(source.size() - extension.size());
        const std::string bare = asWritten.empty() ? asWritten : asWritten.substr(1);
        if (bare.empty()) throw EInvalidGraphic(texts::NoExtension);
        throw EInvalidGraphic(Format(platformtext::UnknownExtension, bare.c_str()));
    }
    // Only a regular file is judged by its size, since a pipe can report 0 and still deliver data.
    if (S_ISREG(info.st_mode) && info.st_size == 0) throw EInvalidGraphic(texts::EmptyFile);
    return *format;
}

int RunBatch(const std::string& source, const std::string& iniPath, std::string& error,
             std::string* empty) {
    const std::optional<std::string> failure = ConversionFailure([&] {
        // Settings are read first, so when both they and the source are bad, the settings error is
        // the one returned.
        const TConversionOptions settings = ReadBatchSettings(iniPath);
        const TSourceFormat& format = CheckBatchSource(source);
        // Held locally so that the caller's string is touched only after ConvertFile has returned
        // without raising.
        std::string nothingLeft;
        ConvertFile(source, format, settings, OutputFileName(source, settings.OutputFormat()),
                    nullptr, nullptr, &nothingLeft);
        if (!nothingLeft.empty() && empty != nullptr) *empty = nothingLeft;
    });
    if (!failure) return 0;
    error = *failure;
    return 1;
}

}  // namespace clarovex
