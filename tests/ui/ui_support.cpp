/*
 * Makes a synthetic scan in memory, writes it to disk in several formats, and drives the real
 * windows through their dialogs, drops and colour choices. MakeScan is the one source of picture
 * data here: the file writers encode it, and InkPoint and PencilPoint return pixels known to lie
 * inside its two squares. DescribedConversion and ReaderMessage call the core loaders and writers
 * directly, which gives tests an expected result obtained without a window. SetUp must redirect
 * the configuration folder before it creates the windows, and attaches the conversion counter
 * last. A modal dialog blocks its caller, so whatever answers it has to be in place before the
 * click that opens it.
 */
#include "tests/ui/ui_support.h"

#include <jpeglib.h>

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QMimeData>
#include <QtTest/QTest>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "app/core/pipeline.h"
#include "app/core/settings.h"
#include "app/ui/controls.h"
#include "gif/gif_image.h"
#include "platform/stream.h"
#include "png/png_object.h"

namespace clarovex::test {

namespace {

// The bounds are half open and use integer division: a 64 x 48 scan has ink at x 8 to 23 and y 12
// to 35. InkPoint must stay inside them.
bool InInk(int x, int y, int w, int h) {
    return x >= w / 8 && x < 3 * w / 8 && y >= h / 4 && y < 3 * h / 4;
}
// The same rows as the ink, mirrored across the middle: x 40 to 55 in a scan 64 wide, so the two
// areas never meet.
bool InPencil(int x, int y, int w, int h) {
    return x >= 5 * w / 8 && x < 7 * w / 8 && y >= h / 4 && y < 3 * h / 4;
}

// ASSERT_NE leaves only this function, so a file that cannot be opened fails the test while the
// caller goes on.
void WriteJpeg(const std::string& path, const TBitmap& bitmap) {
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << path;
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr jerr{};
    // The error manager has to be in place before the compressor is created. The standard one ends
    // the process on a fatal error, so the calls below have no results to check.
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, file);
    cinfo.image_width = static_cast<JDIMENSION>(bitmap.Width());
    cinfo.image_height = static_cast<JDIMENSION>(bitmap.Height());
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // The defaults depend on the input colour space, so they come after it, and they set a quality
    // of their own, so the wanted one comes after them.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 100, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<uint8_t> row(static_cast<size_t>(bitmap.Width()) * 3);
    for (int y = 0; y < bitmap.Height(); ++y) {
        bitmap.ReadRowBGR(y, 0, bitmap.Width(), row.data());
        // ReadRowBGR gives blue first and JCS_RGB expects red first, so the outer bytes of each
        // pixel change places.
        for (size_t i = 0; i < row.size(); i += 3) std::swap(row[i], row[i + 2]);
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    // Finishing writes out the data still buffered, so the file must stay open until after it.
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::fclose(file);
}

}  // namespace

std::unique_ptr<TBitmap> MakeScan(int width, int height) {
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->Allocate(width, height, pf24bit);
    std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const TColor c = InInk(x, y, width, height)      ? InkColor
                             : InPencil(x, y, width, height) ? PencilColor
                                                             : PaperColor;
            // Blue goes first: an ink pixel is stored as 170, 70, 40.
            row[x * 3] = GetBValue(c);
            row[x * 3 + 1] = GetGValue(c);
            row[x * 3 + 2] = GetRValue(c);
        }
        bitmap->WriteRowBGR(y, 0, width, row.data());
    }
    return bitmap;
}

// The centre of the ink square: (16, 24) in a 64 x 48 scan. Change it together with InInk.
QPoint InkPoint(int width, int height) {
    return {width / 4, height / 2};
}
QPoint PencilPoint(int width, int height) {
    return {3 * width / 4, height / 2};
}

void WriteScan(const std::string& path, TFileKind kind, int width, int height) {
    const auto bitmap = MakeScan(width, height);
    switch (kind) {
        case TFileKind::fkBmp:
            bitmap->SaveToFile(path);
            break;
        case TFileKind::fkPng: {
            TPNGObject png;
            png.Assign(bitmap.get());
            png.SaveToFile(path);
            break;
        }
        case TFileKind::fkJpeg:
            WriteJpeg(path, *bitmap);
            break;
    }
}

void WriteDenseScan(const std::string& path, int width, int height, double dpi) {
    TWorkingImage image;
    // The scan made here is destroyed at the end of this statement.
    image.Bitmap.Assign(MakeScan(width, height).get());
    image.DpiX = image.DpiY = dpi;
    TConversionOptions options;
    options.KeepDpi = true;
    MakeResultPng(image, options)->SaveToFile(path);
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    // The temporary stream closes at the end of the statement, so the file is complete on return.
    // Binary mode keeps line ends as given.
    std::ofstream(path, std::ios::binary) << bytes;
}

// A file that cannot be opened reads as an empty string.
std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string DescribedConversion(const std::string& path, const PixelRules& rules, bool gif) {
    const TSourceFormat* format = FindSourceFormat(UpperExtension(path), TLoadMode::lmInteractive);
    // An ASSERT cannot be used in a function that returns a value, hence the EXPECT followed by an
    // explicit return.
    EXPECT_NE(format, nullptr);
    if (format == nullptr) return {};
    TWorkingImage image;
    LoadSource(path, *format, image);
    TBitmap& bitmap = image.Bitmap;
    // The rules change the bitmap in place and must run before the transparent picture is made
    // from it.
    ApplyPixelRules(bitmap, rules);
    TMemoryStream stream;
    if (gif) {
        MakeTransparentGif(bitmap)->SaveToStream(stream);
    } else {
        MakeTransparentPng(bitmap)->SaveToStream(stream);
    }
    return {stream.Bytes().begin(), stream.Bytes().end()};
}

PixelRules WindowRules(TColor printColor) {
    PixelRules rules;
    rules.GreyToWhite = false;
    // White stands for no recolouring: clWhite leaves Stamp off, while clRed turns it on with red
    // as the colour.
    rules.Stamp = printColor != clWhite;
    rules.StampColor = printColor;
    return rules;
}

std::string ReaderMessage(const std::string& path) {
    const TSourceFormat* format = FindSourceFormat(UpperExtension(path), TLoadMode::lmInteractive);
    if (format == nullptr) return "no reader";
    TWorkingImage image;
    TPicture shown;
    try {
        // The page count is read first, as either call may raise the message. Page 0 is the first
        // page.
        SourcePageCount(path, *format);
        LoadSourcePage(path, *format, DefaultOptions(), 0, image, shown);
    } catch (const Exception& e) {
        return e.Message;
    }
    return {};
}

QImage Render(const TPicture& picture, TColor background) {
    return RenderPicture(picture, background, picture.Width(), picture.Height());
}

TColor PixelAt(const QImage& image, QPoint point) {
    return FromQColor(image.pixelColor(point));
}

namespace {

// Watches for the application being asked to end.
class TQuitWatch : public QObject {
public:
    TQuitWatch() { qApp->installEventFilter(this); }
    bool Requested = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == qApp && event->type() == QEvent::Quit) Requested = true;
        // The event is only observed: returning true would swallow the quit and leave the loop
        // running.
        return false;
    }
};

}  // namespace

// Runs the message loop with the action posted first; true when the action
// ended the program. Otherwise the check posted after it ends the loop.
bool EndsTheProgram(const std::function<void()>& action) {
    TQuitWatch quit;
    QObject context;
    // Both timers are due at once and fire in the order they were started, so the check finds the
    // action already begun.
    QTimer::singleShot(0, &context, action);
    QTimer::singleShot(0, &context, [&] {
        // A nonzero code makes exec() differ from the 0 of an ordinary quit, so the result below
        // is false.
        if (!quit.Requested) QCoreApplication::exit(7);
    });
    const bool ended = QApplication::exec() == 0 && quit.Requested;
    // The window system's own end request, posted when the last window went,
    // would otherwise end the next dialog's loop.
    QCoreApplication::removePostedEvents(qApp, QEvent::Quit);
    return ended;
}

void TConversionCounter::Attach(QLabel* busyLabel) {
    label_ = busyLabel;
    label_->installEventFilter(this);
}

bool TConversionCounter::eventFilter(QObject* watched, QEvent* event) {
    if (watched == label_ && event->type() == QEvent::Show) {
        ++count_;
        // One wrong showing keeps this false for the rest of the test, as Reset clears only the
        // count. The text must be set before the label is shown.
        shownRight_ = shownRight_ && label_->isVisible() && label_->text() == "Обработка...";
    }
    return false;
}

void ChooseFile(QFileDialog* dialog, const QString& path) {
    const QFileInfo info(path);
    dialog->setDirectory(info.absolutePath());
    // These object names belong to the widgets of Qt's own file dialog. A native dialog has no
    // such children, and the check on the edit would fail.
    if (auto* view = dialog->findChild<QListView*>("listView")) view->clearSelection();
    auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(edit, nullptr);
    edit->setText(info.fileName());
    // accept() is protected in QFileDialog but public in QDialog. The call is virtual, so the file
    // dialog's own version still runs.
    static_cast<QDialog*>(dialog)->accept();
}

void WindowTest::SetUp() {
    ASSERT_TRUE(folder_.isValid());
    // What the window remembers starts empty for every test.
    ASSERT_TRUE(QDir().mkpath(ConfigFolder()));
    // Set before the windows are created, so that they never see the user's real configuration.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(ConfigFolder()));
    windows_ = std::make_unique<TInteractiveWindows>();
    Form().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form()));
    // Attached after the window is up, so Show events from its first appearance are not counted.
    conversions_.Attach(Probe().BusyLabel());
}

void WindowTest::TearDown() {
    // The windows go while the counter still exists, and the events they leave behind are handled
    // before the next test.
    windows_.reset();
    QApplication::processEvents();
}

QString WindowTest::ConfigFolder() const {
    return folder_.filePath("config");
}

std::string WindowTest::Path(const std::string& name) const {
    return folder_.filePath(QString::fromStdString(name)).toStdString();
}

void WindowTest::OpenThroughDialog(const std::string& path) {
    // The click does not return until the dialog closes. The helper's timer fires inside the
    // dialog's own loop, so it must be running beforehand.
    TOnModal<QFileDialog> dialog(
        [&](QFileDialog* d) { ChooseFile(d, QString::fromStdString(path)); });
    Probe().OpenButton()->click();
    EXPECT_EQ(dialog.Count(), 1);
}

std::string WindowTest::OpenScan(const std::string& name, TFileKind kind, int width, int height) {
    const std::string path = Path(name);
    WriteScan(path, kind, width, height);
    OpenThroughDialog(path);
    return path;
}

void WindowTest::Drop(const QStringList& paths) {
    // The events only point to this data, so it has to outlive both. sendEvent delivers at once,
    // which makes a local enough.
    QMimeData mime;
    QList<QUrl> urls;
    for (const QString& path : paths) urls << QUrl::fromLocalFile(path);
    mime.setUrls(urls);
    const QPoint at(270, 250);
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&Form(), &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&Form(), &drop);
}

QColor WindowTest::ChooseColor(const QColor& color) {
    QColor openedOn;
    TOnModal<QColorDialog> dialog([&](QColorDialog* d) {
        // Read before the new colour is set, or the caller would get its own choice back.
        openedOn = d->currentColor();
        d->setCurrentColor(color);
        static_cast<QDialog*>(d)->accept();
    });
    Probe().ChooseColourButton()->click();
    EXPECT_EQ(dialog.Count(), 1);
    return openedOn;
}

void WindowTest::FinishKeySteps() {
    EXPECT_TRUE(QTest::qWaitFor([&] { return !Probe().KeyBurstActive(); }, 5000));
}

}  // namespace clarovex::test
