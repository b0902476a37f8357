// The batch run: check the source, load, apply the rules, write the result.
#include "app/core/batch.h"

#include <cerrno>
#include <cstring>
#include <new>

#include "platform/exceptions.h"
#include "png/png_object.h"

namespace clarovex {

namespace {

void Convert(const std::string& source, const TBatchSettings& settings) {
    if (!FileExists(source)) {
        throw EFOpenError(Format("Cannot open file \"%s\". %s", source.c_str(), strerror(ENOENT)));
    }
    const std::string extension = UpperExtension(source);
    if (extension != ".JPG" && extension != ".JPEG" && extension != ".BMP" && extension != ".PNG") {
        // The picture container's own text, with the extension as written.
        const std::string asWritten = source.substr(source.size() - extension.size());
        const std::string bare = asWritten.empty() ? asWritten : asWritten.substr(1);
        throw EInvalidGraphic(Format("Unknown picture file extension (.%s)", bare.c_str()));
    }

    TImage work;
    LoadWorkingBitmap(source, extension, work, TLoadMode::lmBatch);
    ApplyPixelRules(*work.Picture().Bitmap(), settings.Rules);

    const bool gif = settings.Gif();
    const std::string output = BatchOutputFileName(source, gif);
    if (gif) {
        SaveTransparentGif(work, output);
    } else {
        MakeTransparentPng(work)->SaveToFile(output);
    }
}

}  // namespace

int RunBatch(const std::string& source, const std::string& iniPath, std::string& error) {
    try {
        Convert(source, ReadBatchSettings(iniPath));
        return 0;
    } catch (const Exception& e) {
        error = e.Message;
    } catch (const std::bad_alloc&) {
        error = "Out of memory";
    } catch (const std::exception& e) {
        error = e.what();
    }
    if (error.empty()) error = "Conversion failed";
    return 1;
}

}  // namespace clarovex
