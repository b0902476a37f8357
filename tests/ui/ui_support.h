// What the window tests share: source files made in code, a driver for the
// modal dialogs the handlers open, a counter of conversions, and a fixture
// that creates the windows and shows the main one.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QColorDialog>
#include <QFileDialog>
#include <QImage>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>

#include "app/ui/interactive.h"
#include "app/ui/png_form.h"
#include "app/ui/preview_forms.h"
#include "platform/bitmap.h"
#include "tests/ui/main_window_probe.h"

namespace clarovex::test {

// Colours of the scans made below.
inline constexpr TColor PaperColor = RGB(240, 238, 230);
inline constexpr TColor InkColor = RGB(40, 70, 170);    // hue about 226: in 120..240
inline constexpr TColor PencilColor = RGB(30, 30, 30);  // grey: hue 300, never recoloured

// A 24-bit scan: paper, an ink square in the left half, a pencil square in the right half.
std::unique_ptr<TBitmap> MakeScan(int width, int height);
// Where the squares are.
QPoint InkPoint(int width, int height);
QPoint PencilPoint(int width, int height);

enum class TFileKind { fkBmp, fkPng, fkJpeg };
// Writes the scan as a file of the kind (BMP and PNG through our writers,
// JPEG through libjpeg at quality 100).
void WriteScan(const std::string& path, TFileKind kind, int width, int height);
// Writes the scan as our PNG stating the density (dots per inch).
void WriteDenseScan(const std::string& path, int width, int height, double dpi);
// Writes bytes as they are.
void WriteBytes(const std::string& path, const std::string& bytes);
std::string ReadBytes(const std::string& path);

// The conversion as the window made it before it had a pipeline: the file
// decoded into the working bitmap, the rules, the transparent PNG or GIF;
// the file's bytes.
std::string DescribedConversion(const std::string& path, const PixelRules& rules, bool gif);
// The window's rules at their start values, recolouring in the colour.
PixelRules WindowRules(TColor printColor);

// The text the source's reader raises for the file, read as the window
// reads its first page; empty when it reads.
std::string ReaderMessage(const std::string& path);

// The picture through its own Draw over a background colour, at full size.
QImage Render(const TPicture& picture, TColor background);
TColor PixelAt(const QImage& image, QPoint point);

// Picks the file in an open or save dialog (typed as a user would, replacing
// any earlier selection) and accepts it.
void ChooseFile(QFileDialog* dialog, const QString& path);

// Runs the message loop with the action posted first; true when the action
// ended the program.
bool EndsTheProgram(const std::function<void()>& action);

// Acts on every modal dialog of class T as soon as it is up, until destroyed.
template <class T>
class TOnModal {
public:
    explicit TOnModal(std::function<void(T*)> action) : action_(std::move(action)) {
        timer_.setInterval(0);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
            if (dialog == nullptr || !dialog->isVisible() || handling_) return;
            handling_ = true;
            ++count_;
            action_(dialog);
            handling_ = false;
        });
        timer_.start();
    }
    // How many dialogs were acted on.
    int Count() const { return count_; }

private:
    std::function<void(T*)> action_;
    QTimer timer_;
    int count_ = 0;
    bool handling_ = false;
};

// Counts conversions by the busy label being shown, and checks that it reads
// "Обработка..." while it is up.
class TConversionCounter : public QObject {
public:
    void Attach(QLabel* busyLabel);
    int Count() const { return count_; }
    void Reset() { count_ = 0; }
    bool ShownRight() const { return shownRight_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLabel* label_ = nullptr;
    int count_ = 0;
    bool shownRight_ = true;
};

class WindowTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    TPngForm& Form() { return *windows_->PngForm; }
    // The main window's controls and state, by their jobs.
    TMainWindowProbe Probe() { return TMainWindowProbe(*windows_->PngForm); }
    TSPForm& Source() { return *windows_->SPForm; }
    TRPForm& Result() { return *windows_->RPForm; }
    // A path in the test's own folder.
    std::string Path(const std::string& name) const;
    // The test's per-user configuration folder (XDG_CONFIG_HOME).
    QString ConfigFolder() const;
    // Writes a scan and opens it through the open dialog.
    std::string OpenScan(const std::string& name, TFileKind kind, int width, int height);
    // Runs the open dialog choosing the path.
    void OpenThroughDialog(const std::string& path);
    // Drops files on the main window.
    void Drop(const QStringList& paths);
    // Chooses a colour through the colour dialog; returns the colour it opened on.
    QColor ChooseColor(const QColor& color);
    // Waits until a burst of key steps has had its closing conversion.
    void FinishKeySteps();

    QTemporaryDir folder_;
    std::unique_ptr<TInteractiveWindows> windows_;
    TConversionCounter conversions_;
};

}  // namespace clarovex::test
