/*
 * Holds the codec's message wording as constant tables, so that code raising an error picks a text
 * by field name and carries no literal of its own. One table is a struct of messages, the other an
 * array of zlib status texts reached through a lookup that checks the code first. Everything here
 * is string literals fixed before any code runs, so callers share the pointers and must not free
 * them.
 */
#include "png/png_texts.h"

namespace clarovex {

// The values are matched to the fields of TPngTexts by position alone; the names in the comments
// are not checked. As every field is a const char*, two swapped entries would still compile and
// give the wrong message, and one left off the end would be a null pointer. A new text therefore
// goes at the same place here and in the struct. Entries with % marks are printf patterns, whose
// specifiers must keep the order and types of their arguments.
const TPngTexts PngTexts = {
    /*CriticalChunkExists*/
    "The program tried to add a existent critical chunk to the current image which is not "
    "allowed.",
    /*CannotAddChunk*/
    "It's not allowed to add a new chunk because the current image is invalid.",
    /*ChunksNotCompatible*/ "The chunks must be compatible to be assigned.",
    /*NoSuchPaletteEntry*/ "There is no such palette entry.",
    /*OutOfResources*/
    "Some operation could not be performed because the system is out of resources. Close some "
    "windows and try again.",
    /*UnexpectedEnd*/
    "This \"Portable Network Graphics\" image is invalid because the decoder found an unexpected "
    "end of the file.",
    /*InvalidCRC*/
    "This \"Portable Network Graphics\" image is not valid because it contains invalid pieces of "
    "data (crc error)",
    /*InvalidIHDR*/
    "The \"Portable Network Graphics\" image could not be loaded because one of its main piece of "
    "data (ihdr) might be corrupted",
    /*MissingMultipleIDAT*/
    "This \"Portable Network Graphics\" image is invalid because it has missing image parts.",
    /*ZLIBError*/ "Could not decompress the image because it contains invalid compressed data.",
    /*InvalidPalette*/ "The \"Portable Network Graphics\" image contains an invalid palette.",
    /*InvalidFileHeader*/
    "The file being readed is not a valid \"Portable Network Graphics\" image because it contains "
    "an invalid header. This file may be corruped, try obtaining it again.",
    /*IHDRNotFirst*/
    "This \"Portable Network Graphics\" image is not supported or it might be invalid.\r\n"
    "(IHDR chunk is not the first)",
    /*SizeExceeds*/
    "This \"Portable Network Graphics\" image is not supported because either it's width or "
    "height exceeds the maximum size, which is 65535 pixels length.",
    /*UnknownCriticalChunk*/
    "This \"Portable Network Graphics\" image contains an unknown critical part which could not "
    "be decoded.",
    /*UnknownCompression*/
    "This \"Portable Network Graphics\" image is encoded with an unknown compression scheme which "
    "could not be decoded.",
    /*UnknownInterlace*/
    "This \"Portable Network Graphics\" image uses an unknown interlace scheme which could not be "
    "decoded.",
    /*NoImageData*/ "This \"Portable Network Graphics\" image contains no data.",
    /*CannotChangeTransparent*/
    "Setting bit transparency color is not allowed for png images containing alpha value for "
    "each pixel (COLOR_RGBALPHA and COLOR_GRAYSCALEALPHA)",
    /*HeaderNotPresent*/
    "This operation is not valid because the current image contains no valid header.",
    /*InvalidNewSize*/ "The new size provided for image resizing is invalid.",
    /*ExceedsPixelLimit*/
    "This \"Portable Network Graphics\" image of %u x %u pixels exceeds the limit of %llu pixels.",
    /*DeflateError*/ "Could not compress the image data.",
    /*NoBitmapFormat*/
    "This \"Portable Network Graphics\" image of bit depth %d and colour type %d cannot be copied "
    "into a bitmap.",
};

// Runs upward from the lowest code without gaps, because the position is the code plus 6: -3 gives
// index 3, "data error (-3)", and 0 gives index 6.
const char* const ZLibStatusTexts[9] = {
    "incompatible version (-6)",
    "buffer error (-5)",
    "insufficient memory (-4)",
    "data error (-3)",
    "stream error (-2)",
    "file error (-1)",
    "(0)",
    "stream end (1)",
    "need dictionary (2)",
};

// ZMessage falls back on this when zlib leaves no message of its own in the stream.
const char* ZLibStatusText(int code) {
    // Both ends are tested before indexing: -6 reaches entry 0 and 2 reaches entry 8, the last.
    if (code >= -6 && code <= 2) return ZLibStatusTexts[code + 6];
    // An empty text, not nullptr, since ZMessage builds a std::string straight from the result.
    return "";
}

}  // namespace clarovex
