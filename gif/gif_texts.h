// Every message text of the GIF module, defined once, and the module's
// exception class. Fatal conditions raise EGIFException with one of these
// texts; non-fatal ones travel through TGIFImage::OnProblem with severity 1.
#pragma once

#include "platform/exceptions.h"

namespace clarovex {

CLAROVEX_EXCEPTION(EGIFException, Exception);

namespace giftext {

// Object model.
inline constexpr const char* ObjectTypeNotSupported = "Object type not supported for operation";
inline constexpr const char* ImageWidthTooSmall = "Image width too small for contained frames";
inline constexpr const char* ImageHeightTooSmall = "Image height too small for contained frames";
inline constexpr const char* ImageExceedsScreen = "Image exceeds Logical Screen size";
inline constexpr const char* ColorTableOverflow = "Color table overflow";
inline constexpr const char* InvalidColorIndex = "Invalid color index";
inline constexpr const char* ColorTableEmpty = "Color table is empty";
inline constexpr const char* ImageIsEmpty = "Image is empty";
inline constexpr const char* InvalidPixelCoordinates = "Invalid pixel coordinates";
inline constexpr const char* NoColorTable = "No global or local color table defined";
inline constexpr const char* UnsupportedClipboardFormat = "Unsupported clipboard format";
inline constexpr const char* ClipboardStoreFailed = "Failed to store GIF on clipboard";
inline constexpr const char* InvalidReductionMethod = "Invalid reduction method";
// A frame larger than any reader may allocate (see platform/limits.h).
inline constexpr const char* ImageTooLarge = "Image dimensions exceed the pixel limit";
inline constexpr const char* ImageDataTooShort = "Image data too short for the image dimensions";
// The platform's error for a payload operation that the class leaves abstract.
inline constexpr const char* AbstractCall = "Abstract Error";

// Writing and encoding.
inline constexpr const char* UnsupportedVersion = "Unsupported GIF version";
inline constexpr const char* InvalidStreamOperation = "Invalid stream operation";
inline constexpr const char* ColorNotInTable = "Color not in color table";

// Reading and decoding.
inline constexpr const char* PrematureEnd = "Premature end of data";
inline constexpr const char* InvalidSignature = "Invalid GIF signature";
inline constexpr const char* UnknownBlockType = "Unknown GIF block type";
inline constexpr const char* DecoderUnderrun = "Decoder bit buffer under-run";
inline constexpr const char* CircularTableEntry = "Circular decoder table entry";
inline constexpr const char* InvalidTrailer = "Invalid Image trailer";
inline constexpr const char* InvalidData = "Invalid GIF data";

// Extensions.
inline constexpr const char* UnknownExtension = "Unknown extension type";
inline constexpr const char* InvalidIntroducer = "Invalid extension introducer";
inline constexpr const char* ExtensionMismatch =
    "Internal error: Extension Instance does not match Extension Label";
inline constexpr const char* UnsupportedAppBlockSize =
    "Unsupported Application Extension block size";

// Bitmap import and colour reduction.
inline constexpr const char* UnsupportedPixelFormat = "Unsupported PixelFormat";
inline constexpr const char* InvalidImageDimensions = "Invalid image dimensions";
inline constexpr const char* ImageHasNoDIB = "Image has no DIB";
inline constexpr const char* DIBAllocationFailed = "Failed to allocate memory for GIF DIB";
inline constexpr const char* OutOfSystemResources = "Out of system resources";
// Raised by the platform's row access, repeated here for the writer's own check.
inline constexpr const char* ScanLineOutOfRange = "Scan line index out of range";

// Progress messages.
inline constexpr const char* ProgressLoading = "Loading...";
inline constexpr const char* ProgressSaving = "Saving...";
inline constexpr const char* ProgressConverting = "Converting...";
inline constexpr const char* ProgressRendering = "Rendering...";
inline constexpr const char* ProgressCopying = "Copying...";
inline constexpr const char* ProgressOptimizing = "Optimizing...";

// Registration with the picture container and the clipboard.
inline constexpr const char* FileExtension = "GIF";
inline constexpr const char* FormatDescription = "GIF Image";
inline constexpr const char* ClipboardFormatName = "GIF Image";

// Signature and version texts.
inline constexpr const char* Signature = "GIF";
inline constexpr const char* Version87a = "87a";
inline constexpr const char* Version89a = "89a";

}  // namespace giftext
}  // namespace clarovex
