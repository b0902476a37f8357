// Floor: Poppler rendering the first page of a PDF with Splash into 8-bit
// RGB on white at a given resolution (300 dpi unless told), from the file,
// nothing else. Prints medians as key=value pairs.
#include <GlobalParams.h>
#include <PDFDoc.h>
#include <SplashOutputDev.h>
#include <goo/GooString.h>
#include <splash/SplashBitmap.h>

#include <memory>

#include "bench/floor_common.h"

using namespace clarovex::floorbench;

namespace {

// Poppler's messages about a damaged file are dropped here, so only this program's own error line
// reaches stderr.
void Quiet(ErrorCategory, Goffset, const char*) {}

}  // namespace

int main(int argc, char** argv) {
    double dpi = 300;
    std::vector<char*> rest;
    // Takes --dpi and its value out before the shared parser sees the arguments. "prog a.pdf --dpi
    // 150 --runs 3" leaves "prog a.pdf --runs 3" and sets dpi to 150. A last --dpi without a value
    // is passed on.
    for (int i = 0; i < argc; ++i) {
        if (std::string(argv[i]) == "--dpi" && i + 1 < argc) {
            dpi = std::atof(argv[++i]);
        } else {
            rest.push_back(argv[i]);
        }
    }
    Options o =
        ParseOptions(static_cast<int>(rest.size()), rest.data(), "IN.pdf [--runs N] [--dpi N]");
    // Poppler's global settings must exist before a document is opened and outlive it, so this
    // stands outside the loop.
    GlobalParamsIniter initer(Quiet);
    std::vector<double> renderMs;
    int width = 0, height = 0;
    for (int run = 0; run < o.Runs; ++run) {
        auto t0 = Clock::now();
        PDFDoc doc(std::make_unique<GooString>(o.Input.c_str()));
        if (!doc.isOk() || doc.getNumPages() < 1) {
            std::fprintf(stderr, "floor_pdf_render: cannot open %s\n", o.Input.c_str());
            return 1;
        }
        SplashColor paper;
        paper[0] = paper[1] = paper[2] = 255;
        // Rows are padded to a multiple of 4 bytes: 5 pixels take 16 bytes, not 15.
        SplashOutputDev splash(splashModeRGB8, 4, false, paper, true);
        splash.setFontAntialias(true);
        splash.setVectorAntialias(true);
        // The device needs the document before it draws a page, as its font setup depends on it.
        splash.startDoc(&doc);
        // Pages count from 1. A page 612 points wide at 300 dpi comes out 612 * 300 / 72 = 2550
        // pixels wide.
        doc.displayPage(&splash, 1, dpi, dpi, 0, false, true, false);
        width = splash.getBitmap()->getWidth();
        height = splash.getBitmap()->getHeight();
        renderMs.push_back(MsSince(t0));
    }
    std::printf("floor_pdf_render width=%d height=%d runs=%d render_ms=%.2f\n", width, height,
                o.Runs, Median(renderMs));
    return 0;
}
