// The PNG codec's exception classes. All derive directly from the platform's
// Exception (none from another PNG class); each carries its text of
// png_texts.h, and EPngError one of several.
#pragma once

#include <cstdint>
#include <string>

#include "platform/exceptions.h"
#include "png/png_texts.h"

namespace clarovex {

// A PNG exception kind whose default text is PngTexts.Field.
#define CLAROVEX_PNG_EXCEPTION(Name, Field)                                   \
    class Name : public Exception {                                           \
    public:                                                                   \
        Name() : Exception(PngTexts.Field) {}                                 \
        explicit Name(std::string message) : Exception(std::move(message)) {} \
    }

CLAROVEX_PNG_EXCEPTION(EPngError, CannotAddChunk);
CLAROVEX_PNG_EXCEPTION(EPNGOutMemory, OutOfResources);
CLAROVEX_PNG_EXCEPTION(EPngUnexpectedEnd, UnexpectedEnd);
CLAROVEX_PNG_EXCEPTION(EPngInvalidCRC, InvalidCRC);
CLAROVEX_PNG_EXCEPTION(EPngInvalidIHDR, InvalidIHDR);
CLAROVEX_PNG_EXCEPTION(EPNGMissingMultipleIDAT, MissingMultipleIDAT);
CLAROVEX_PNG_EXCEPTION(EPNGZLIBError, ZLIBError);
CLAROVEX_PNG_EXCEPTION(EPNGInvalidPalette, InvalidPalette);
CLAROVEX_PNG_EXCEPTION(EPNGInvalidFileHeader, InvalidFileHeader);
CLAROVEX_PNG_EXCEPTION(EPNGIHDRNotFirst, IHDRNotFirst);
CLAROVEX_PNG_EXCEPTION(EPNGSizeExceeds, SizeExceeds);
CLAROVEX_PNG_EXCEPTION(EPNGUnknownCriticalChunk, UnknownCriticalChunk);
CLAROVEX_PNG_EXCEPTION(EPNGUnknownCompression, UnknownCompression);
CLAROVEX_PNG_EXCEPTION(EPNGUnknownInterlace, UnknownInterlace);
CLAROVEX_PNG_EXCEPTION(EPNGNoImageData, NoImageData);
CLAROVEX_PNG_EXCEPTION(EPNGCannotChangeTransparent, CannotChangeTransparent);
CLAROVEX_PNG_EXCEPTION(EPNGHeaderNotPresent, HeaderNotPresent);
CLAROVEX_PNG_EXCEPTION(EPNGInvalidNewSize, InvalidNewSize);

#undef CLAROVEX_PNG_EXCEPTION

// The zlib error of the image data decoder: the fixed text, CR LF,
// " Description: " and the zlib status text of the code.
EPNGZLIBError MakeZLibError(int zlibCode);
// The zlib error of the image data encoder, in the same form.
EPNGZLIBError MakeDeflateError(int zlibCode);
// EPNGOutMemory for an image over the platform's pixel limit, naming its size.
EPNGOutMemory MakePixelLimitError(uint64_t width, uint64_t height);

}  // namespace clarovex
