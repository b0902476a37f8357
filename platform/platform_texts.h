// Every message text of the graphics platform, defined once. Patterns are
// printf patterns for Format; the comment after each names its arguments.
#pragma once

namespace clarovex::platformtext {

// Graphics and the picture container.
inline constexpr const char* CannotAssign = "Cannot assign a %s to a %s";  // source, destination
inline constexpr const char* NoClass = "nil";  // the source class of an absent source
inline constexpr const char* UnknownExtension = "Unknown picture file extension (.%s)";

// Bitmaps.
inline constexpr const char* ScanLineOutOfRange = "Scan line index out of range";
inline constexpr const char* BitmapOverLimit =
    "Bitmap of %d x %d pixels exceeds the limit of %llu pixels";  // width, height, limit
inline constexpr const char* BitmapSizeOverflows = "Bitmap size overflows";
inline constexpr const char* OutOfMemory = "Out of memory";

// BMP files. Reasons follow InvalidBitmap after ": ".
inline constexpr const char* InvalidBitmap = "Bitmap image is not valid";
inline constexpr const char* InvalidBitmapBecause = "%s: %s";  // InvalidBitmap, reason
inline constexpr const char* BmpOverLimit =
    "%s: %lld x %lld pixels exceeds the limit of %llu pixels";  // InvalidBitmap, w, h, limit
inline constexpr const char* BmpUnsupportedCompression = "unsupported compression";
inline constexpr const char* BmpUnsupportedBitCount = "unsupported bit count";
inline constexpr const char* BmpNegativeWidth = "negative width";
inline constexpr const char* BmpFileShorterThanHeader =
    "the file is shorter than its header states";
inline constexpr const char* BmpTopDownRunLength = "a run-length coded bitmap cannot be top-down";
inline constexpr const char* BmpDataOffsetBeyondEnd =
    "the pixel data offset lies beyond the end of the file";
inline constexpr const char* BmpColorTableTooLong = "the colour table does not fit the file";
inline constexpr const char* BmpDataLargerThanFile = "the pixel data is larger than the file";
inline constexpr const char* BmpRunLengthTooShort =
    "the compressed data is too short for the image size";
inline constexpr const char* BmpDataShorterThanImage = "the pixel data is shorter than the image";
inline constexpr const char* BmpRunOutsideImage = "the run-length data runs outside the image";
inline constexpr const char* BmpCustomFormat = "custom pixel format";
inline constexpr const char* BmpTooLargeToWrite = "Bitmap image is too large for a BMP file";

// JPEG files.
inline constexpr const char* JpegTooManyScans = "JPEG image has more than %d scans";  // limit
inline constexpr const char* JpegTooMuchWork =
    "JPEG image of %u x %u pixels asks for more decoding passes (%d scans so far) than its data "
    "can describe";  // width, height, scans
inline constexpr const char* JpegOverLimit =
    "JPEG image of %u x %u pixels exceeds the limit of %llu pixels";  // width, height, limit
inline constexpr const char* JpegDataTooShort =
    "JPEG image of %u x %u pixels cannot come from %zu bytes of data";  // width, height, bytes

// Netpbm files. Reasons follow InvalidPnm after ": " (InvalidBitmapBecause).
inline constexpr const char* InvalidPnm = "PNM image is not valid";
inline constexpr const char* PnmOverLimit =
    "%s: %lld x %lld pixels exceeds the limit of %llu pixels";  // InvalidPnm, w, h, limit
inline constexpr const char* PnmNoMagic = "the file does not start with P1 to P7";
inline constexpr const char* PnmBadHeader = "the header is damaged or cut short";
inline constexpr const char* PnmBadMaxval = "the maximum sample value is not 1 to 65535";
inline constexpr const char* PnmBadDepth = "a PAM image has a depth of 1 to 4";
inline constexpr const char* PnmCutShort = "the pixel data is shorter than the image";
inline constexpr const char* PnmSampleOverMaxval = "a sample exceeds the maximum value";
inline constexpr const char* PnmBadPlainSample = "a plain sample is not a decimal number";

// TIFF files. Reasons (libtiff's own text where it gives one) follow
// InvalidTiff after ": " (InvalidBitmapBecause).
inline constexpr const char* InvalidTiff = "TIFF image is not valid";
inline constexpr const char* TiffOverLimit =
    "%s: %lld x %lld pixels exceeds the limit of %llu pixels";  // InvalidTiff, w, h, limit
inline constexpr const char* TiffCannotOpen = "libtiff cannot read its header";
inline constexpr const char* TiffCannotDecode = "libtiff cannot decode its pixels";
inline constexpr const char* TiffNoPixels = "the page has no pixels";
inline constexpr const char* TiffTooManyPages = "it has more than %d pages";  // limit
inline constexpr const char* TiffNoSuchPage = "it has no page %d";            // page from 1
inline constexpr const char* TiffStripTooLarge =
    "a strip of %llu bytes exceeds the limit of %llu bytes";  // size, limit
inline constexpr const char* TiffTileTooLarge =
    "a tile of %llu bytes exceeds the limit of %llu bytes";  // size, limit

// WebP files. Reasons follow InvalidWebp after ": " (InvalidBitmapBecause).
inline constexpr const char* InvalidWebp = "WebP image is not valid";
inline constexpr const char* WebpOverLimit =
    "%s: %lld x %lld pixels exceeds the limit of %llu pixels";  // InvalidWebp, w, h, limit
inline constexpr const char* WebpAnimated = "an animation is not a source";
inline constexpr const char* WebpUnsupported = "libwebp does not support its features";
inline constexpr const char* WebpCutShort = "the data is cut short";
inline constexpr const char* WebpDamaged = "libwebp cannot decode it";

// HEIF files. Reasons (libheif's own text where it gives one) follow
// InvalidHeif after ": " (InvalidBitmapBecause).
inline constexpr const char* InvalidHeif = "HEIF image is not valid";
inline constexpr const char* HeifOverLimit =
    "%s: %lld x %lld pixels exceeds the limit of %llu pixels";  // InvalidHeif, w, h, limit
inline constexpr const char* HeifTooManyImages = "it has more than %d images";  // limit
inline constexpr const char* HeifCannotDecode = "libheif cannot decode it";

// PDF documents. Reasons (Poppler's own text where it gives one) follow
// InvalidPdf after ": " (InvalidBitmapBecause).
inline constexpr const char* InvalidPdf = "PDF document is not valid";
inline constexpr const char* PdfCannotOpen = "Poppler cannot read it";
inline constexpr const char* PdfEncrypted = "it is encrypted and needs a password";
inline constexpr const char* PdfNoPages = "it has no pages";
inline constexpr const char* PdfTooManyPages = "it has more than %d pages";  // limit
inline constexpr const char* PdfNoSuchPage = "it has no page %d";            // page from 1
inline constexpr const char* PdfNoPixels = "the page has no area";
inline constexpr const char* PdfImageOverLimit =
    "an image of %lld x %lld pixels exceeds the limit of %llu pixels";  // w, h, limit
inline constexpr const char* PdfOverLimit =
    "%s: page %d at %.0f dpi is %.0f x %.0f pixels, over the limit of %llu pixels";
// InvalidPdf, page from 1, dpi, w, h, limit
inline constexpr const char* PdfOverBudget =
    "%s: page %d was not rendered within %g s";  // InvalidPdf, page from 1, seconds

// Streams and files.
inline constexpr const char* StreamReadError = "Stream read error";
inline constexpr const char* StreamWriteError = "Stream write error";
inline constexpr const char* CannotOpenFile = "Cannot open file \"%s\". %s";      // name, reason
inline constexpr const char* CannotCreateFile = "Cannot create file \"%s\". %s";  // name, reason
inline constexpr const char* CannotWriteFile = "Cannot write file \"%s\". %s";    // name, reason
inline constexpr const char* IsAFolder = "It is a folder";
inline constexpr const char* NotARegularFile = "It is not a regular file";
inline constexpr const char* OutputExists = "the output exists";
inline constexpr const char* CannotKeepExisting =
    "The file system cannot put a file in place without replacing one";

// Settings files.
inline constexpr const char* CannotReadSettingsFile =
    "Cannot read settings file \"%s\": %s";                                    // name, reason
inline constexpr const char* CannotReadSettings = "Cannot read settings: %s";  // reason
inline constexpr const char* SettingsNotUtf16 = "it is not valid UTF-16 text";
inline constexpr const char* SettingsBinary = "it holds binary data, not text";
inline constexpr const char* SettingsTooLarge = "it is larger than 1 MiB";

}  // namespace clarovex::platformtext
