// The PNG module's message texts, defined once as data (png_texts.cpp). Every
// exception of the codec carries one of these exactly.
#pragma once

namespace clarovex {

struct TPngTexts {
    const char* CriticalChunkExists;  // AddChunk: a critical or second unique chunk
    const char* CannotAddChunk;       // AddChunk: list lacks IHDR or IEND
    const char* ChunksNotCompatible;  // CopyChunk of IHDR, PLTE, gAMA
    const char* NoSuchPaletteEntry;   // PLTE entry access
    const char* OutOfResources;       // EPNGOutMemory
    const char* UnexpectedEnd;        // EPngUnexpectedEnd
    const char* InvalidCRC;           // EPngInvalidCRC
    const char* InvalidIHDR;          // EPngInvalidIHDR
    const char* MissingMultipleIDAT;  // EPNGMissingMultipleIDAT
    const char* ZLIBError;          // EPNGZLIBError, before CR LF, " Description: " and the status
    const char* InvalidPalette;     // EPNGInvalidPalette
    const char* InvalidFileHeader;  // EPNGInvalidFileHeader
    const char* IHDRNotFirst;       // EPNGIHDRNotFirst
    const char* SizeExceeds;        // EPNGSizeExceeds
    const char* UnknownCriticalChunk;     // EPNGUnknownCriticalChunk
    const char* UnknownCompression;       // EPNGUnknownCompression
    const char* UnknownInterlace;         // EPNGUnknownInterlace
    const char* NoImageData;              // EPNGNoImageData
    const char* CannotChangeTransparent;  // EPNGCannotChangeTransparent
    const char* HeaderNotPresent;         // EPNGHeaderNotPresent
    const char* InvalidNewSize;           // EPNGInvalidNewSize
    // Texts of this codec's own checks, as printf patterns.
    const char* ExceedsPixelLimit;  // EPNGOutMemory: width, height, limit (%u, %u, %llu)
    const char* DeflateError;       // EPNGZLIBError of the encoder, before CR LF and the status
    const char* NoBitmapFormat;     // AssignTo a bitmap: bit depth, colour type (%d, %d)
};

extern const TPngTexts PngTexts;

// zlib status texts indexed by return code + 6 (-6 .. 2).
extern const char* const ZLibStatusTexts[9];
// The refusals of TPNGObject::StrictReading.
inline constexpr const char* MissingPaletteText =
    "This \"Portable Network Graphics\" image is not valid because it is a palette image "
    "without a palette (PLTE).";
inline constexpr const char* UnknownFilterText =
    "This \"Portable Network Graphics\" image is not valid because a row has the unknown "
    "filter type %d.";

// The status text of a zlib return code ("data error (-3)"); empty for a
// code outside -6 .. 2.
const char* ZLibStatusText(int code);

}  // namespace clarovex
