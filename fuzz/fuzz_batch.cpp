// Fuzz target: the whole batch conversion of one source file written by the
// fuzzer into a private folder, with an optional settings file, and the
// failure-safety promise checked after every run: a failed conversion leaves
// an existing output as it was, and no run leaves any other file behind.
//
// Input layout:
//   byte 0      control: bits 0-1 source extension (.JPG .JPEG .BMP .PNG),
//               bit 2 an old output file exists before the run,
//               bit 3 a settings file follows, bit 4 lower-case extension,
//               bit 5 through RunBatch itself (which turns every exception
//               into its error text, so only sanitizer reports and the
//               checks below can fail there), bit 6 the outputs' names are
//               taken by folders (the write must fail and leave them)
//   [byte 1]    with bit 3: length n of the settings text
//   [n bytes]   with bit 3: the settings file
//   rest        the source file
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "app/core/batch.h"
#include "app/core/pipeline.h"
#include "fuzz/fuzz_support.h"
#include "gif/gif_image.h"
#include "platform/exceptions.h"
#include "platform/picture.h"
#include "png/png_object.h"

using namespace clarovex;
namespace fs = std::filesystem;

namespace {

const std::vector<uint8_t> OldOutput = {'o', 'l', 'd', ' ', 'o', 'u', 't', 'p', 'u', 't'};

[[noreturn]] void Fail(const char* what, const std::string& detail) {
    fuzz::Fail("fuzz_batch", what, detail);
}

std::string& Folder() {
    static std::string folder;
    return folder;
}

void RemoveFolder() {
    std::error_code ignored;
    if (!Folder().empty()) fs::remove_all(Folder(), ignored);
}

const std::string& WorkFolder() {
    if (Folder().empty()) {
        std::string pattern = (fs::temp_directory_path() / "clarovex-fuzz-batch-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) Fail("cannot make a work folder", pattern);
        Folder() = pattern;
        std::atexit(RemoveFolder);
    }
    return Folder();
}

void WriteFile(const std::string& path, const uint8_t* data, size_t size) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!file) Fail("cannot write", path);
}

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The steps of RunBatch, without its catch-all: only the platform's own
// exceptions are an orderly failure here.
void Convert(const std::string& source, const std::string& iniPath) {
    const TConversionOptions settings = ReadBatchSettings(iniPath);
    const TSourceFormat* format = FindSourceFormat(UpperExtension(source), TLoadMode::lmBatch);
    if (format == nullptr) Fail("the batch loader has no reader for", source);
    ConvertFile(source, *format, settings, OutputFileName(source, settings.OutputFormat()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t control = data[0];
    size_t at = 1;
    const bool withSettings = (control & 0x08) != 0;
    size_t settingsSize = 0;
    if (withSettings) {
        if (size < 2) return 0;
        settingsSize = data[1];
        at = 2;
        if (size - at < settingsSize) return 0;
    }
    const uint8_t* settingsText = data + at;
    at += settingsSize;

    static const char* const Extensions[2][4] = {{".JPG", ".JPEG", ".BMP", ".PNG"},
                                                 {".jpg", ".jpeg", ".bmp", ".png"}};
    const std::string folder = WorkFolder();
    const std::string source = folder + "/scan" + Extensions[(control >> 4) & 1][control & 3];
    const std::string iniPath = folder + "/clarovex.INI";
    WriteFile(source, data + at, size - at);
    if (withSettings) WriteFile(iniPath, settingsText, settingsSize);

    // Every possible output, so whichever the settings pick is already there.
    const std::string outputs[3] = {OutputFileName(source, TOutputFormat::ofPng),
                                    OutputFileName(source, TOutputFormat::ofGif),
                                    OutputFileName(source, TOutputFormat::ofPdf)};
    // A TIFF of several pages (read by its content) writes one output a page.
    int pages = 1;
    try {
        pages = SourcePageCount(source, *FindSourceFormat(".PNG", TLoadMode::lmBatch));
    } catch (const Exception&) {
    }
    std::vector<std::string> targets(std::begin(outputs), std::end(outputs));
    for (int page = 1; pages > 1 && page <= pages; ++page)
        for (const std::string& output : outputs)
            targets.push_back(PageOutputName(source, output, page));
    const bool folderOutput = (control & 0x40) != 0;
    const bool oldOutput = !folderOutput && (control & 0x04) != 0;
    if (oldOutput) {
        for (const std::string& output : targets)
            WriteFile(output, OldOutput.data(), OldOutput.size());
    }
    if (folderOutput) {
        for (const std::string& output : targets) fs::create_directory(output);
    }

    bool converted = false;
    std::string error;
    if (control & 0x20) {
        converted = RunBatch(source, iniPath, error) == 0;
        if (!converted && error.empty()) Fail("a failure without a message", source);
    } else {
        try {
            Convert(source, iniPath);
            converted = true;
        } catch (const Exception& e) {
            error = e.Message;
            if (error.empty()) Fail("a failure without a message", source);
        }
    }

    std::set<std::string> allowed(targets.begin(), targets.end());
    allowed.insert(source);
    allowed.insert(iniPath);
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (!allowed.count(entry.path().string()))
            Fail("a stray file is left behind", entry.path().string());
    }
    if (folderOutput) {
        if (converted) Fail("a conversion wrote over a folder", source);
        for (const std::string& output : targets) {
            if (!fs::is_directory(output) || !fs::is_empty(output))
                Fail("a folder in the way was changed", output);
        }
    }
    // Pages are written one by one: a page that fails leaves those before it
    // written, each file whole.
    if (!converted && oldOutput && pages == 1) {
        for (const std::string& output : outputs) {
            if (ReadFile(output) != OldOutput)
                Fail("a failed conversion changed the old output", error);
        }
    }
    if (converted) {
        const TOutputFormat format = ReadBatchSettings(iniPath).OutputFormat();
        const bool gif = format == TOutputFormat::ofGif;
        const std::string& output = outputs[gif ? 1 : format == TOutputFormat::ofPdf ? 2 : 0];
        // A source of several pages has written the pages its settings pick.
        std::vector<std::string> written;
        if (pages == 1) written.push_back(output);
        for (int page = 1; pages > 1 && page <= pages; ++page) {
            const std::string name = PageOutputName(source, output, page);
            if (fs::exists(name) && (!oldOutput || ReadFile(name) != OldOutput))
                written.push_back(name);
        }
        if (written.empty()) Fail("a conversion of several pages wrote none", source);
        for (const std::string& name : written) {
            try {
                if (format == TOutputFormat::ofPdf) {
                    if (ReadFile(name).size() < 8) Fail("the written PDF is empty", name);
                } else if (gif) {
                    TGIFImage image;
                    image.LoadFromFile(name);
                } else {
                    TPNGObject image;
                    image.LoadFromFile(name);
                }
            } catch (const Exception& e) {
                Fail("the written output does not load", e.Message);
            }
        }
    }

    for (const auto& entry : fs::directory_iterator(folder)) fs::remove_all(entry.path());
    return 0;
}
