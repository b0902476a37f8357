// The main window driven as a user would: its start state, the sliders'
// events, open, drop, the print colour commands and save.
#include <QComboBox>
#include <QCompleter>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QFontInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QStyleOptionButton>
#include <QtTest/QTest>

#include "app/core/pipeline.h"
#include "app/ui/controls.h"
#include "gif/gif_image.h"
#include "tests/ui/ui_support.h"

namespace clarovex::test {
namespace {

using MainWindow = WindowTest;

// The scan is small enough for the preview to show it pixel for pixel:
// OpenShowsTheSourceAndItsTransparentResult expects a shown picture of exactly 64 x 48. Points
// such as InkPoint(64, 48) can therefore be read from the preview at the scan's own coordinates.
constexpr int ScanWidth = 64, ScanHeight = 48;

TEST_F(MainWindow, FirstShowSetsTheDefaultsAndLabels) {
    TPngForm& f = Form();
    // Its size and the place of every control: MainWindow.LooksAsItsPictureWhenFirstShown.
    EXPECT_EQ(f.pos(), QPoint(239, 165));
    EXPECT_TRUE(f.windowFlags() & Qt::FramelessWindowHint);

    // The table below fills this struct by position, so the order of the members matters: 360, 10,
    // 120 is the top value, the key step and the value at start. The lower end is 0 for all four
    // sliders and is checked in the loop.
    struct Row {
        TJvxSlider* Slider;
        int Max, Increment, Value;
        QLabel* Label;
        const char* Text;
    };
    const Row rows[] = {
        {Probe().HueLoSlider(), 360, 10, 120, Probe().HueLoLabel(), "Оттенок от:    120"},
        {Probe().HueHiSlider(), 360, 10, 240, Probe().HueHiLabel(), "Оттенок до:    240"},
        {Probe().RGBLevelSlider(), 255, 10, 200, Probe().RGBLevelLabel(), "RGB-уровень: 200"},
        {Probe().BrightnessSlider(), 100, 5, 80, Probe().BrightnessLabel(), "Яркость:          80"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.Slider->MinValue(), 0);
        EXPECT_EQ(row.Slider->MaxValue(), row.Max);
        EXPECT_EQ(row.Slider->Increment(), row.Increment);
        EXPECT_EQ(row.Slider->Value(), row.Value);
        EXPECT_EQ(row.Label->text(), QString::fromUtf8(row.Text));
    }

    // With no print colour chosen, the hidden cell is white while the swatch has a colour of its
    // own; both carry the caption "clear". PrintColourRecoloursAndWhiteOrClearSwitchesItOff
    // expects the same pair back after a clear, so a change here has to be made there too.
    EXPECT_EQ(Probe().PrintColourCell()->Color(), clWhite);
    EXPECT_EQ(Probe().PrintColourCell()->Caption(), "clear");
    EXPECT_FALSE(Probe().PrintColourCell()->isVisible());
    EXPECT_EQ(Probe().Swatch()->Color(), 12644341);
    EXPECT_EQ(Probe().Swatch()->Caption(), "clear");
    EXPECT_FALSE(Probe().BusyLabel()->isVisible());
    EXPECT_EQ(Probe().BusyLabel()->text(), "Обработка...");
    EXPECT_FALSE(Probe().GifBox()->isChecked());
    EXPECT_EQ(Probe().GifBox()->text(), "GIF");
    EXPECT_EQ(Probe().SourceHeading()->text(), "Исходная");
    EXPECT_EQ(Probe().ResultHeading()->text(), "Результат");
    EXPECT_EQ(Probe().PrintColourHeading()->text(), "Выб. цвет печати:");
    EXPECT_EQ(Probe().OpenButton()->text(), " Открыть");
    EXPECT_EQ(Probe().ConvertButton()->text(), " Преобразовать");
    EXPECT_EQ(Probe().ChooseColourButton()->text(), "Выбрать цвет");
    EXPECT_EQ(Probe().ClearColourButton()->text(), " [x] Очистить цвет");
    EXPECT_EQ(Probe().SaveButton()->text(), "   Сохранить");
    EXPECT_EQ(Probe().SourceWindowItem()->text(), "В отдельном окне");
    EXPECT_EQ(Probe().ResultWindowItem()->text(), "В отдельном окне");
    EXPECT_FALSE(Source().isVisible());
    EXPECT_FALSE(Result().isVisible());
    EXPECT_TRUE(Probe().SourceFile().empty());
    // Setting the sliders to their defaults during the first show must not count as a change that
    // converts, as there is no source yet.
    EXPECT_EQ(conversions_.Count(), 0);
}

// The window as first shown, drawn as its picture in tests/data/ui shows it:
// its size, every control's place, caption and colours. Run with
// CLAROVEX_UPDATE_PICTURES=1 to draw the picture again after a change meant
// to show.
TEST_F(MainWindow, LooksAsItsPictureWhenFirstShown) {
    const QString file = QString(CLAROVEX_TEST_FIXTURES) + "/ui/main_window.png";
    // Both pictures are brought to the same format without alpha, so that pixel() gives comparable
    // values whatever format the grab or the PNG reader chose.
    const QImage drawn = Form().grab().toImage().convertToFormat(QImage::Format_RGB32);
    // In this mode the new picture is written first and then read back and compared below. Such a
    // run shows that the file can be saved and loaded, not that the window looks right, so the new
    // picture has to be looked at.
    if (qEnvironmentVariableIsSet("CLAROVEX_UPDATE_PICTURES")) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(file).absolutePath()));
        ASSERT_TRUE(drawn.save(file, "PNG"));
    }
    const QImage picture = QImage(file).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(picture.isNull()) << file.toStdString();
    // The loop reads both images at the picture's coordinates, so a different size has to end the
    // test here; otherwise pixel() would be asked for points outside the drawn image.
    ASSERT_EQ(drawn.size(), picture.size());
    // Starts as a null rectangle, which adds nothing to a union, and grows to the bounds of all
    // differing pixels. If (3, 4) and (10, 6) differ, it ends as x 3, y 4, 8 x 3. Pixels inside it
    // may still be equal.
    QRect differ;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            if (drawn.pixel(x, y) != picture.pixel(x, y)) differ |= QRect(x, y, 1, 1);
        }
    }
    if (!differ.isEmpty()) {
        const QString shown = QDir(folder_.path()).filePath("main_window.png");
        drawn.save(shown, "PNG");
        // The temporary folder would be deleted with the fixture, and the drawn picture named in
        // the failure message with it; this keeps both for a look after the run.
        folder_.setAutoRemove(false);
        ADD_FAILURE() << "drawn differently within x " << differ.x() << ", y " << differ.y() << ", "
                      << differ.width() << " x " << differ.height()
                      << "; drawn: " << shown.toStdString();
    }
}

// Keys step onto multiples of the increment; Home and End jump to the ends.
struct KeyStep {
    int Slider;  // 1..4
    // Set directly through SetValue, so it need not be a multiple of the increment: 125 and 3 in
    // the table test how a key leaves an uneven value.
    int Start;
    Qt::Key Key;
    int Expected;
    const char* Label;
};

// The numbers follow the window's order of sliders, and LabelOf has to use the same ones, since a
// row names its slider and its label by one number. Anything other than 1, 2 or 3 gives the
// brightness slider, so a table should keep to 1..4.
TJvxSlider* SliderOf(const TMainWindowProbe& p, int n) {
    return n == 1   ? p.HueLoSlider()
           : n == 2 ? p.HueHiSlider()
           : n == 3 ? p.RGBLevelSlider()
                    : p.BrightnessSlider();
}
QLabel* LabelOf(const TMainWindowProbe& p, int n) {
    return n == 1   ? p.HueLoLabel()
           : n == 2 ? p.HueHiLabel()
           : n == 3 ? p.RGBLevelLabel()
                    : p.BrightnessLabel();
}

// From 125 with increment 10, Right gives 130 and Left 120, not 135 and 115. At the ends the step
// is cut short: 250 goes to 255, not 260, and 3 goes to 0. In each row the key changes the value;
// SliderKeyStepConvertsTwice relies on that, as a key that changes nothing converts once.
const KeyStep KeySteps[] = {
    {1, 120, Qt::Key_Right, 130, "Оттенок от:    130"},
    {1, 125, Qt::Key_Right, 130, "Оттенок от:    130"},
    {1, 125, Qt::Key_Left, 120, "Оттенок от:    120"},
    {2, 240, Qt::Key_Left, 230, "Оттенок до:    230"},
    {2, 240, Qt::Key_End, 360, "Оттенок до:    360"},
    {3, 250, Qt::Key_Right, 255, "RGB-уровень: 255"},
    {3, 200, Qt::Key_Home, 0, "RGB-уровень: 0"},
    {4, 80, Qt::Key_Right, 85, "Яркость:          85"},
    {4, 3, Qt::Key_Left, 0, "Яркость:          0"},
};

TEST_F(MainWindow, SliderKeysWithoutAnImageOnlyUpdateTheLabel) {
    for (const KeyStep& step : KeySteps) {
        SCOPED_TRACE(step.Label);
        TJvxSlider* slider = SliderOf(Probe(), step.Slider);
        slider->SetValue(step.Start);
        QTest::keyClick(slider, step.Key);
        EXPECT_EQ(slider->Value(), step.Expected);
        EXPECT_EQ(LabelOf(Probe(), step.Slider)->text(), QString::fromUtf8(step.Label));
    }
    // Checked once after all the rows: without a source neither SetValue nor the keys may start a
    // conversion, although each of them updates the label.
    EXPECT_EQ(conversions_.Count(), 0);
}

TEST_F(MainWindow, SliderKeyStepConvertsTwice) {
    OpenScan("scan.bmp", TFileKind::fkBmp, ScanWidth, ScanHeight);
    for (const KeyStep& step : KeySteps) {
        SCOPED_TRACE(step.Label);
        TJvxSlider* slider = SliderOf(Probe(), step.Slider);
        // With a source open, moving the slider from code can convert as well. The start value is
        // therefore set before the counter is reset, so that the count below belongs to the key
        // alone.
        slider->SetValue(step.Start);
        conversions_.Reset();
        QTest::keyClick(slider, step.Key);
        // The closing conversion of a key step comes after a short gap, not during the key press.
        // Without this wait the count would be 1, and the late conversion would fall into the next
        // row.
        FinishKeySteps();
        EXPECT_EQ(slider->Value(), step.Expected);
        // The change event and the end-of-interaction event both convert.
        EXPECT_EQ(conversions_.Count(), 2);
    }
    EXPECT_TRUE(conversions_.ShownRight());
    EXPECT_FALSE(Probe().BusyLabel()->isVisible());
}

TEST_F(MainWindow, KeyThatLeavesTheValueConvertsOnce) {
    OpenScan("scan.bmp", TFileKind::fkBmp, ScanWidth, ScanHeight);
    // Each row starts at the end its key moves towards: 0 for Home and Left, the top value for End
    // and Right. The key then has nowhere to go, there is no change to convert, and the end of the
    // interaction alone gives the one conversion.
    const struct {
        int Slider, Start;
        Qt::Key Key;
    } rows[] = {{1, 0, Qt::Key_Home},
                {1, 0, Qt::Key_Left},
                {2, 360, Qt::Key_End},
                {3, 255, Qt::Key_Right},
                {4, 0, Qt::Key_Home}};
    for (const auto& row : rows) {
        TJvxSlider* slider = SliderOf(Probe(), row.Slider);
        slider->SetValue(row.Start);
        conversions_.Reset();
        QTest::keyClick(slider, row.Key);
        FinishKeySteps();
        EXPECT_EQ(slider->Value(), row.Start);
        EXPECT_EQ(conversions_.Count(), 1) << "slider " << row.Slider;
    }
}

TEST_F(MainWindow, DraggingTheThumbConvertsAtEveryChangeAndOnRelease) {
    OpenScan("scan.bmp", TFileKind::fkBmp, ScanWidth, ScanHeight);
    TJvxSlider* slider = Probe().HueLoSlider();
    // Taken before the press, while the slider is at 120. The thumb moves along with the drag, so
    // later points are offsets from this fixed start and not from a fresh ThumbRect().
    const QPoint thumb = slider->ThumbRect().center();
    conversions_.Reset();
    QTest::mousePress(slider, Qt::LeftButton, {}, thumb);
    QTest::mouseMove(slider, thumb + QPoint(40, 0));
    const int afterFirstMove = slider->Value();
    QTest::mouseMove(slider, thumb + QPoint(80, 0));
    const int afterSecondMove = slider->Value();
    QTest::mouseRelease(slider, Qt::LeftButton, {}, thumb + QPoint(80, 0));
    EXPECT_GT(afterFirstMove, 120);
    EXPECT_GT(afterSecondMove, afterFirstMove);
    // The release happens at the point of the second move, so it must not shift the value again.
    EXPECT_EQ(slider->Value(), afterSecondMove);
    // One conversion for each of the two moves and one for the release. The press on the thumb
    // changes nothing and adds none.
    EXPECT_EQ(conversions_.Count(), 3);
    EXPECT_EQ(Probe().HueLoLabel()->text(), "Оттенок от:    " + QString::number(afterSecondMove));
}

TEST_F(MainWindow, RulerClickStepsOnceAndConvertsOnRelease) {
    OpenScan("scan.bmp", TFileKind::fkBmp, ScanWidth, ScanHeight);
    const struct {
        int Slider;
        bool Right;
        int Expected;
    } rows[] = {{1, true, 130}, {1, false, 110}, {4, true, 85}, {3, false, 190}};
    for (const auto& row : rows) {
        TJvxSlider* slider = SliderOf(Probe(), row.Slider);
        // Works back from the expected value to the start: for the first row 130 - 10 = 120, for
        // the second 110 + 10 = 120, for the brightness row 85 - 5 = 80. Each row sets its own
        // start, since the first one leaves slider 1 at 130.
        slider->SetValue(row.Expected + (row.Right ? -slider->Increment() : slider->Increment()));
        const QRect thumb = slider->ThumbRect();
        // Two pixels from the slider's end, far from the thumb at these values, and at the thumb's
        // height: the press lands on the ruler and does not start a drag.
        const QPoint at(row.Right ? slider->width() - 2 : 2, thumb.center().y());
        conversions_.Reset();
        QTest::mousePress(slider, Qt::LeftButton, {}, at);
        // Read while the button is still down: the step belongs to the press. The release then
        // adds the second conversion without moving the value.
        EXPECT_EQ(slider->Value(), row.Expected);
        QTest::mouseRelease(slider, Qt::LeftButton, {}, at);
        EXPECT_EQ(conversions_.Count(), 2);
    }
}

TEST_F(MainWindow, HeldRulerKeepsStepping) {
    TJvxSlider* slider = Probe().BrightnessSlider();
    slider->SetValue(0);
    const QPoint at(slider->width() - 2, slider->ThumbRect().center().y());
    QTest::mousePress(slider, Qt::LeftButton, {}, at);
    // The press itself gives the first step, 0 to 5, before any repeat.
    EXPECT_EQ(slider->Value(), 5);
    // Repeats come every 400 ms while the button is held.
    EXPECT_TRUE(QTest::qWaitFor([&] { return slider->Value() >= 15; }, 30000));
    QTest::mouseRelease(slider, Qt::LeftButton, {}, at);
    // The number of repeats before the release depends on timing, so the final value is not fixed.
    // What holds is that the steps stay on multiples of the increment, 5.
    EXPECT_EQ(slider->Value() % 5, 0);
}

TEST_F(MainWindow, SaveWithoutAnImageSaysSo) {
    QStringList texts, titles;
    int fileDialogs = 0;
    TOnModal<QMessageBox> box([&](QMessageBox* b) {
        texts << b->text();
        titles << b->windowTitle();
        b->accept();
    });
    // No file dialog is expected. This watcher is here so that one that did appear would be
    // counted and closed, instead of waiting for a user.
    TOnModal<QFileDialog> dialog([&](QFileDialog* d) {
        ++fileDialogs;
        d->reject();
    });
    // The box decides which kind would be saved. The missing picture is reported for either kind,
    // and before a file name is asked for.
    for (bool gif : {false, true}) {
        Probe().GifBox()->setChecked(gif);
        Probe().SaveButton()->click();
    }
    EXPECT_EQ(texts, QStringList({"Нет картинки для сохранения", "Нет картинки для сохранения"}));
    EXPECT_EQ(titles, QStringList({QGuiApplication::applicationDisplayName(),
                                   QGuiApplication::applicationDisplayName()}));
    EXPECT_EQ(fileDialogs, 0);
}

TEST_F(MainWindow, OpenShowsTheSourceAndItsTransparentResult) {
    const std::string path = Path("scan.png");
    WriteScan(path, TFileKind::fkPng, ScanWidth, ScanHeight);
    QString title, filter;
    TOnModal<QFileDialog> dialog([&](QFileDialog* d) {
        title = d->windowTitle();
        // Qt's own file dialog gives its type list this object name. If the list is not found,
        // filter stays empty and the comparison below fails, rather than the test crashing here.
        if (auto* combo = d->findChild<QComboBox*>("fileTypeCombo")) filter = combo->currentText();
        ChooseFile(d, QString::fromStdString(path));
    });
    Probe().OpenButton()->click();
    ASSERT_EQ(dialog.Count(), 1);
    EXPECT_EQ(title, "Выбор файла");
    EXPECT_EQ(filter, "Файлы картинок (*.jpg,*.bmp,*.png)");

    EXPECT_EQ(Probe().SourceFile(), path);
    EXPECT_EQ(conversions_.Count(), 1);
    EXPECT_TRUE(conversions_.ShownRight());
    EXPECT_FALSE(Probe().BusyLabel()->isVisible());
    EXPECT_EQ(Probe().SourcePreview()->Picture().Width(), ScanWidth);
    ASSERT_NE(Probe().ResultPreview()->Picture().Graphic(), nullptr);
    // The result is held as a PNG even though nothing has been saved yet; its transparency is what
    // the pixel checks below look at.
    EXPECT_EQ(Probe().ResultPreview()->Picture().Graphic()->ClassName(), "TPNGObject");

    // The paper is gone: the preview shows its panel's colour there.
    const QImage shown = Probe().ResultPreview()->Shown();
    // Has to hold before the points are used: they are computed for a 64 x 48 scan and would mean
    // other places in a scaled picture.
    ASSERT_EQ(shown.size(), QSize(ScanWidth, ScanHeight));
    EXPECT_EQ(PixelAt(shown, QPoint(1, 1)), PreviewPanelColor);
    EXPECT_EQ(PixelAt(shown, InkPoint(ScanWidth, ScanHeight)), InkColor);
    EXPECT_EQ(PixelAt(shown, PencilPoint(ScanWidth, ScanHeight)), PencilColor);
    // The source preview still has its paper at the point where the result shows the panel, so the
    // conversion has not altered the picture shown as the source.
    EXPECT_EQ(PixelAt(Probe().SourcePreview()->Shown(), QPoint(1, 1)), PaperColor);
}

TEST_F(MainWindow, CancelledOpenChangesNothing) {
    const std::string path = OpenScan("scan.bmp", TFileKind::fkBmp, ScanWidth, ScanHeight);
    conversions_.Reset();
    TOnModal<QFileDialog> dialog([](QFileDialog* d) { d->reject(); });
    Probe().OpenButton()->click();
    EXPECT_EQ(dialog.Count(), 1);
    // Giving up the dialog must neither close the open source nor convert it again.
    EXPECT_EQ(Probe().SourceFile(), path);
    EXPECT_EQ(conversions_.Count(), 0);
}

TEST_F(MainWindow, DropOpensOnlyTheFirstFileAndOnlyKnownKinds) {
    const std::string bmp = Path("a.bmp"), png = Path("b.PNG"), jpg = Path("c.jpg");
    WriteScan(bmp, TFileKind::fkBmp, 40, 30);
    WriteScan(png, TFileKind::fkPng, 50, 20);
    WriteScan(jpg, TFileKind::fkJpeg, 24, 16);
    // These two need no readable contents, as they are expected to be turned away. The l.jpe file
    // further down is a proper JPEG and is still ignored: the extension decides, not the contents.
    WriteBytes(Path("d.gif"), "GIF89a");
    WriteBytes(Path("e.txt"), "text");
    const std::string jpeg = Path("f.jpeg");
    WriteScan(jpeg, TFileKind::fkJpeg, 8, 8);
    // The four extensions in any case.
    const std::string mixed[] = {Path("g.JPEG"), Path("h.JpEg"), Path("i.Jpg"), Path("j.bMp"),
                                 Path("k.pNg")};
    WriteScan(mixed[0], TFileKind::fkJpeg, 9, 9);
    WriteScan(mixed[1], TFileKind::fkJpeg, 10, 9);
    WriteScan(mixed[2], TFileKind::fkJpeg, 11, 9);
    WriteScan(mixed[3], TFileKind::fkBmp, 12, 9);
    WriteScan(mixed[4], TFileKind::fkPng, 13, 9);
    WriteScan(Path("l.jpe"), TFileKind::fkJpeg, 14, 9);
    const QString q = QString::fromStdString(folder_.path().toStdString()) + "/";
    // The files have different widths, so the width in a row tells which one was really opened,
    // besides the name. In the row with d.gif before a.bmp nothing opens: the first file is not
    // accepted, and the drop does not move on to the next.
    const struct {
        QStringList Files;
        std::string Opened;  // empty: the drop is ignored
        int Width;
    } rows[] = {
        {{q + "a.bmp", q + "b.PNG", q + "c.jpg"}, bmp, 40},
        {{q + "b.PNG", q + "a.bmp"}, png, 50},
        {{q + "c.jpg"}, jpg, 24},
        {{q + "d.gif", q + "a.bmp"}, {}, 0},
        {{q + "e.txt"}, {}, 0},
        {{q + "f.jpeg"}, jpeg, 8},
        {{q + "g.JPEG"}, mixed[0], 9},
        {{q + "h.JpEg", q + "a.bmp"}, mixed[1], 10},
        {{q + "i.Jpg"}, mixed[2], 11},
        {{q + "j.bMp"}, mixed[3], 12},
        {{q + "k.pNg"}, mixed[4], 13},
        {{q + "l.jpe"}, {}, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Files.first().toStdString());
        // Each row gets new windows, so that an ignored drop can be told by an empty source and a
        // width of 0 rather than by what the row before left. The new set is built before the old
        // one is destroyed. The counter has to be attached again, because the busy label it
        // watched went with the old window.
        windows_ = std::make_unique<TInteractiveWindows>();
        Form().show();
        conversions_.Attach(Probe().BusyLabel());
        conversions_.Reset();
        Drop(row.Files);
        EXPECT_EQ(Probe().SourceFile(), row.Opened);
        EXPECT_EQ(Probe().SourcePreview()->Picture().Width(), row.Width);
        // A drop that is ignored must not convert either, while an accepted one converts exactly
        // once.
        EXPECT_EQ(conversions_.Count(), row.Opened.empty() ? 0 : 1);
        EXPECT_EQ(Probe().ResultPreview()->Picture().Width(), row.Width);
    }
}

TEST_F(MainWindow, DroppedPathIsUsedWhole) {
    // Folders of 40 characters, slash included, are added until the path has at least 300. Each
    // single name stays well below the usual limit for one name; it is the whole path that is
    // long.
    QString folder = folder_.path();
    while (folder.size() < 300) folder += "/a-rather-long-folder-name-for-the-scans";
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = folder + "/stamp.bmp";
    // Guards the premise of the test: with a shorter path the checks below would pass without
    // showing anything about long ones.
    ASSERT_GT(path.size(), 254);
    WriteScan(path.toStdString(), TFileKind::fkBmp, 20, 10);
    Drop({path});
    EXPECT_EQ(Probe().SourceFile(), path.toStdString());
    EXPECT_EQ(Probe().ResultPreview()->Picture().Width(), 20);
}

TEST_F(MainWindow, DamagedFileKeepsThePreviousImageAndReportsOnce) {
    const std::string good = OpenScan("good.bmp", TFileKind::fkBmp, ScanWidth, ScanHeight);
    // Kept for comparing: after each failed open the preview has to show exactly this picture
    // again.
    const QImage result = Probe().ResultPreview()->Shown();
    // A correct PNG signature followed by text, and the two letters of a bitmap without its
    // header: both look right at the start and fail once they are read further.
    WriteBytes(Path("bad.png"), "\x89PNG\r\n\x1a\nnot a png at all");
    WriteBytes(Path("bad.bmp"), "BMxx");
    for (const char* name : {"bad.png", "bad.bmp"}) {
        for (bool drop : {false, true}) {
            SCOPED_TRACE(std::string(name) + (drop ? " dropped" : " opened"));
            QStringList texts, titles;
            TOnModal<QMessageBox> box([&](QMessageBox* b) {
                texts << b->text();
                titles << b->windowTitle();
                b->accept();
            });
            conversions_.Reset();
            if (drop) {
                Drop({QString::fromStdString(Path(name))});
            } else {
                OpenThroughDialog(Path(name));
            }
            EXPECT_EQ(texts.size(), 1);
            // value(0) gives an empty string when no box appeared, so the test reports a failure
            // and goes on, where texts[0] would read past the end.
            EXPECT_FALSE(texts.value(0).isEmpty());
            EXPECT_EQ(titles.value(0), QGuiApplication::applicationDisplayName());
            EXPECT_EQ(Probe().SourceFile(), good);
            EXPECT_EQ(Probe().SourcePreview()->Picture().Width(), ScanWidth);
            EXPECT_EQ(Probe().ResultPreview()->Shown(), result);
            EXPECT_EQ(conversions_.Count(), 0);

            // Later conversions still read the good file, without errors.
            QTest::keyClick(Probe().RGBLevelSlider(), Qt::Key_Right);
            FinishKeySteps();
            QTest::keyClick(Probe().RGBLevelSlider(), Qt::Key_Left);
            FinishKeySteps();
            // Still the one message from the failed open: the keys' conversions read the good file
            // and report nothing.
            EXPECT_EQ(texts.size(), 1);
            EXPECT_EQ(conversions_.Count(), 4);
        }
    }
}

// The reader's text stays as it is; the box names the file it read below
// it, unless the text names it already.
TEST_F(MainWindow, AReadersErrorKeepsItsTextAndTheBoxNamesTheFile) {
    const std::string damaged = "\x89PNG\r\n\x1a\nnot a png at all";
    struct Row {
        const char* Name;
        const char* Case;
        bool NamedInText;  // the reader's text has the path
    };
    // The first two files are damaged before they are opened; the other two are opened whole and
    // then damaged or removed, so that the error comes from a later conversion. Of the four, the
    // reader of the missing bitmap is the one that puts the path in its own text.
    const Row rows[] = {
        {"bad.png", "opened", false},
        {"bad.bmp", "dropped", false},
        {"changed.png", "changed on disk", false},
        {"gone.bmp", "gone from disk", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Case);
        const std::string path = Path(row.Name);
        // Made a std::string so that == below compares the words. Comparing the const char*
        // members would compare addresses.
        const std::string caseName = row.Case;
        QStringList texts, details;
        if (caseName == "opened" || caseName == "dropped") {
            WriteBytes(path, std::string(row.Name) == "bad.bmp" ? "BMxx" : damaged);
        } else {
            OpenScan(row.Name, caseName == "gone from disk" ? TFileKind::fkBmp : TFileKind::fkPng,
                     ScanWidth, ScanHeight);
            // The file has to be open before it is spoiled; otherwise the row would test a failed
            // open once more.
            ASSERT_EQ(Probe().SourceFile(), path);
            if (caseName == "gone from disk") {
                ASSERT_TRUE(QFile::remove(QString::fromStdString(path)));
            } else {
                WriteBytes(path, damaged);
            }
        }
        TOnModal<QMessageBox> box([&](QMessageBox* b) {
            texts << b->text();
            details << b->informativeText();
            b->accept();
        });
        if (caseName == "opened") {
            OpenThroughDialog(path);
        } else if (caseName == "dropped") {
            Drop({QString::fromStdString(path)});
        } else {
            // The next conversion reads the file again.
            Probe().RGBLevelSlider()->SetValue(Probe().RGBLevelSlider()->Value() - 10);
        }
        // Asked for here, while the file is still damaged or missing, so the expected text belongs
        // to the same state the window met. An empty text would mean there was no error to compare
        // with, which the next line rules out.
        const std::string expected = ReaderMessage(path);
        ASSERT_FALSE(expected.empty());
        ASSERT_EQ(texts.size(), 1);
        EXPECT_EQ(texts[0].toStdString(), expected);
        EXPECT_EQ(texts[0].contains(QString::fromStdString(path)), row.NamedInText);
        // The second text of the box is empty when the first one already has the path, so the user
        // does not read the same name twice.
        EXPECT_EQ(details[0],
                  row.NamedInText ? QString() : "Файл: " + QString::fromStdString(path));
    }
}

TEST_F(MainWindow, PictureTheConversionCannotReadGivesAClearError) {
    const std::string good = OpenScan("good.bmp", TFileKind::fkBmp, ScanWidth, ScanHeight);
    // A GIF of our own: the picture container reads it, the conversion has no loader.
    const std::string gif = Path("other.gif");
    MakeTransparentGif(*MakeScan(8, 8))->SaveToFile(gif);
    QStringList texts;
    TOnModal<QMessageBox> box([&](QMessageBox* b) {
        texts << b->text();
        b->accept();
    });
    conversions_.Reset();
    // The open dialog does not list GIF files, but a path given to it directly still gets through,
    // so the window has to cope with such a file.
    OpenThroughDialog(gif);
    ASSERT_EQ(texts.size(), 1);
    EXPECT_TRUE(texts[0].contains(".GIF")) << texts[0].toStdString();
    // The picture could be loaded, but it must not replace the open source when it cannot be
    // converted: file, preview and result stay together.
    EXPECT_EQ(Probe().SourceFile(), good);
    EXPECT_EQ(Probe().SourcePreview()->Picture().Width(), ScanWidth);
    EXPECT_EQ(conversions_.Count(), 0);
}

TEST_F(MainWindow, JpegExtensionConvertsLikeJpg) {
    for (const char* name : {"scan.jpeg", "scan.JPEG", "scan.jpg"}) {
        SCOPED_TRACE(name);
        QStringList texts;
        TOnModal<QMessageBox> box([&](QMessageBox* b) {
            texts << b->text();
            b->accept();
        });
        conversions_.Reset();
        const std::string path = OpenScan(name, TFileKind::fkJpeg, 32, 24);
        // Each way of writing the extension has to open without an error box; if one appears, its
        // text is printed with the failure.
        EXPECT_TRUE(texts.isEmpty()) << texts.value(0).toStdString();
        EXPECT_EQ(Probe().SourceFile(), path);
        EXPECT_EQ(conversions_.Count(), 1);
        EXPECT_EQ(Probe().ResultPreview()->Picture().Width(), 32);
        EXPECT_EQ(Probe().ResultPreview()->Picture().Height(), 24);
    }
}

TEST_F(MainWindow, PrintColourRecoloursAndWhiteOrClearSwitchesItOff) {
    OpenScan("scan.bmp", TFileKind::fkBmp, ScanWidth, ScanHeight);
    const QPoint ink = InkPoint(ScanWidth, ScanHeight);
    const QPoint pencil = PencilPoint(ScanWidth, ScanHeight);

    conversions_.Reset();
    // ChooseColor returns the colour the dialog opened on: black before any choice, then red, the
    // choice before, for the call that picks white.
    EXPECT_EQ(ChooseColor(Qt::red), QColor(Qt::black));
    EXPECT_EQ(Probe().PrintColourCell()->Color(), clRed);
    EXPECT_EQ(Probe().Swatch()->Color(), clRed);
    EXPECT_EQ(Probe().PrintColourCell()->Caption(), "");
    EXPECT_EQ(Probe().Swatch()->Caption(), "");
    EXPECT_EQ(conversions_.Count(), 1);
    // The ink takes the print colour, while the pencil line keeps its own. Both points are read,
    // so recolouring too much would show as well as recolouring too little.
    EXPECT_EQ(PixelAt(Probe().ResultPreview()->Shown(), ink), clRed);
    EXPECT_EQ(PixelAt(Probe().ResultPreview()->Shown(), pencil), PencilColor);

    // White switches recolouring off and converts again, so that what is
    // shown (and saved) matches the swatch.
    conversions_.Reset();
    EXPECT_EQ(ChooseColor(Qt::white), QColor(Qt::red));
    EXPECT_EQ(Probe().PrintColourCell()->Color(), clWhite);
    EXPECT_EQ(conversions_.Count(), 1);
    EXPECT_EQ(PixelAt(Probe().ResultPreview()->Shown(), ink), InkColor);

    ChooseColor(Qt::blue);
    // Reset after blue is chosen, since that choice converts too; the count below is for the clear
    // button alone.
    conversions_.Reset();
    Probe().ClearColourButton()->click();
    EXPECT_EQ(Probe().PrintColourCell()->Color(), clWhite);
    EXPECT_EQ(Probe().Swatch()->Color(), 12644341);
    EXPECT_EQ(Probe().PrintColourCell()->Caption(), "clear");
    EXPECT_EQ(Probe().Swatch()->Caption(), "clear");
    EXPECT_EQ(conversions_.Count(), 1);
    EXPECT_EQ(PixelAt(Probe().ResultPreview()->Shown(), ink), InkColor);

    // The dialog opens on the colour chosen last, also after a clear.
    EXPECT_EQ(ChooseColor(Qt::green), QColor(Qt::blue));
}

TEST_F(MainWindow, ColourCommandsWithoutAnImageOnlySetTheSwatch) {
    ChooseColor(QColor(10, 20, 30));
    EXPECT_EQ(Probe().PrintColourCell()->Color(), RGB(10, 20, 30));
    EXPECT_EQ(Probe().Swatch()->Color(), RGB(10, 20, 30));
    Probe().ClearColourButton()->click();
    EXPECT_EQ(Probe().PrintColourCell()->Color(), clWhite);
    EXPECT_EQ(conversions_.Count(), 0);

    // The colour is changed inside the dialog before it is cancelled. A window that followed the
    // dialog's current colour, not its accepted one, would end up red here.
    TOnModal<QColorDialog> cancel([](QColorDialog* d) {
        d->setCurrentColor(Qt::red);
        d->reject();
    });
    Probe().ChooseColourButton()->click();
    EXPECT_EQ(cancel.Count(), 1);
    EXPECT_EQ(Probe().PrintColourCell()->Color(), clWhite);
    EXPECT_EQ(Probe().PrintColourCell()->Caption(), "clear");
}

TEST_F(MainWindow, SaveWritesPngOrGifAppendingTheExtensionOnlyWhenMissing) {
    OpenScan("scan.bmp", TFileKind::fkBmp, ScanWidth, ScanHeight);
    // An ending that fits the chosen kind is kept as typed, whatever its case. Otherwise the
    // ending is added in capitals, also after one of the other kind: "seal.gif" saved as a PNG
    // becomes "seal.gif.PNG".
    const struct {
        bool Gif;
        const char* Typed;
        const char* Written;
    } rows[] = {
        {false, "x", "x.PNG"},
        {false, "stamp.png", "stamp.png"},
        {false, "Stamp.PnG", "Stamp.PnG"},
        {false, "seal.gif", "seal.gif.PNG"},
        {true, "x", "x.GIF"},
        {true, "stamp.gif", "stamp.gif"},
        {true, "STAMP.GIF", "STAMP.GIF"},
        {true, "seal.png", "seal.png.GIF"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Typed);
        // A new folder for each row: the listing below then holds just what this save wrote, and
        // no file of an earlier row raises the question about replacing.
        QTemporaryDir out;
        QString title, filter;
        TOnModal<QFileDialog> dialog([&](QFileDialog* d) {
            title = d->windowTitle();
            if (auto* combo = d->findChild<QComboBox*>("fileTypeCombo")) {
                filter = combo->currentText();
            }
            ChooseFile(d, out.filePath(row.Typed));
        });
        Probe().GifBox()->setChecked(row.Gif);
        Probe().SaveButton()->click();
        ASSERT_EQ(dialog.Count(), 1);
        EXPECT_EQ(title, "Выбор файла");
        EXPECT_EQ(filter, row.Gif ? "Файлы GIF (*.gif)" : "Файлы PNG (*.png)");
        // Compares the whole listing, so a second file under the typed name would fail the test,
        // and so would a wrong case in the ending.
        EXPECT_EQ(QDir(out.path()).entryList(QDir::Files), QStringList{row.Written});
        const std::string bytes = ReadBytes(out.filePath(row.Written).toStdString());
        // Six bytes tell the two kinds apart: "GIF89a", or the PNG signature up to its first line
        // break. This shows that the contents follow the GIF box and not merely the name.
        EXPECT_EQ(bytes.substr(0, 6), row.Gif ? "GIF89a" : "\x89PNG\r\n");
        if (!row.Gif) {
            TPicture back;
            back.LoadFromFile(out.filePath(row.Written).toStdString());
            EXPECT_EQ(back.Width(), ScanWidth);
            EXPECT_EQ(back.Height(), ScanHeight);
        }
    }
}

// An existing file is replaced only once the user says so: the dialog asks
// about the name as typed, the window about the name with its extension
// appended. No keeps the file; the dialog asked again is then cancelled.
TEST_F(MainWindow, SaveAsksBeforeReplacingAFile) {
    OpenScan("scan.bmp", TFileKind::fkBmp, ScanWidth, ScanHeight);
    // "out.png" is already complete, so the dialog asks. "out" does not exist as typed; the clash
    // appears only after ".PNG" is added, and then the window has to ask.
    const struct {
        const char* Typed;
        const char* Existing;
        QMessageBox::StandardButton Answer;
    } rows[] = {
        {"out.png", "out.png", QMessageBox::Yes},
        {"out.png", "out.png", QMessageBox::No},
        {"out", "out.PNG", QMessageBox::Yes},
        {"out", "out.PNG", QMessageBox::No},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.Typed) + (row.Answer == QMessageBox::Yes ? " yes" : " no"));
        QTemporaryDir out;
        const std::string existing = out.filePath(row.Existing).toStdString();
        WriteBytes(existing, "old");
        QStringList questions;
        TOnModal<QMessageBox> box([&](QMessageBox* b) {
            questions << b->text();
            b->button(row.Answer)->click();
        });
        int shown = 0;
        TOnModal<QFileDialog> dialog([&](QFileDialog* d) {
            // The first dialog gets the name. After No a file dialog is met again, and this time
            // it is cancelled: giving the same name once more would bring back the same question
            // without end.
            if (++shown == 1) {
                ChooseFile(d, out.filePath(row.Typed));
            } else {
                d->reject();
            }
        });
        Probe().SaveButton()->click();
        // Exactly one question in each row: the dialog and the window must not both ask about the
        // same file.
        ASSERT_EQ(questions.size(), 1);
        EXPECT_TRUE(questions[0].contains(row.Existing)) << questions[0].toStdString();
        EXPECT_EQ(QDir(out.path()).entryList(QDir::Files), QStringList{row.Existing});
        // Four bytes are enough to tell a new PNG from the old contents. substr stops at the end
        // of a shorter string, so an untouched file gives "old".
        EXPECT_EQ(ReadBytes(existing).substr(0, 4),
                  row.Answer == QMessageBox::Yes ? "\x89PNG" : "old");
    }
}

TEST_F(MainWindow, SettingsSurviveComingBackFromAPreview) {
    OpenScan("scan.bmp", TFileKind::fkBmp, ScanWidth, ScanHeight);
    // From the defaults, Left takes the hue from 120 to 110 and End takes the brightness from 80
    // to 100. Both differ from the defaults, so a return to those would be seen below.
    QTest::keyClick(Probe().HueLoSlider(), Qt::Key_Left);
    QTest::keyClick(Probe().BrightnessSlider(), Qt::Key_End);
    ChooseColor(Qt::red);
    Form().ShowResultWindow();
    Result().activateWindow();
    QApplication::processEvents();
    Form().activateWindow();
    // Hiding and showing again makes the window go through a second show. The defaults belong to
    // the first one; setting them again here would bring back 120, 80 and an empty swatch.
    Form().hide();
    Form().show();
    QApplication::processEvents();
    EXPECT_EQ(Probe().HueLoSlider()->Value(), 110);
    EXPECT_EQ(Probe().BrightnessSlider()->Value(), 100);
    EXPECT_EQ(Probe().HueLoLabel()->text(), "Оттенок от:    110");
    EXPECT_EQ(Probe().Swatch()->Color(), clRed);
    EXPECT_EQ(Probe().Swatch()->Caption(), "");
    EXPECT_EQ(PixelAt(Probe().ResultPreview()->Shown(), InkPoint(ScanWidth, ScanHeight)), clRed);
}

TEST_F(MainWindow, ConvertButtonConvertsWhenAnImageIsOpen) {
    Probe().ConvertButton()->click();
    EXPECT_EQ(conversions_.Count(), 0);
    OpenScan("scan.bmp", TFileKind::fkBmp, ScanWidth, ScanHeight);
    conversions_.Reset();
    // Nothing has changed since the scan was opened, yet the button converts again: it does not
    // wait for a changed setting.
    Probe().ConvertButton()->click();
    EXPECT_EQ(conversions_.Count(), 1);
}

TEST_F(MainWindow, FailedConversionKeepsTheResultAndHidesTheBusyLabel) {
    const std::string path = OpenScan("scan.png", TFileKind::fkPng, ScanWidth, ScanHeight);
    const QImage result = Probe().ResultPreview()->Shown();
    // The file is spoiled after it was opened. The conversion reads it again from disk, so this is
    // enough to make the next one fail.
    WriteBytes(path, "\x89PNG\r\n\x1a\ndamaged since it was opened");
    QStringList titles;
    TOnModal<QMessageBox> box([&](QMessageBox* b) {
        titles << b->windowTitle();
        b->accept();
    });
    Probe().ConvertButton()->click();
    EXPECT_EQ(titles, QStringList{QGuiApplication::applicationDisplayName()});
    // The label is shown while a conversion runs, so the failing path has to hide it as well, or
    // the window would look busy from then on.
    EXPECT_FALSE(Probe().BusyLabel()->isVisible());
    EXPECT_EQ(Probe().ResultPreview()->Shown(), result);
}

// Visible windows of the popup kind (a name completion's list, say).
int VisiblePopups() {
    int popups = 0;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        // topLevelWidgets() lists hidden windows too, so a completion list that has closed but
        // still exists is left out by the first test. Dialogs and ordinary windows have another
        // window type.
        if (w->isVisible() && w->windowType() == Qt::Popup) ++popups;
    }
    return popups;
}

TEST_F(MainWindow, DialogsAreMadeForEachUseAndGoWithIt) {
    const std::string path = Path("scan.bmp");
    WriteScan(path, TFileKind::fkBmp, ScanWidth, ScanHeight);
    // The whole path typed into the name field: its completion pops up; then Enter.
    {
        int poppedUp = 0;
        TOnModal<QFileDialog> open([&](QFileDialog* d) {
            // Starts in the parent folder, so the typed path leads into a folder the dialog is not
            // showing yet, and the completion has to follow it there.
            d->setDirectory(QFileInfo(folder_.path()).absolutePath());
            auto* edit = d->findChild<QLineEdit*>("fileNameEdit");
            ASSERT_NE(edit, nullptr);
            // Typed once the folder's listing is in, as a user's typing would be.
            QTest::qWait(500);
            edit->clear();
            QTest::keyClicks(edit, QString::fromStdString(path));
            // Counted here and checked after the dialog has closed. Enter is pressed in either
            // case, so a missing list gives a plain failure rather than a dialog left open.
            if (QTest::qWaitFor([] { return VisiblePopups() > 0; }, 2000)) ++poppedUp;
            QTest::keyClick(edit, Qt::Key_Return);
        });
        Probe().OpenButton()->click();
        ASSERT_EQ(open.Count(), 1);
        EXPECT_EQ(poppedUp, 1);
    }
    EXPECT_EQ(Probe().SourceFile(), path);
    EXPECT_EQ(VisiblePopups(), 0);

    // QDialog covers both the file dialogs and the colour dialog, so one watcher cancels all
    // three. A picture is open by now, so Save asks for a name instead of showing its message box.
    TOnModal<QDialog> cancel([](QDialog* d) { d->reject(); });
    Probe().SaveButton()->click();
    Probe().ChooseColourButton()->click();
    Probe().OpenButton()->click();
    EXPECT_EQ(cancel.Count(), 3);
    // No dialog is kept, and nothing watches a folder any more.
    EXPECT_TRUE(Form().findChildren<QDialog*>().isEmpty());
    EXPECT_TRUE(Form().findChildren<QCompleter*>().isEmpty());
    EXPECT_TRUE(Form().findChildren<QFileSystemModel*>().isEmpty());
}

// The open dialog lists every file the window converts, whatever the case
// of its extension, and nothing else.
TEST_F(MainWindow, OpenDialogListsEveryKindTheWindowConvertsInAnyCase) {
    QTemporaryDir pictures;
    // The contents do not matter, since the files are listed and not opened. The text file and the
    // GIF are the two that must stay out of the list.
    for (const char* name : {"a.JPG", "b.jpeg", "c.Png", "d.bmp", "e.JPEG", "f.txt", "g.gif"}) {
        WriteBytes(pictures.filePath(name).toStdString(), "x");
    }
    QStringList listed;
    TOnModal<QFileDialog> dialog([&](QFileDialog* d) {
        auto* model = d->findChild<QFileSystemModel*>();
        ASSERT_NE(model, nullptr);
        const QString path = QDir(pictures.path()).absolutePath();
        bool loaded = false;
        // Connected before the folder is set: the model reads folders in the background, and a
        // signal sent before the connection would be missed. Other folders may be reported as
        // well, hence the comparison with the path.
        QObject::connect(model, &QFileSystemModel::directoryLoaded,
                         [&](const QString& folder) { loaded = loaded || folder == path; });
        d->setDirectory(path);
        ASSERT_TRUE(QTest::qWaitFor([&] { return loaded; }, 5000));
        const QModelIndex folder = model->index(path);
        // Read only after the folder is loaded; before that the model could hold some of the rows
        // or none.
        for (int row = 0; row < model->rowCount(folder); ++row) {
            listed << model->index(row, 0, folder).data().toString();
        }
        d->reject();
    });
    Probe().OpenButton()->click();
    ASSERT_EQ(dialog.Count(), 1);
    // The dialog lists in its own order. The first letters are all different and all small, so the
    // sorted order does not depend on the case of the endings.
    listed.sort();
    EXPECT_EQ(listed, (QStringList{"a.JPG", "b.jpeg", "c.Png", "d.bmp", "e.JPEG"}));
}

// A folder typed into the name field and Enter: the dialog goes there, and
// the name completion's list goes with the typing.
TEST_F(MainWindow, FolderTypedIntoTheOpenDialogLeavesNoCompletionListOpen) {
    QTemporaryDir pictures;
    ASSERT_TRUE(QDir(pictures.path()).mkdir("scans"));
    const QString folder = pictures.filePath("scans");
    // Both names begin with "o", so typing the folder and "/o" gives the completion two names to
    // offer.
    WriteScan(pictures.filePath("scans/one.bmp").toStdString(), TFileKind::fkBmp, 8, 8);
    WriteScan(pictures.filePath("scans/other.bmp").toStdString(), TFileKind::fkBmp, 8, 8);
    // leftOpen starts at -1, a number no count can give: if the handler stops early, the check for
    // 0 at the end fails instead of passing by chance.
    int poppedUp = 0, leftOpen = -1;
    QString entered;
    TOnModal<QFileDialog> dialog([&](QFileDialog* d) {
        auto* model = d->findChild<QFileSystemModel*>();
        ASSERT_NE(model, nullptr);
        const QString path = QDir(pictures.path()).absolutePath();
        bool loaded = false;
        QObject::connect(model, &QFileSystemModel::directoryLoaded,
                         [&](const QString& listed) { loaded = loaded || listed == path; });
        d->setDirectory(path);
        ASSERT_TRUE(QTest::qWaitFor([&] { return loaded; }, 5000));
        auto* edit = d->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(edit, nullptr);
        edit->clear();
        QTest::keyClicks(edit, folder + "/o");
        if (QTest::qWaitFor([] { return VisiblePopups() > 0; }, 2000)) ++poppedUp;
        // Takes the "o" away again, which leaves the folder and its slash: Enter then means the
        // folder itself and not a file in it.
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClick(edit, Qt::Key_Return);
        QApplication::processEvents();
        entered = d->directory().absolutePath();
        // Counted while the dialog is still open. After reject() the list could have gone together
        // with the dialog, and the test would say nothing about entering a folder.
        leftOpen = VisiblePopups();
        d->reject();
    });
    Probe().OpenButton()->click();
    ASSERT_EQ(dialog.Count(), 1);
    EXPECT_EQ(poppedUp, 1);
    EXPECT_EQ(entered, QDir(folder).absolutePath());
    EXPECT_EQ(leftOpen, 0);
}

TEST_F(MainWindow, CaptionsFitTheirControls) {
    // The font with the metrics the layout was made for.
    EXPECT_EQ(QFontInfo(UiFont()).family(), "Liberation Sans");
    EXPECT_EQ(QFontInfo(Probe().OpenButton()->font()).family(), "Liberation Sans");

    for (TJvNavPanelButtonEx* button :
         {Probe().OpenButton(), Probe().ConvertButton(), Probe().ChooseColourButton(),
          Probe().ClearColourButton(), Probe().SaveButton()}) {
        SCOPED_TRACE(button->text().toStdString());
        // Inside the 2-pixel border.
        const QRect client = button->rect().adjusted(2, 2, -2, -2);
        const QFontMetrics metrics(button->font());
        // The advance of the whole caption, including the spaces some captions begin with, since
        // they take up room on the button too.
        EXPECT_LE(metrics.horizontalAdvance(button->text()), client.width());
        EXPECT_LE(metrics.height(), client.height());
    }

    QStyleOptionButton option;
    option.initFrom(Probe().GifBox());
    option.text = Probe().GifBox()->text();
    // The style decides how much room the tick mark takes. This is the part left for the text, and
    // the caption has to fit there rather than in the whole width of the box.
    const QRect gifText = Probe().GifBox()->style()->subElementRect(QStyle::SE_CheckBoxContents,
                                                                    &option, Probe().GifBox());
    EXPECT_LE(Probe().GifBox()->fontMetrics().horizontalAdvance(Probe().GifBox()->text()),
              gifText.width());
    EXPECT_TRUE(Probe().GifBox()->rect().contains(gifText));

    // Labels: the text inside the label, the label inside the window's frame
    // (or its title strip) and clear of the controls to its right.
    QTest::keyClick(Probe().HueLoSlider(), Qt::Key_End);
    QTest::keyClick(Probe().RGBLevelSlider(), Qt::Key_End);
    FinishKeySteps();
    // Within the frame's panels and below the title strip.
    const QRect inside(QPoint(Probe().LeftFrame()->geometry().right() + 1,
                              Probe().TitleStrip()->geometry().bottom() + 1),
                       QPoint(Probe().RightFrame()->x() - 1, Probe().BottomFrame()->y() - 1));
    // Room is given in the coordinates of the label's parent, as geometry() is. QRect::right() is
    // the last column inside, hence the + 1 and - 1: with a heading ending at 100 and the next
    // starting at 160, the busy label gets columns 101 to 159, a width of 59.
    const struct {
        QLabel* Label;
        QRect Room;
    } labels[] = {
        {Probe().TitleLabel(),
         QRect(Probe().Icon()->geometry().right() + 1, 0,
               Probe().MinimizeButton()->x() - Probe().Icon()->geometry().right() - 1, 23)},
        {Probe().SourceHeading(), inside},
        {Probe().ResultHeading(), inside},
        {Probe().BusyLabel(),
         QRect(Probe().SourceHeading()->geometry().right() + 1, 23,
               Probe().ResultHeading()->x() - Probe().SourceHeading()->geometry().right() - 1, 22)},
        {Probe().HueLoLabel(), inside},
        {Probe().HueHiLabel(), inside},
        {Probe().RGBLevelLabel(), inside},
        {Probe().BrightnessLabel(), inside},
        {Probe().PrintColourHeading(), inside},
        {Source().Label1, QRect(0, 0, 1 << 20, 23)},
        {Result().Label1, QRect(0, 0, 1 << 20, 23)},
    };
    for (const auto& label : labels) {
        SCOPED_TRACE(label.Label->text().toStdString());
        const QFontMetrics metrics(label.Label->font());
        EXPECT_LE(metrics.horizontalAdvance(label.Label->text()),
                  label.Label->contentsRect().width());
        EXPECT_LE(metrics.height(), label.Label->height());
        // The whole label has to lie in its room, not just its text. For the title labels of the
        // two separate windows the room is about a million pixels wide, so only the strip's height
        // and its left edge limit them.
        EXPECT_TRUE(label.Room.contains(label.Label->geometry()))
            << label.Label->geometry().x() << "," << label.Label->geometry().y() << " "
            << label.Label->width() << "x" << label.Label->height();
    }
}

TEST_F(MainWindow, MinimiseButtonMinimisesTheWindows) {
    // The result window has to be open first, as the test is about one click on the main window's
    // button taking an open second window down with it.
    Form().ShowResultWindow();
    Probe().MinimizeButton()->click();
    EXPECT_TRUE(Form().isMinimized());
    EXPECT_TRUE(Result().isMinimized());
}

}  // namespace
}  // namespace clarovex::test
