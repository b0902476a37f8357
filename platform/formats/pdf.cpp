// PDF through Poppler's core, from the file held in memory. A page is
// interpreted twice: once by a device that only notes where each image is
// drawn and how many pixels it has (no image is decoded), which gives the
// resolution, then by Splash at that resolution. Poppler reports problems
// to one callback for the whole process; each thread collects its own.
#include "platform/pdf.h"

#include <GfxState.h>
#include <GlobalParams.h>
#include <OutputDev.h>
#include <PDFDoc.h>
#include <SplashOutputDev.h>
#include <Stream.h>
#include <goo/gfile.h>
#include <splash/Splash.h>
#include <splash/SplashBitmap.h>
#include <splash/SplashClip.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/exceptions.h"
#include "platform/limits.h"
#include "platform/platform_texts.h"

namespace clarovex {

namespace {

[[noreturn]] void Refuse(const std::string& reason) {
    throw EInvalidGraphic(
        Format(platformtext::InvalidBitmapBecause, platformtext::InvalidPdf, reason.c_str()));
}

// The errors Poppler reported on this thread while they were collected (the
// first few).
struct TPopplerErrors {
    std::vector<std::string> Messages;
};
constexpr size_t KeptErrors = 5;
thread_local TPopplerErrors* collecting = nullptr;

void CollectError(ErrorCategory category, Goffset, const char* message) {
    // Warnings are worked around with the right result; configuration
    // problems (a missing font list) and unimplemented features still give a page.
    if (collecting == nullptr || category == errSyntaxWarning || category == errConfig ||
        category == errUnimplemented)
        return;
    // Both passes over a page read the same faults: each is kept once.
    std::vector<std::string>& kept = collecting->Messages;
    if (message && kept.size() < KeptErrors &&
        std::find(kept.begin(), kept.end(), message) == kept.end())
        kept.emplace_back(message);
}

// Collects the errors of one reading on this thread.
class TCollect {
public:
    TCollect() : previous_(collecting) { collecting = &errors_; }
    ~TCollect() { collecting = previous_; }
    TCollect(const TCollect&) = delete;
    TCollect& operator=(const TCollect&) = delete;

    std::string First() const { return errors_.Messages.empty() ? "" : errors_.Messages[0]; }
    const std::vector<std::string>& All() const { return errors_.Messages; }

private:
    TPopplerErrors errors_;
    TPopplerErrors* previous_;
};

// Poppler's global settings, made once for the process, with our callback.
void NeedPoppler() {
    static GlobalParamsIniter initer(CollectError);
}

// The document over the bytes; the stream is the document's.
std::unique_ptr<PDFDoc> OpenDocument(const uint8_t* data, size_t size, const TCollect& errors) {
    NeedPoppler();
    auto document = std::make_unique<PDFDoc>(new MemStream(
        reinterpret_cast<const char*>(data), 0, static_cast<Goffset>(size), Object(objNull)));
    if (!document->isOk()) {
        if (document->getErrorCode() == errEncrypted) Refuse(platformtext::PdfEncrypted);
        Refuse(errors.First().empty() ? std::string(platformtext::PdfCannotOpen) : errors.First());
    }
    return document;
}

int CountPages(PDFDoc& document) {
    const int pages = document.getNumPages();
    if (pages > MaxPdfPages) Refuse(Format(platformtext::PdfTooManyPages, MaxPdfPages));
    if (pages < 1) Refuse(platformtext::PdfNoPages);
    return pages;
}

// The time a page may take, checked by Poppler between drawing operations.
struct TBudget {
    std::chrono::steady_clock::time_point Start = std::chrono::steady_clock::now();
    double Seconds;
    bool Spent = false;
};

bool BudgetSpent(void* data) {
    auto* budget = static_cast<TBudget*>(data);
    const std::chrono::duration<double> taken = std::chrono::steady_clock::now() - budget->Start;
    if (taken.count() >= budget->Seconds) budget->Spent = true;
    return budget->Spent;
}

// Notes each image drawn on the page, on a device of 72 dpi (one unit a
// point): the largest one's resolution, and any image over the pixel limit.
class TImageLister final : public OutputDev {
public:
    bool upsideDown() override { return true; }
    bool useDrawChar() override { return false; }
    bool interpretType3Chars() override { return false; }

    void drawImageMask(GfxState* state, Object* ref, Stream* str, int width, int height,
                       bool invert, bool interpolate, bool inlineImg) override {
        Note(state, width, height);
        // The base device steps over an inline image's data.
        OutputDev::drawImageMask(state, ref, str, width, height, invert, interpolate, inlineImg);
    }
    void drawImage(GfxState* state, Object* ref, Stream* str, int width, int height,
                   GfxImageColorMap* colorMap, bool interpolate, const int* maskColors,
                   bool inlineImg) override {
        Note(state, width, height);
        OutputDev::drawImage(state, ref, str, width, height, colorMap, interpolate, maskColors,
                             inlineImg);
    }
    void drawMaskedImage(GfxState* state, Object*, Stream*, int width, int height,
                         GfxImageColorMap*, bool, Stream*, int, int, bool, bool) override {
        Note(state, width, height);
    }
    void drawSoftMaskedImage(GfxState* state, Object*, Stream*, int width, int height,
                             GfxImageColorMap*, bool, Stream*, int, int, GfxImageColorMap*,
                             bool) override {
        Note(state, width, height);
    }

    bool Found() const { return area_ > 0; }
    double DpiX() const { return dpiX_; }
    double DpiY() const { return dpiY_; }
    // The first image over the pixel limit; 0 x 0 when there is none.
    int OverWidth() const { return overWidth_; }
    int OverHeight() const { return overHeight_; }

private:
    void Note(const GfxState* state, int width, int height) {
        if (width <= 0 || height <= 0) return;
        if (!PixelCountFits(width, height) && overWidth_ == 0) {
            overWidth_ = width;
            overHeight_ = height;
        }
        // The image's unit square: its rows run along (m[0], m[1]), its
        // columns along (m[2], m[3]).
        const double* m = state->getCTM();
        const double along = std::hypot(m[0], m[1]);
        const double across = std::hypot(m[2], m[3]);
        const double area = std::fabs(m[0] * m[3] - m[1] * m[2]);
        if (!(along > 0) || !(across > 0) || !(area > 0) || !std::isfinite(area)) return;
        // An image turned a quarter has its rows upright on the page.
        const bool upright = std::fabs(m[0]) + std::fabs(m[3]) >= std::fabs(m[1]) + std::fabs(m[2]);
        const double alongDpi = width * 72.0 / along;
        const double acrossDpi = height * 72.0 / across;
        const double x = upright ? alongDpi : acrossDpi;
        const double y = upright ? acrossDpi : alongDpi;
        if (x < MinPdfImageDpi || y < MinPdfImageDpi || area <= area_) return;
        area_ = area;
        dpiX_ = std::min(x, MaxPdfDpi);
        dpiY_ = std::min(y, MaxPdfDpi);
    }

    double area_ = 0;
    double dpiX_ = 0, dpiY_ = 0;
    int overWidth_ = 0, overHeight_ = 0;
};

// Splash smooths every image drawn at less than four times its size, so
// an image drawn pixel for pixel (a scanned page at its own resolution, also
// turned by the page's /Rotate) would come out shifted by a fraction of a
// pixel. Such an image, drawn plainly (whole inside the clip, opaque,
// outside any transparency group), is copied as decoded instead.
class TPageRenderer final : public SplashOutputDev {
public:
    TPageRenderer(SplashColorPtr paper) : SplashOutputDev(splashModeRGB8, 4, false, paper, true) {}

    void beginTransparencyGroup(GfxState* state, const double* bbox, GfxColorSpace* space,
                                bool isolated, bool knockout, bool forSoftMask) override {
        ++groups_;
        SplashOutputDev::beginTransparencyGroup(state, bbox, space, isolated, knockout,
                                                forSoftMask);
    }
    void endTransparencyGroup(GfxState* state) override {
        --groups_;
        SplashOutputDev::endTransparencyGroup(state);
    }

    void drawImage(GfxState* state, Object* ref, Stream* str, int width, int height,
                   GfxImageColorMap* colorMap, bool interpolate, const int* maskColors,
                   bool inlineImg) override {
        TPlacement at;
        if (maskColors != nullptr || !Placed(state, width, height, at)) {
            SplashOutputDev::drawImage(state, ref, str, width, height, colorMap, interpolate,
                                       maskColors, inlineImg);
            return;
        }
        SplashBitmap* page = getBitmap();
        const auto rowSize = static_cast<size_t>(page->getRowSize());
        const auto pageWidth = static_cast<size_t>(page->getWidth());
        unsigned char* data = page->getDataPtr();
        unsigned char* alpha = page->getAlphaPtr();
        const bool upright = at.Along.X == 1 && at.Down.Y == 1;
        ImageStream image(str, width, colorMap->getNumPixelComps(), colorMap->getBits());
        image.reset();
        std::vector<unsigned char> rgb(static_cast<size_t>(width) * 3);
        for (int y = 0; y < height; ++y) {
            unsigned char* line = image.getLine();
            if (line == nullptr) break;
            DecodeRow(colorMap, line, width, rgb.data());
            if (upright) {
                const size_t row = static_cast<size_t>(at.Y + y);
                const size_t left = static_cast<size_t>(at.X);
                std::memcpy(data + row * rowSize + left * 3, rgb.data(), rgb.size());
                if (alpha)
                    std::memset(alpha + row * pageWidth + left, 255, static_cast<size_t>(width));
                continue;
            }
            // Turned or mirrored: each sample to its own pixel.
            for (int x = 0; x < width; ++x) {
                const auto px = static_cast<size_t>(at.X + x * at.Along.X + y * at.Down.X);
                const auto py = static_cast<size_t>(at.Y + x * at.Along.Y + y * at.Down.Y);
                std::memcpy(data + py * rowSize + px * 3, rgb.data() + static_cast<size_t>(x) * 3,
                            3);
                if (alpha) alpha[py * pageWidth + px] = 255;
            }
        }
        image.close();
    }

private:
    struct TStep {
        int X = 0, Y = 0;
    };
    // Where the image's first sample falls, and the pixel step from one
    // sample to the next along a row and down the rows.
    struct TPlacement {
        int X = 0, Y = 0;
        TStep Along, Down;
    };

    static void DecodeRow(GfxImageColorMap* colorMap, unsigned char* line, int width,
                          unsigned char* rgb) {
        if (colorMap->useRGBLine()) {
            colorMap->getRGBLine(line, rgb, width);
            return;
        }
        const auto comps = static_cast<size_t>(colorMap->getNumPixelComps());
        for (size_t x = 0; x < static_cast<size_t>(width); ++x) {
            GfxRGB c;
            colorMap->getRGB(line + x * comps, &c);
            rgb[x * 3] = colToByte(c.r);
            rgb[x * 3 + 1] = colToByte(c.g);
            rgb[x * 3 + 2] = colToByte(c.b);
        }
    }

    // A step of one whole pixel along an axis, or nothing.
    static bool UnitStep(double x, double y, TStep& step) {
        constexpr double Near = 1e-3;
        const double rx = std::round(x), ry = std::round(y);
        if (std::fabs(x - rx) > Near || std::fabs(y - ry) > Near) return false;
        if (std::fabs(rx) + std::fabs(ry) != 1) return false;
        step = {static_cast<int>(rx), static_cast<int>(ry)};
        return true;
    }

    // True when the image's samples fall on whole device pixels one for
    // one (upright, turned by quarters or mirrored), inside the page and
    // the clip, with nothing to blend.
    bool Placed(const GfxState* state, int width, int height, TPlacement& at) {
        constexpr double Near = 1e-3;
        const double* m = state->getCTM();
        Splash* drawing = getSplash();
        const SplashBitmap* page = getBitmap();
        if (groups_ != 0 || drawing == nullptr || page == nullptr || width <= 0 || height <= 0)
            return false;
        // The image's unit square: its first row at the top (v = 1).
        if (!UnitStep(m[0] / width, m[1] / width, at.Along) ||
            !UnitStep(-m[2] / height, -m[3] / height, at.Down) ||
            at.Along.X * at.Down.X + at.Along.Y * at.Down.Y != 0)
            return false;
        const double u = 0.5 / width, v = 1 - 0.5 / height;
        const double cx = m[0] * u + m[2] * v + m[4] - 0.5;
        const double cy = m[1] * u + m[3] * v + m[5] - 0.5;
        if (std::fabs(cx - std::round(cx)) > Near || std::fabs(cy - std::round(cy)) > Near)
            return false;
        if (!(std::fabs(cx) < 1e7) || !(std::fabs(cy) < 1e7)) return false;
        at.X = static_cast<int>(std::lround(cx));
        at.Y = static_cast<int>(std::lround(cy));
        // The pixels the image covers.
        const int lastX = at.X + (width - 1) * at.Along.X + (height - 1) * at.Down.X;
        const int lastY = at.Y + (width - 1) * at.Along.Y + (height - 1) * at.Down.Y;
        const int left = std::min(at.X, lastX), right = std::max(at.X, lastX);
        const int top = std::min(at.Y, lastY), bottom = std::max(at.Y, lastY);
        if (left < 0 || top < 0 || right >= page->getWidth() || bottom >= page->getHeight())
            return false;
        if (state->getFillOpacity() != 1 || state->getBlendMode() != gfxBlendNormal ||
            drawing->getSoftMask() != nullptr || drawing->getInNonIsolatedGroup())
            return false;
        // A clip of paths would need its own test: only a rectangle is taken.
        SplashClip* clip = drawing->getClip();
        // Splash ends the page's clip just short of its last pixel's edge.
        return clip != nullptr && clip->getNumPaths() == 0 && clip->getXMin() <= left + Near &&
               clip->getYMin() <= top + Near && clip->getXMax() >= right + 1 - 2 * Near &&
               clip->getYMax() >= bottom + 1 - 2 * Near;
    }

    int groups_ = 0;
};

// The page's shown size in points: its crop box, turned by its own rotation.
void ShownSize(PDFDoc& document, int number, double& widthPoints, double& heightPoints) {
    const bool turned = document.getPageRotate(number) % 180 != 0;
    const double boxWidth = document.getPageCropWidth(number);
    const double boxHeight = document.getPageCropHeight(number);
    widthPoints = turned ? boxHeight : boxWidth;
    heightPoints = turned ? boxWidth : boxHeight;
}

// A side in pixels at `dpi`, as Splash sizes its page.
double RenderedSide(double points, double dpi) {
    return std::floor(points * dpi / 72 + 0.5);
}

[[noreturn]] void RefuseSpent(int page, double seconds) {
    throw EInvalidGraphic(
        Format(platformtext::PdfOverBudget, platformtext::InvalidPdf, page + 1, seconds));
}

}  // namespace

int CountPdfPages(const uint8_t* data, size_t size) {
    TCollect errors;
    const std::unique_ptr<PDFDoc> document = OpenDocument(data, size, errors);
    return CountPages(*document);
}

void ReadPdfPage(const uint8_t* data, size_t size, int page, TBitmap& bitmap, TPdfPageInfo* info,
                 double seconds) {
    TCollect errors;
    const std::unique_ptr<PDFDoc> document = OpenDocument(data, size, errors);
    if (page < 0 || page >= CountPages(*document))
        Refuse(Format(platformtext::PdfNoSuchPage, page + 1));
    const int number = page + 1;
    TBudget budget{.Seconds = seconds};

    double widthPoints = 0, heightPoints = 0;
    ShownSize(*document, number, widthPoints, heightPoints);
    if (!(widthPoints > 0) || !(heightPoints > 0)) Refuse(platformtext::PdfNoPixels);

    TImageLister lister;
    document->displayPage(&lister, number, 72, 72, 0, false, true, false, BudgetSpent, &budget);
    if (budget.Spent) RefuseSpent(page, seconds);
    if (lister.OverWidth() > 0) {
        Refuse(Format(platformtext::PdfImageOverLimit, static_cast<long long>(lister.OverWidth()),
                      static_cast<long long>(lister.OverHeight()),
                      static_cast<unsigned long long>(MaxPixelCount)));
    }
    const double dpiX = lister.Found() ? lister.DpiX() : DefaultPdfDpi;
    const double dpiY = lister.Found() ? lister.DpiY() : DefaultPdfDpi;
    const double width = RenderedSide(widthPoints, dpiX);
    const double height = RenderedSide(heightPoints, dpiY);
    if (!(width <= static_cast<double>(MaxPixelCount)) ||
        !(height <= static_cast<double>(MaxPixelCount)) ||
        !PixelCountFits(static_cast<int64_t>(width), static_cast<int64_t>(height))) {
        throw EInvalidGraphic(Format(platformtext::PdfOverLimit, platformtext::InvalidPdf, number,
                                     dpiX, width, height,
                                     static_cast<unsigned long long>(MaxPixelCount)));
    }
    if (width < 1 || height < 1) Refuse(platformtext::PdfNoPixels);

    SplashColor paper;
    paper[0] = paper[1] = paper[2] = 255;
    TPageRenderer splash(paper);
    splash.setFontAntialias(true);
    splash.setVectorAntialias(true);
    splash.startDoc(document.get());
    document->displayPage(&splash, number, dpiX, dpiY, 0, false, true, false, BudgetSpent, &budget);
    if (budget.Spent) RefuseSpent(page, seconds);
    const SplashBitmap* rendered = splash.getBitmap();
    if (rendered == nullptr || rendered->getWidth() < 1 || rendered->getHeight() < 1 ||
        !PixelCountFits(rendered->getWidth(), rendered->getHeight()))
        Refuse(platformtext::PdfNoPixels);

    const int w = rendered->getWidth(), h = rendered->getHeight();
    TBitmap loaded;
    loaded.Allocate(w, h, pf24bit);
    const uint8_t* rows = rendered->getDataPtr();
    const auto rowSize = static_cast<size_t>(rendered->getRowSize());
    for (int y = 0; y < h; ++y) {
        const uint8_t* in = rows + static_cast<size_t>(y) * rowSize;
        uint8_t* out = loaded.ScanLine(y);
        for (int x = 0; x < w; ++x, in += 3, out += 3) {
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
        }
    }
    if (info) {
        info->WidthPoints = widthPoints;
        info->HeightPoints = heightPoints;
        info->DpiX = w * 72.0 / widthPoints;
        info->DpiY = h * 72.0 / heightPoints;
        info->Errors = errors.All();
    }
    bitmap.TakeContents(loaded);
}

TSourceProbe ProbePdfFile(int fd, double seconds) {
    NeedPoppler();
    const int own = dup(fd);
    if (own < 0) Refuse(platformtext::PdfCannotOpen);
    // The file outlives the document, which reads it as it needs to.
    const std::unique_ptr<GooFile> file = GooFile::open(own);
    if (!file) {
        close(own);
        Refuse(platformtext::PdfCannotOpen);
    }
    const auto document = std::make_unique<PDFDoc>(
        new FileStream(file.get(), 0, false, file->size(), Object(objNull)));
    if (!document->isOk()) Refuse(platformtext::PdfCannotOpen);
    TSourceProbe probe;
    probe.Pages = CountPages(*document);
    TBudget budget{.Seconds = seconds};
    // Pages left when the time is spent: at the highest resolution listed.
    double spentDpiX = DefaultPdfDpi, spentDpiY = DefaultPdfDpi;
    double largest = 0;
    for (int number = 1; number <= probe.Pages; ++number) {
        double widthPoints = 0, heightPoints = 0;
        ShownSize(*document, number, widthPoints, heightPoints);
        if (!(widthPoints > 0) || !(heightPoints > 0)) continue;
        double dpiX = spentDpiX, dpiY = spentDpiY;
        if (!budget.Spent) {
            TImageLister lister;
            document->displayPage(&lister, number, 72, 72, 0, false, true, false, BudgetSpent,
                                  &budget);
            if (!budget.Spent) {
                dpiX = lister.Found() ? lister.DpiX() : DefaultPdfDpi;
                dpiY = lister.Found() ? lister.DpiY() : DefaultPdfDpi;
                spentDpiX = std::max(spentDpiX, dpiX);
                spentDpiY = std::max(spentDpiY, dpiY);
            }
        }
        const double width = RenderedSide(widthPoints, dpiX);
        const double height = RenderedSide(heightPoints, dpiY);
        if (width * height > largest) {
            largest = width * height;
            // Sides beyond any int are clamped (the page is refused before rendering).
            constexpr double Side = 0x7FFFFFFF;
            probe.Width = static_cast<int64_t>(std::min(width, Side));
            probe.Height = static_cast<int64_t>(std::min(height, Side));
        }
    }
    return probe;
}

}  // namespace clarovex
