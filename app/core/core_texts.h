// Texts of the conversion and of batch mode, in one place.
#pragma once

namespace clarovex::texts {

inline constexpr const char* SourceIsFolder =
    "Cannot open file \"%s\". It is a folder, not an image";
inline constexpr const char* NoPixels = "The image has no pixels";
inline constexpr const char* OutOfMemory = "Out of memory";
inline constexpr const char* ConversionFailed = "Conversion failed";
// A source whose content is of another format than its extension says:
// the extension as written (without its stop), the format read.
inline constexpr const char* ContentIsOtherFormat =
    "The file is named .%s but its content is %s; it is read as %s";
// A settings value that cannot be used: key, value, what the key takes.
inline constexpr const char* BadSetting = "%s=%s: expected %s";

// Sources of several pages: the number of pages; a page and a warning of it.
inline constexpr const char* NoPageSelected = "Pages: none of the source's %d page(s) is selected";
inline constexpr const char* PageWarning = "page %d: %s";
// A problem Poppler worked around while it read a PDF.
inline constexpr const char* PdfReported = "Poppler: %s";

// Fitting the mark to documents.
inline constexpr const char* NothingLeft = "The page has nothing left after background removal";
inline constexpr const char* ExifDamaged =
    "The EXIF data is damaged; what cannot be read is ignored";
inline constexpr const char* ExifBadOrientation =
    "The EXIF orientation %d is not one of 1 to 8; it is ignored";
inline constexpr const char* ExifBadResolution = "The EXIF resolution is not usable; it is ignored";
inline constexpr const char* NoSourceDensity =
    "The source states no resolution; no physical size is written";
inline constexpr const char* GifHasNoDensity =
    "A GIF cannot carry a physical size; none is written";
inline constexpr const char* TargetTooLarge =
    "The target size of %lld x %lld pixels exceeds the limit of %llu pixels";
inline constexpr const char* BudgetNotReached =
    "MaxBytes=%llu: the result does not fit; the smallest file reached is %llu bytes";

}  // namespace clarovex::texts
