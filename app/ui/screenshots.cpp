// Pictures of the windows for people without a desktop at hand (and for the
// README): the main window with a converted sample (its previews fitted),
// both preview windows, the result window zoomed to 400% over the
// checkerboard, the settings panel, and small before/after views of the
// sample. With "--main" only the main window, named for the device pixel
// ratio (main-window@2x.png at 200%).
#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QTemporaryDir>
#include <cstdio>
#include <string>

#include "app/core/pipeline.h"
#include "app/ui/gui_application.h"
#include "app/ui/interactive.h"
#include "app/ui/options_form.h"
#include "app/ui/png_form.h"
#include "app/ui/preview_forms.h"
#include "app/ui/translations.h"
#include "app/ui/ui_texts.h"
#include "platform/exceptions.h"
#include "png/png_object.h"

namespace clarovex {

namespace {

// A print colour that shows the recolouring plainly.
constexpr TColor SamplePrintColor = RGB(112, 32, 160);
constexpr int ThumbnailWidth = 360;

// The picture over a checkerboard, so that its transparent parts show as such.
QImage OverCheckerboard(const TPicture& picture) {
    TGraphic* graphic = picture.Graphic();
    if (graphic == nullptr || graphic->Empty()) return {};
    TBitmap bitmap;
    bitmap.Allocate(graphic->Width(), graphic->Height(), pf24bit);
    constexpr int cell = 16;
    for (int y = 0; y < bitmap.Height(); y += cell) {
        for (int x = 0; x < bitmap.Width(); x += cell) {
            bitmap.Canvas().BrushColor = ((x + y) / cell) % 2 ? RGB(204, 204, 204) : clWhite;
            bitmap.Canvas().FillRect(Rect(x, y, x + cell, y + cell));
        }
    }
    graphic->Draw(bitmap.Canvas(), Rect(0, 0, graphic->Width(), graphic->Height()));
    return BitmapToImage(bitmap);
}

QImage Thumbnail(const QImage& image) {
    if (image.width() <= ThumbnailWidth) return image;
    return image.scaledToWidth(ThumbnailWidth, Qt::SmoothTransformation);
}

void Save(const QImage& image, const QDir& folder, const char* name) {
    const QString path = folder.filePath(name);
    if (!image.save(path, "PNG")) throw Exception("cannot write " + path.toStdString());
    std::printf("%s\n", path.toLocal8Bit().constData());
}

}  // namespace

// The result window at 400% over the checkerboard, on the left edge of the
// mark at its middle height, in a window of a size for the README.
QImage Inspector(TRPForm& window, const TWorkingImage& result) {
    window.resize(560, 380);
    window.SetBackdrop(TBackdrop::bdCheckerboard);
    const TRect mark = MarkBounds(result);
    window.SetZoom(1);
    window.SetZoom(4, QPoint(3, 23));
    // The mark's left edge a little right of the window's, at mid height.
    const QPoint at(mark.Left * 4 - 80, (mark.Top + mark.Bottom) / 2 * 4 - 170);
    window.HorzScrollBar->setValue(at.x());
    window.VertScrollBar->setValue(at.y());
    QApplication::processEvents();
    return window.grab().toImage();
}

int RunScreenshots(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s FOLDER SAMPLE [--main]\n",
                     argc > 0 ? argv[0] : "screenshot");
        return 2;
    }
    const bool mainOnly = argc > 3 && std::string(argv[3]) == "--main";
    // A screen the sample's preview windows fit on (1206 x 925).
    QTemporaryFile screen;
    UseOffscreenScreen(screen, QSize(1280, 1024));
    // The pictures show the defaults, and nothing is remembered for the user.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    QApplication application(argc, argv);
    InstallTranslations(application);
    QApplication::setApplicationDisplayName(QString::fromUtf8(texts::Title));
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    const QString sample = QString::fromLocal8Bit(argv[2]);
    try {
        if (!folder.exists() && !QDir().mkpath(folder.path())) {
            throw Exception("cannot create " + folder.path().toStdString());
        }
        TInteractiveWindows windows;
        TPngForm& form = *windows.PngForm;
        form.show();
        form.OpenSource(sample);
        form.SetPrintColor(SamplePrintColor);
        QApplication::processEvents();
        if (mainOnly) {
            const qreal dpr = form.devicePixelRatioF();
            Save(form.grab().toImage(), folder,
                 dpr == 1 ? "main-window.png"
                          : ("main-window@" + std::to_string(int(dpr)) + "x.png").c_str());
            return 0;
        }
        Save(form.grab().toImage(), folder, "main-window.png");

        form.ShowSourceWindow();
        QApplication::processEvents();
        Save(windows.SPForm->grab().toImage(), folder, "source-window.png");
        form.ShowResultWindow();
        QApplication::processEvents();
        Save(windows.RPForm->grab().toImage(), folder, "result-window.png");
        Save(Inspector(*windows.RPForm, *form.FullResult(form.WindowOptions())), folder,
             "result-400.png");

        form.ShowOptions();
        QApplication::processEvents();
        Save(form.OptionsForm()->grab().toImage(), folder, "options-window.png");

        const TPicture& source = form.SourcePicture();
        Save(Thumbnail(RenderPicture(source, clWhite, source.Width(), source.Height())), folder,
             "sample-before.png");
        // The whole result: the preview holds a copy sized for it.
        TPicture result;
        const TConversionOptions options = form.WindowOptions();
        result.TakeGraphic(MakeResultPng(*form.FullResult(options), options));
        Save(Thumbnail(OverCheckerboard(result)), folder, "sample-after.png");
    } catch (const Exception& e) {
        std::fprintf(stderr, "screenshot: %s\n", e.Message.c_str());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "screenshot: %s\n", e.what());
        return 1;
    }
    return 0;
}

}  // namespace clarovex
