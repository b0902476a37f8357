// The window's Scan dialog (Ctrl+Shift+O) over SANE's test backend, enabled
// in a SANE configuration folder of the test's own. SANE reads its
// configuration once per process; ctest runs each test in its own.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QtTest/QTest>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/ui/controls.h"
#include "app/ui/options_form.h"
#include "app/ui/png_form.h"
#include "app/ui/scan_dialog.h"
#include "app/ui/scan_process.h"
#include "app/ui/translations.h"
#include "app/ui/ui_texts.h"
#include "tests/support/test_files.h"
#include "tests/ui/ui_support.h"

namespace clarovex::test {
namespace {

bool HasSane() {
    void* library = dlopen("libsane.so.1", RTLD_LAZY | RTLD_LOCAL);
    if (library == nullptr) return false;
    dlclose(library);
    return std::system("command -v scanimage >/dev/null 2>&1") == 0;
}

class WindowScan : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        std::filesystem::create_directory(Path("sane"));
        WriteFileText(Path("sane/dll.conf"), "test\n");
        Configure("");
        setenv("SANE_CONFIG_DIR", Path("sane").c_str(), 1);
        // The dialog scans in a process of the program, not of this test binary.
        SetScanProgram(CLAROVEX_BUILD_DIR "/clarovex");
    }
    // The test backend's settings beyond its picture; SANE reads them when
    // the dialog first lists the devices.
    void Configure(const std::string& more) {
        WriteFileText(Path("sane/test.conf"), "test-picture \"Color pattern\"\n" + more);
    }
    void TearDown() override {
        unsetenv("SANE_CONFIG_DIR");
        SetScanProgram("");
        WindowTest::TearDown();
    }
    // The same scan as SANE's scanimage writes it, a Netpbm file.
    // `geometry`: scanimage's area options (-l -t -x -y, millimetres).
    bool Scanimage(const std::string& file, int resolution = 100,
                   const std::string& geometry = "") {
        // scanimage ends SANE, which once in a while waits for ever on the
        // loader's lock as it unloads the backend: such a run is tried again.
        const std::string command = "SANE_CONFIG_DIR='" + Path("sane") +
                                    "' timeout -s KILL 20 scanimage -d test:0 --resolution " +
                                    std::to_string(resolution) + " --mode Color " + geometry +
                                    " --format=pnm > '" + file + "' 2>/dev/null";
        for (int attempt = 0; attempt < 3; ++attempt)
            if (std::system(command.c_str()) == 0) return true;
        return false;
    }
    // scanimage's picture of that scan, as the dialog shows one.
    QImage ScanimagePicture(const std::string& name, int resolution, const std::string& geometry) {
        if (!Scanimage(Path(name), resolution, geometry)) return {};
        TWorkingImage image;
        LoadSource(Path(name), *FindSourceFormat(".PNM", TLoadMode::lmInteractive), image);
        return BitmapToImage(image.Bitmap);
    }
    // Opens the Scan dialog through its shortcut and runs `action` on it.
    void WithDialog(const std::function<void(TScanDialog*)>& action) {
        TOnModal<TScanDialog> dialog(action);
        Form().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&Form()));
        QTest::keyClick(&Form(), Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
        ASSERT_EQ(dialog.Count(), 1);
    }
};

// Waits for the preview or scan under way to end.
bool Finished(TScanDialog* d) {
    return QTest::qWaitFor([d] { return !d->Scanning(); }, 60000);
}

// Drags on the preview from one point of the bed to another (millimetres
// on the test backend's 200 mm square bed).
void DragOnBed(TScanDialog* d, QPointF from, QPointF to) {
    const QRectF shown = d->Preview->ImageRect();
    auto at = [&](QPointF mm) {
        return QPoint(static_cast<int>(std::lround(shown.left() + mm.x() / 200 * shown.width())),
                      static_cast<int>(std::lround(shown.top() + mm.y() / 200 * shown.height())));
    };
    QTest::mousePress(d->Preview, Qt::LeftButton, {}, at(from));
    QTest::mouseMove(d->Preview, at((from + to) / 2));
    QTest::mouseMove(d->Preview, at(to));
    QTest::mouseRelease(d->Preview, Qt::LeftButton, {}, at(to));
}

bool SameArea(const std::optional<TScanArea>& area, double left, double top, double right,
              double bottom) {
    return area && area->Unit == TScanUnit::suMillimetre && area->Left == left &&
           area->Top == top && area->Right == right && area->Bottom == bottom;
}

// The scan opens as the source (in memory, named scan-<date>-<time>), is
// converted and saved exactly as the same picture from a file, and takes the
// window's DPI as a file does.
TEST_F(WindowScan, AScanOpensAsTheSourceAndSavesAsTheSamePictureFromAFile) {
    if (!HasSane()) GTEST_SKIP() << "SANE's test backend or scanimage is not installed";
    ASSERT_TRUE(Scanimage(Path("reference.pnm")));
    TWorkingImage reference;
    LoadSource(Path("reference.pnm"), *FindSourceFormat(".PNM", TLoadMode::lmInteractive),
               reference);
    ChooseColor(Qt::red);

    QStringList errors;
    TOnModal<QMessageBox> boxes([&](QMessageBox* box) {
        errors << box->text();
        box->accept();
    });
    QString firstDevice;
    TOnModal<TScanDialog> dialog([&](TScanDialog* d) {
        firstDevice = d->DeviceBox->itemData(0).toString();
        d->ResolutionBox->setValue(100);
        d->ModeBox->setCurrentIndex(0);
        d->ScanButton->click();
        Finished(d);
    });
    Form().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Form()));
    QTest::keyClick(&Form(), Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_EQ(dialog.Count(), 1);
    EXPECT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();
    EXPECT_EQ(firstDevice, "test:0");
    ASSERT_TRUE(Probe().SourceImage());
    EXPECT_EQ(Probe().SourceImage()->Bitmap.Width(), reference.Bitmap.Width());
    EXPECT_EQ(Probe().SourceImage()->Bitmap.Height(), reference.Bitmap.Height());
    EXPECT_EQ(Probe().SourceImage()->DpiX, 100);
    EXPECT_EQ(Probe().SourcePreview()->Picture().Width(), reference.Bitmap.Width());
    EXPECT_TRUE(Probe().SourceInfo()->text().startsWith("scan-"))
        << Probe().SourceInfo()->text().toStdString();
    EXPECT_FALSE(Probe().PageBox()->isVisible());

    QTemporaryDir out;
    QString suggested;
    {
        TOnModal<QFileDialog> save([&](QFileDialog* d) {
            suggested = d->findChild<QLineEdit*>("fileNameEdit")->text();
            ChooseFile(d, out.filePath("x"));
        });
        Probe().SaveButton()->click();
        ASSERT_EQ(save.Count(), 1);
    }
    EXPECT_TRUE(suggested.startsWith("scan-") && suggested.endsWith("_TR"))
        << suggested.toStdString();
    EXPECT_TRUE(ReadBytes(out.filePath("x.PNG").toStdString()) ==
                DescribedConversion(Path("reference.pnm"), WindowRules(clRed), false));

    // The window's DPI replaces the scanner's, and goes with the setting.
    Probe().OptionsButton()->click();
    ASSERT_NE(Form().OptionsForm(), nullptr);
    auto* dpi = qobject_cast<QLineEdit*>(Form().OptionsForm()->Editor("DPI"));
    dpi->setText("200");
    Probe().ConvertButton()->click();
    EXPECT_EQ(Probe().SourceImage()->DpiX, 200);
    dpi->setText("");
    Probe().ConvertButton()->click();
    EXPECT_EQ(Probe().SourceImage()->DpiX, 100);
    EXPECT_EQ(Probe().SourceImage()->Bitmap.Width(), reference.Bitmap.Width());

    // A file opened after it is a file again.
    OpenScan("plain.bmp", TFileKind::fkBmp, 30, 20);
    EXPECT_EQ(Probe().SourceImage()->Bitmap.Width(), 30);
    EXPECT_TRUE(Probe().SourceInfo()->text().startsWith("plain.bmp"));
}

// Preview scans the whole bed at about 75 dpi and shows it: the picture
// scanimage gives for the same bed at that resolution. The window gets no
// source from it.
TEST_F(WindowScan, PreviewShowsTheWholeBedAtALowResolution) {
    if (!HasSane()) GTEST_SKIP() << "SANE's test backend or scanimage is not installed";
    const QImage reference = ScanimagePicture("bed.pnm", 75, "-l 0 -t 0 -x 200 -y 200");
    ASSERT_FALSE(reference.isNull());
    QImage shown;
    QString status, areaLine;
    std::optional<TScanArea> bed;
    WithDialog([&](TScanDialog* d) {
        EXPECT_TRUE(d->Preview->Image().isNull());
        d->ResolutionBox->setValue(300);
        d->PreviewButton->click();
        EXPECT_TRUE(d->Scanning());
        EXPECT_TRUE(d->StopButton->isEnabled());
        EXPECT_FALSE(d->ScanButton->isEnabled());
        ASSERT_TRUE(Finished(d));
        shown = d->Preview->Image();
        status = d->StatusLine->text();
        areaLine = d->AreaLine->text();
        bed = d->ScannedArea();
        EXPECT_TRUE(d->isVisible());
        EXPECT_TRUE(d->ScanButton->isEnabled());
        EXPECT_FALSE(d->StopButton->isEnabled());
        EXPECT_EQ(d->ResolutionBox->value(), 300);
        d->CancelButton->click();
    });
    EXPECT_TRUE(status.isEmpty()) << status.toStdString();
    EXPECT_EQ(areaLine, Tr(texts::ScanAreaWhole));
    EXPECT_TRUE(SameArea(bed, 0, 0, 200, 200));
    // 200 mm at 75 dpi: 590.6 pixels, of which the device sends the whole ones.
    EXPECT_EQ(shown.width(), 590);
    EXPECT_EQ(shown.height(), 590);
    EXPECT_TRUE(shown == reference);
    EXPECT_FALSE(Probe().SourceImage());
}

// A rectangle dragged on the preview is the area the scan takes, at the
// chosen resolution: the scan equals scanimage's of the same area, and it
// opens as the source. A click drops the rectangle again.
TEST_F(WindowScan, AnAreaChosenOnThePreviewIsWhatTheScanTakes) {
    if (!HasSane()) GTEST_SKIP() << "SANE's test backend or scanimage is not installed";
    const QImage reference = ScanimagePicture("area.pnm", 100, "-l 30 -t 40 -x 60 -y 50");
    ASSERT_FALSE(reference.isNull());
    QStringList lines;
    std::optional<TScanArea> chosen;
    WithDialog([&](TScanDialog* d) {
        d->resize(700, 900);
        d->PreviewButton->click();
        ASSERT_TRUE(Finished(d));
        DragOnBed(d, {90, 90}, {30, 40});
        lines << d->AreaLine->text();
        DragOnBed(d, {50, 50}, {50.5, 50.5});
        lines << d->AreaLine->text();
        EXPECT_FALSE(d->ChosenArea());
        DragOnBed(d, {30, 40}, {90, 90});
        lines << d->AreaLine->text();
        d->ResolutionBox->setValue(100);
        d->ScanButton->click();
        ASSERT_TRUE(Finished(d));
        chosen = d->ScannedArea();
        EXPECT_TRUE(d->StatusLine->text().isEmpty()) << d->StatusLine->text().toStdString();
    });
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].contains("60 × 50")) << lines[0].toStdString();
    EXPECT_EQ(lines[1], Tr(texts::ScanAreaWhole));
    EXPECT_EQ(lines[2], lines[0]);
    EXPECT_TRUE(SameArea(chosen, 30, 40, 90, 90));
    ASSERT_TRUE(Probe().SourceImage());
    EXPECT_EQ(Probe().SourceImage()->DpiX, 100);
    EXPECT_TRUE(BitmapToImage(Probe().SourceImage()->Bitmap) == reference);
    EXPECT_TRUE(Probe().SourceInfo()->text().startsWith("scan-"));
}

// Without a rectangle the scan takes the device's own area as before, also
// after a preview of the whole bed.
TEST_F(WindowScan, WithoutARectangleTheScanIsAsBeforeAPreview) {
    if (!HasSane()) GTEST_SKIP() << "SANE's test backend or scanimage is not installed";
    const QImage reference = ScanimagePicture("default.pnm", 100, "");
    ASSERT_FALSE(reference.isNull());
    WithDialog([&](TScanDialog* d) {
        d->PreviewButton->click();
        ASSERT_TRUE(Finished(d));
        EXPECT_FALSE(d->Preview->Image().isNull());
        d->ResolutionBox->setValue(100);
        d->ScanButton->click();
        ASSERT_TRUE(Finished(d));
    });
    ASSERT_TRUE(Probe().SourceImage());
    EXPECT_EQ(Probe().SourceImage()->Bitmap.Width(), reference.width());
    EXPECT_EQ(Probe().SourceImage()->Bitmap.Height(), reference.height());
    EXPECT_TRUE(BitmapToImage(Probe().SourceImage()->Bitmap) == reference);
}

// A scan of a chosen area leaves the device as it found it: the next
// dialog's scan without a rectangle takes the device's own area again.
TEST_F(WindowScan, AfterAnAreaScanTheNextScanTakesTheWholeAgain) {
    if (!HasSane()) GTEST_SKIP() << "SANE's test backend or scanimage is not installed";
    const QImage reference = ScanimagePicture("default.pnm", 100, "");
    ASSERT_FALSE(reference.isNull());
    WithDialog([&](TScanDialog* d) {
        d->resize(700, 900);
        d->PreviewButton->click();
        ASSERT_TRUE(Finished(d));
        DragOnBed(d, {30, 40}, {90, 90});
        d->ResolutionBox->setValue(100);
        d->ScanButton->click();
        ASSERT_TRUE(Finished(d));
    });
    ASSERT_TRUE(Probe().SourceImage());
    ASSERT_NE(Probe().SourceImage()->Bitmap.Width(), reference.width());
    WithDialog([&](TScanDialog* d) {
        d->ResolutionBox->setValue(100);
        d->ScanButton->click();
        ASSERT_TRUE(Finished(d));
    });
    ASSERT_TRUE(Probe().SourceImage());
    EXPECT_TRUE(BitmapToImage(Probe().SourceImage()->Bitmap) == reference);
}

// Stop ends a scan under way, dropping what it scanned, and leaves the
// dialog as it was: a preview works after it. Closing the dialog stops a
// preview too.
TEST_F(WindowScan, StoppingAScanLeavesTheDialogUsable) {
    if (!HasSane()) GTEST_SKIP() << "SANE's test backend or scanimage is not installed";
    // The backend's reader thread sleeps 20 ms after each buffer: a 600-dpi
    // scan takes seconds, a preview a few tenths. The stop cancels that
    // thread wherever it is, which could leave the C library's or the
    // loader's locks held: in the scanning process, which ends then, never
    // in this one. Each scanning process reads the configuration afresh.
    Configure("read-delay true\nread-delay-duration 20000\n");
    QString stopping, stopped;
    bool usable = false;
    QImage preview;
    WithDialog([&](TScanDialog* d) {
        d->ResolutionBox->setValue(600);
        d->ScanButton->click();
        ASSERT_TRUE(d->Scanning());
        QTest::qWait(200);
        d->StopButton->click();
        stopping = d->StatusLine->text();
        ASSERT_TRUE(Finished(d));
        stopped = d->StatusLine->text();
        usable = d->isVisible() && !d->Scanned() && d->ScanButton->isEnabled() &&
                 d->PreviewButton->isEnabled() && d->DeviceBox->isEnabled() &&
                 !d->StopButton->isEnabled();
        d->PreviewButton->click();
        ASSERT_TRUE(Finished(d));
        preview = d->Preview->Image();
        EXPECT_TRUE(d->StatusLine->text().isEmpty()) << d->StatusLine->text().toStdString();
        d->PreviewButton->click();
        ASSERT_TRUE(d->Scanning());
        d->CancelButton->click();
        EXPECT_FALSE(d->Scanning());
        EXPECT_FALSE(d->isVisible());
    });
    EXPECT_EQ(stopping, Tr(texts::ScanStopping));
    EXPECT_EQ(stopped, Tr(texts::ScanStopped));
    EXPECT_TRUE(usable);
    EXPECT_EQ(preview.width(), 590);
    EXPECT_FALSE(Probe().SourceImage());
}

// Whether the process is gone (a zombie counts: nobody may be left to reap it).
bool ProcessGone(const std::string& pidFile) {
    const std::string pid = ReadFileText(pidFile);
    std::ifstream stat("/proc/" + pid.substr(0, pid.find_first_of("\n")) + "/stat");
    if (!stat) return true;
    std::string line;
    std::getline(stat, line);
    const size_t end = line.rfind(')');
    return end != std::string::npos && line.compare(end, 4, ") Z ") == 0;
}

// The scanning process stands in for a device that does not come back: it
// ignores SIGTERM and its child sleeps on. Stop kills both, and the dialog
// is usable again long before either would have ended.
TEST_F(WindowScan, StopKillsAScanningProcessThatIgnoresIt) {
    if (!HasSane()) GTEST_SKIP() << "SANE's test backend or scanimage is not installed";
    WriteFileText(Path("stuck"), "#!/bin/sh\ntrap '' TERM\necho $$ > '" + Path("stuck.pid") +
                                     "'\nsleep 100 &\necho $! > '" + Path("sleep.pid") +
                                     "'\nwait\nwait\n");
    std::filesystem::permissions(Path("stuck"), std::filesystem::perms::owner_all);
    QString stopped;
    bool usable = false;
    WithDialog([&](TScanDialog* d) {
        // The dialog has listed the devices through the program.
        SetScanProgram(Path("stuck"));
        d->PreviewButton->click();
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return std::filesystem::exists(Path("sleep.pid")); }, 10000));
        d->StopButton->click();
        ASSERT_TRUE(Finished(d));
        stopped = d->StatusLine->text();
        usable = d->isVisible() && d->PreviewButton->isEnabled() && d->ScanButton->isEnabled();
        d->CancelButton->click();
    });
    EXPECT_EQ(stopped, Tr(texts::ScanStopped));
    EXPECT_TRUE(usable);
    EXPECT_TRUE(ProcessGone(Path("stuck.pid")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return ProcessGone(Path("sleep.pid")); }, 5000));
}

// Each dialog lists the devices afresh, in a process that reads SANE's
// configuration anew: with no backend enabled it says there is no scanner
// and offers no scan; with the test backend back, the next dialog lists it.
TEST_F(WindowScan, EachDialogListsTheDevicesAfresh) {
    if (!HasSane()) GTEST_SKIP() << "SANE's test backend or scanimage is not installed";
    WriteFileText(Path("sane/dll.conf"), "");
    std::vector<int> counts;
    QStringList notes;
    bool scannable = true;
    WithDialog([&](TScanDialog* d) {
        counts.push_back(d->DeviceBox->count());
        for (QLabel* label : d->findChildren<QLabel*>()) notes << label->text();
        scannable = d->ScanButton->isEnabled() || d->PreviewButton->isEnabled();
        d->CancelButton->click();
    });
    WriteFileText(Path("sane/dll.conf"), "test\n");
    WithDialog([&](TScanDialog* d) {
        counts.push_back(d->DeviceBox->count());
        d->CancelButton->click();
    });
    ASSERT_EQ(counts.size(), 2u);
    EXPECT_EQ(counts[0], 0);
    EXPECT_TRUE(notes.contains(Tr(texts::NoScanner))) << notes.join("|").toStdString();
    EXPECT_FALSE(scannable);
    EXPECT_GE(counts[1], 1);
    // The window's process itself never loaded SANE.
    EXPECT_FALSE(ScannerLoaded());
}

// What a scanning process that goes wrong leaves in the dialog's line: its
// own last message, how it died, or that its picture was cut short. The
// dialog stays open and gets nothing.
TEST_F(WindowScan, AScanningProcessThatFailsIsAnErrorInTheLine) {
    if (!HasSane()) GTEST_SKIP() << "SANE's test backend or scanimage is not installed";
    const QString cut = Tr(texts::ScanPictureIncomplete);
    const QString cutPrefix = cut.left(cut.indexOf("%1"));
    struct TCase {
        std::string Script;
        QString Line;  // the whole line, or its start when Prefix
        bool Prefix;
    };
    const std::vector<TCase> cases = {
        {"echo 'warming up' >&2\necho 'The scanner \"x\" jammed' >&2\nexit 1",
         "The scanner \"x\" jammed", false},
        {"echo 'last words' >&2\nkill -USR1 $$",
         Tr(texts::ScanProcessDied).arg("signal 10") + " last words", false},
        {"exit 7", Tr(texts::ScanProcessDied).arg("status 7"), false},
        {"exit 3", Tr(texts::ScanFeederEmpty), false},
        {"exit 0", cut.arg("no data"), false},
        {"printf 'P6\\n10 10\\n255\\n' >&3", cut.arg("no resolution or area"), false},
        {"printf 'P6\\n# resolution 100\\n# area none\\n10 10\\n255\\nabc' >&3", cutPrefix, true},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const std::string script = Path("broken" + std::to_string(i));
        WriteFileText(script, "#!/bin/sh\n" + cases[i].Script + "\n");
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    }
    QStringList lines;
    bool open = true;
    WithDialog([&](TScanDialog* d) {
        for (size_t i = 0; i < cases.size(); ++i) {
            SetScanProgram(Path("broken" + std::to_string(i)));
            (i % 2 == 0 ? d->PreviewButton : d->ScanButton)->click();
            ASSERT_TRUE(Finished(d));
            lines << d->StatusLine->text();
            open = open && d->isVisible() && d->ScanButton->isEnabled() &&
                   d->Preview->Image().isNull();
        }
        d->CancelButton->click();
    });
    ASSERT_EQ(lines.size(), static_cast<qsizetype>(cases.size()));
    for (size_t i = 0; i < cases.size(); ++i) {
        const QString& line = lines[static_cast<qsizetype>(i)];
        if (cases[i].Prefix)
            EXPECT_TRUE(line.startsWith(cases[i].Line) && line.size() > cases[i].Line.size())
                << i << ": " << line.toStdString();
        else
            EXPECT_EQ(line, cases[i].Line) << i;
    }
    EXPECT_TRUE(open);
    EXPECT_FALSE(Probe().SourceImage());
}

// A device that fails (here one gone since the list was made) is named in
// the dialog's own line; no message box, and the dialog stays open for
// another try.
TEST_F(WindowScan, AFailureIsShownInTheDialogsLine) {
    if (!HasSane()) GTEST_SKIP() << "SANE's test backend or scanimage is not installed";
    int boxes = 0;
    TOnModal<QMessageBox> box([&](QMessageBox* b) {
        ++boxes;
        b->accept();
    });
    QStringList lines;
    QImage preview;
    WithDialog([&](TScanDialog* d) {
        d->DeviceBox->addItem("gone", "nosuch:0");
        d->DeviceBox->setCurrentIndex(d->DeviceBox->count() - 1);
        d->PreviewButton->click();
        ASSERT_TRUE(Finished(d));
        lines << d->StatusLine->text();
        d->ScanButton->click();
        ASSERT_TRUE(Finished(d));
        lines << d->StatusLine->text();
        EXPECT_TRUE(d->isVisible());
        EXPECT_TRUE(d->ScanButton->isEnabled());
        EXPECT_TRUE(d->Preview->Image().isNull());
        // The device that is there still scans.
        d->DeviceBox->setCurrentIndex(0);
        d->PreviewButton->click();
        ASSERT_TRUE(Finished(d));
        preview = d->Preview->Image();
        lines << d->StatusLine->text();
        d->CancelButton->click();
    });
    EXPECT_EQ(boxes, 0);
    ASSERT_EQ(lines.size(), 3);
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(lines[i].contains("\"nosuch:0\" cannot be opened")) << lines[i].toStdString();
    EXPECT_TRUE(lines[2].isEmpty()) << lines[2].toStdString();
    EXPECT_EQ(preview.width(), 590);
    EXPECT_FALSE(Probe().SourceImage());
}

}  // namespace
}  // namespace clarovex::test
