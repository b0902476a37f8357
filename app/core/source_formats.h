// Which source files convert, and through which loader: one table for batch
// mode, the command line and the window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace clarovex {

enum class TSourceLoader { slJpeg, slBmp, slPng, slPnm, slTiff, slWebp, slHeif, slPdf };

// Which front end asks: the window opens and takes drops; batch mode and the
// command line convert files given by path.
enum class TLoadMode { lmInteractive, lmBatch };

struct TSourceFormat {
    const char* Extension;  // upper-cased, with the full stop
    TSourceLoader Loader;
    bool Window;           // converts in the window (open and drop)
    bool Batch;            // converts in batch mode and on the command line
    const char* MimeType;  // as the desktop entry and the metainfo list it
};

// The entry of an upper-cased extension for the mode; nullptr when the mode
// has no loader for it.
const TSourceFormat* FindSourceFormat(const std::string& upperExtension, TLoadMode mode);
// Every extension the mode converts, upper-cased with the full stop, in the table's order.
std::vector<std::string> SourceExtensions(TLoadMode mode);

// Every row of the table, in its order.
const TSourceFormat* SourceFormatsBegin();
const TSourceFormat* SourceFormatsEnd();

// The table's extensions as file patterns, lower-cased: "*.jpg;*.jpeg;...".
std::string SourceFilePatterns();

// The loader whose signature the first bytes of a file carry; nullptr when
// they carry none that a loader knows.
const TSourceFormat* FormatOfSignature(const uint8_t* head, size_t size);
// How many first bytes FormatOfSignature needs at most.
inline constexpr size_t SignatureBytes = 16;

// The loader's name for messages ("JPEG").
const char* LoaderName(TSourceLoader loader);

// The format the file's content calls for: the one its signature names, or
// `named` (the extension's) when the signature names none or the same loader.
// `mismatch`, when given, receives a warning naming both when they differ.
const TSourceFormat& RecogniseSource(const std::string& path, const TSourceFormat& named,
                                     std::string* mismatch = nullptr);

}  // namespace clarovex
