// PDF pages rendered by Poppler's core (Splash, 8-bit RGB on white paper),
// each at the resolution of the largest image on it (a scanned page is one
// image) or at DefaultPdfDpi when it has none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/bitmap.h"
#include "platform/source_probe.h"

namespace clarovex {

// What a rendered page states beside its pixels.
struct TPdfPageInfo {
    // The page's shown size (its crop box, turned by its /Rotate) in points.
    double WidthPoints = 0, HeightPoints = 0;
    // The density of the rendering: its pixels over the page's shown size in
    // inches, so that the page keeps its physical size.
    double DpiX = 0, DpiY = 0;
    // What Poppler reported and read past (a fault in a content stream),
    // each once, the first few: the page is rendered as a viewer shows it.
    std::vector<std::string> Errors;
};

// The resolution of a page without images, and the bounds of the one an
// image gives: images drawn at less than MinPdfImageDpi (a stretched strip,
// a background of a few pixels) do not count, and an image's resolution
// above MaxPdfDpi is taken as MaxPdfDpi.
inline constexpr double DefaultPdfDpi = 300;
inline constexpr double MinPdfImageDpi = 72;
inline constexpr double MaxPdfDpi = 1200;
// More pages than this are refused.
inline constexpr int MaxPdfPages = 1000;
// A page whose listing and rendering together take longer is refused.
inline constexpr double PdfRenderSeconds = 60;

// The number of pages. Raises EInvalidGraphic "PDF document is not valid:
// <reason>" for a document Poppler cannot open (damaged beyond repair,
// encrypted with a password) and for more than MaxPdfPages pages.
int CountPdfPages(const uint8_t* data, size_t size);

// Renders page `page` (from 0) into `bitmap` as pf24bit. Before rendering:
// the page's images are listed, none may be over the pixel limit, and the
// page at the resolution chosen must be within it. The listing and the
// rendering stop after `seconds`, which refuses the page. On failure the
// bitmap keeps what it held.
void ReadPdfPage(const uint8_t* data, size_t size, int page, TBitmap& bitmap,
                 TPdfPageInfo* info = nullptr, double seconds = PdfRenderSeconds);

// The time ProbePdfFile spends listing the pages' images.
inline constexpr double PdfProbeSeconds = 2;

// The pages of the open file `fd` (read through the descriptor as Poppler
// needs it) and the largest one in pixels at the resolution ReadPdfPage would
// render it at: each page's images listed as ReadPdfPage lists them, none
// decoded. Pages not listed within `seconds` are taken at the highest
// resolution found so far (at least DefaultPdfDpi). The same refusals as
// CountPdfPages.
TSourceProbe ProbePdfFile(int fd, double seconds = PdfProbeSeconds);

// True when the bytes start as a PDF file does ("%PDF-").
bool LooksLikePdf(const uint8_t* head, size_t size);

}  // namespace clarovex
