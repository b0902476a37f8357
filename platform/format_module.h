// The source format readers (TIFF, WebP, HEIF, PDF) live in a module of their
// own that the program loads at the first source needing one, so that a run
// that reads none never loads their libraries. This header is shared by the
// module and the program's side of it; only C types cross.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// The formats the module reads.
enum ClarovexFormat { ClarovexTiff = 1, ClarovexWebp = 2, ClarovexHeif = 3, ClarovexPdf = 4 };

// How a call ended: what the reader raised, told apart so that the program
// raises the same kind.
enum ClarovexFormatStatus {
    ClarovexOk = 0,
    ClarovexInvalidGraphic = 1,
    ClarovexOutOfMemory = 2,
    ClarovexOtherError = 3,
    ClarovexNoMemory = 4,
    ClarovexOutOfResources = 5,
    ClarovexInvalidOperation = 6,
};

// One call's result, filled by the module. Its memory (rows, exif, warnings,
// error) belongs to the module until ClarovexFreeFormatResult releases it.
struct ClarovexFormatResult {
    int Status;
    // The reader's message when Status is not ClarovexOk.
    char* Error;
    // ClarovexCountFormatPages and ClarovexProbeFormat: the number of pages.
    int Pages;
    // ClarovexReadFormatPage: the picture as a 24-bit bitmap stores it, the
    // bottom row first, each row Stride bytes apart. The block comes from
    // malloc: the program may take it (setting Rows to null) and free it.
    // ClarovexProbeFormat: the largest page's size (Rows stays null).
    int Width, Height;
    uint8_t* Rows;
    size_t Stride;
    // The density in dots per inch (0 when not stated) and the TIFF
    // Orientation tag (0 when absent).
    double DpiX, DpiY;
    int Orientation;
    // A PDF page's shown size in points.
    double WidthPoints, HeightPoints;
    // HEIF: the primary image's Exif block and whether its transformations
    // swapped the sides.
    uint8_t* Exif;
    size_t ExifSize;
    int SidesSwapped;
    // PDF: what Poppler reported and read past.
    char** Warnings;
    int WarningCount;
};

// The module's entry points. They throw nothing; each returns the Status it
// stored. `result` starts zeroed by the caller.
int ClarovexCountFormatPages(int format, const uint8_t* data, size_t size,
                             ClarovexFormatResult* result);
int ClarovexReadFormatPage(int format, const uint8_t* data, size_t size, int page, double seconds,
                           ClarovexFormatResult* result);
// Reads the header of the open regular file `fd` (TIFF, HEIF or PDF), not
// its pixels: the pages and the largest one's size. `seconds` bounds a PDF's
// listing of its pages' images.
int ClarovexProbeFormat(int format, int fd, double seconds, ClarovexFormatResult* result);
void ClarovexFreeFormatResult(ClarovexFormatResult* result);
}

namespace clarovex {

// The module's file name, looked for in lib/clarovex/ beside the executable
// and one folder up (the build tree's programs and tests), then in the
// installed library folder relative to the executable's folder.
inline constexpr char FormatModuleName[] = "clarovex_formats.so";

}  // namespace clarovex
