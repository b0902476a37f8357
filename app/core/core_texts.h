// Texts of the conversion and of batch mode, in one place.
#pragma once

namespace clarovex::texts {

// The platform's file-open text, for a source that is not there.
inline constexpr const char* CannotOpenFile = "Cannot open file \"%s\". %s";
inline constexpr const char* SourceIsFolder =
    "Cannot open file \"%s\". It is a folder, not an image";
// The picture container's text, with the extension as written.
inline constexpr const char* UnknownExtension = "Unknown picture file extension (.%s)";
inline constexpr const char* NoPixels = "The image has no pixels";
inline constexpr const char* OutOfMemory = "Out of memory";
inline constexpr const char* ConversionFailed = "Conversion failed";
// A settings value that cannot be used: key, value, what the key takes.
inline constexpr const char* BadSetting = "%s=%s: expected %s";

}  // namespace clarovex::texts
