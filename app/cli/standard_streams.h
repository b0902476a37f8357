// One source to one named output: "-o FILE.png" (or .gif, .pdf), "-" as the
// source for standard input and "-o -" for standard output. The pipeline
// reads and writes files, so the streams pass through a temporary folder.
#pragma once

#include <string>
#include <vector>

#include "app/core/options.h"

namespace clarovex {

// True for what -o names as one output file rather than a folder: "-", or a
// name ending in .png, .gif or .pdf (any case) that is not an existing folder.
bool IsOutputFileName(const std::string& name);

// The writer for an output file of that name: its extension's format, an
// indexed PNG kept for ".png"; "-" keeps the format in effect.
TOutputFormat FormatForOutputFile(const std::string& name, TOutputFormat inEffect);

// A private folder under $TMPDIR (else /tmp), removed with all it holds.
class TTemporaryFolder {
public:
    TTemporaryFolder();
    ~TTemporaryFolder();
    TTemporaryFolder(const TTemporaryFolder&) = delete;
    TTemporaryFolder& operator=(const TTemporaryFolder&) = delete;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// Removes the folders of every TTemporaryFolder alive, for a process about to
// end by a signal.
void RemoveTemporaryFolders() noexcept;

// An image read from standard input, with the extension its signature gives.
struct TStandardInput {
    std::vector<char> Bytes;
    const char* Extension = "";  // ".jpg", ".png" or ".bmp"
};

// Reads standard input to its end. Raises for an empty input and for one
// that is no JPEG, BMP or PNG.
TStandardInput ReadStandardInput();

// Writes the input into the folder as "stdin" with its extension; returns
// the file's path.
std::string SaveStandardInput(const TStandardInput& input, const std::string& folder);

// Copies the file to standard output; raises when it cannot be written.
void CopyToStandardOutput(const std::string& file);

}  // namespace clarovex
