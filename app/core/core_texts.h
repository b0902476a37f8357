// Texts of the conversion and of batch mode, in one place.
#pragma once

namespace clarovex::texts {

// A source whose name has no extension (or ends in the full stop).
inline constexpr const char* NoExtension = "Unknown picture file extension: the name has none";
inline constexpr const char* SourceIsFolder =
    "Cannot open file \"%s\". It is a folder, not an image";
inline constexpr const char* NoPixels = "The image has no pixels";
// A source of no bytes at all, said so instead of a decoder's guess.
inline constexpr const char* EmptyFile = "empty file";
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
inline constexpr const char* OutsideImage =
    "The rectangle to keep (CropRect) lies outside the image";
inline constexpr const char* ExifDamaged =
    "The EXIF data is damaged; what cannot be read is ignored";
inline constexpr const char* ExifBadOrientation =
    "The EXIF orientation %d is not one of 1 to 8; it is ignored";
inline constexpr const char* ExifBadResolution = "The EXIF resolution is not usable; it is ignored";
inline constexpr const char* NoSourceDensity =
    "The source states no resolution; no physical size is written";
inline constexpr const char* DensityOutOfRange =
    "The resolution is beyond what a PNG can state; no physical size is written";
// width, height in points
inline constexpr const char* PdfPageOutOfRange =
    "The PDF page would be %s x %s pt, and a PDF page's sides run from 3 to 14400 pt: give a "
    "resolution (DPI) or size (Width, Height) that fits";
inline constexpr const char* GifHasNoDensity =
    "A GIF cannot carry a physical size; none is written";
inline constexpr const char* TargetTooLarge =
    "The target size of %lld x %lld pixels exceeds the limit of %llu pixels";
inline constexpr const char* BudgetNotReached =
    "MaxBytes=%s: the result does not fit; the smallest file reached is %llu bytes";

// Tracing the mark into outlines.
inline constexpr const char* TraceTooComplex =
    "The mark is too complex to trace: its outlines need more than %lld points; nothing is "
    "written";
inline constexpr const char* TraceTooSlow =
    "Tracing the mark took longer than %g seconds; nothing is written";

// A speck or hole size in mm2 on a source without a resolution: key, size, pixels.
inline constexpr const char* SpeckSizeAssumesDpi =
    "%s=%gmm2: the source states no resolution; 300 dpi is assumed (%lld pixels)";
// RGBLevel=auto on an image without a clear paper peak: the level kept.
inline constexpr const char* NoPaperPeak =
    "RGBLevel=auto: the image has no clear paper peak; the level %d is kept";
// An empty result and its likely cause.
inline constexpr const char* NothingIsLeft = "nothing is left: every pixel became paper";
inline constexpr const char* EmptyNoInk = "the source has nothing darker than its paper";
inline constexpr const char* EmptyAllGrey =
    "the image is all grey, and every pure grey becomes white: Greys=keep (--keep-greys) "
    "judges greys by the level and keeps black and grey ink";
inline constexpr const char* EmptyGreyInk =
    "the ink is pure grey or black, and every pure grey becomes white: Greys=keep "
    "(--keep-greys) keeps it";
inline constexpr const char* EmptyLevel =
    "no ink is darker than the level: a higher RGBLevel (or RGBLevel=auto, Paper=auto) keeps "
    "lighter ink";
// Empty=fail: the conversion fails instead of writing an empty result.
inline constexpr const char* EmptyFails = "Nothing is left: every pixel became paper; %s";

}  // namespace clarovex::texts
