// The settings panel: built from its table of settings keys, previewed at
// once, a bad value reported and not used, remembered; the batch preset
// written where batch mode reads it; reset to the defaults; and options that
// need the whole source converted off the GUI thread, the newest winning.
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QtTest/QTest>
#include <array>
#include <cstring>
#include <future>
#include <set>

#include "app/core/core_texts.h"
#include "app/core/pipeline.h"
#include "app/core/settings.h"
#include "app/ui/option_rows.h"
#include "app/ui/options_form.h"
#include "app/ui/screen_conversion.h"
#include "app/ui/ui_texts.h"
#include "png/png_object.h"
#include "tests/ui/ui_support.h"

namespace clarovex::test {
namespace {

class Options : public WindowTest {
protected:
    TOptionsForm& Panel() {
        Probe().OptionsButton()->click();
        EXPECT_NE(Form().OptionsForm(), nullptr);
        return *Form().OptionsForm();
    }
    QLineEdit* Edit(const char* key) { return qobject_cast<QLineEdit*>(Panel().Editor(key)); }
    QCheckBox* Box(const char* key) { return qobject_cast<QCheckBox*>(Panel().Editor(key)); }
    // The whole result, as the result window shows it.
    QSize ResultSize() {
        Form().ShowResultWindow();
        return {Result().ImageR->Picture().Width(), Result().ImageR->Picture().Height()};
    }
};

TEST_F(Options, EveryRowIsASettingsKeyAndTheCleanAndFitKeysAreThere) {
    std::set<std::string> keys;
    for (const TOptionRow& row : OptionRows) {
        SCOPED_TRACE(row.Key);
        EXPECT_TRUE(IsSettingKey(row.Key));
        keys.insert(row.Key);
        QWidget* editor = Panel().Editor(row.Key);
        ASSERT_NE(editor, nullptr);
        switch (row.Kind) {
            case TOptionKind::okSwitch:
                EXPECT_NE(qobject_cast<QCheckBox*>(editor), nullptr);
                break;
            case TOptionKind::okChoice:
            case TOptionKind::okColour:
                EXPECT_NE(qobject_cast<QComboBox*>(editor), nullptr);
                break;
            case TOptionKind::okNumber:
            case TOptionKind::okLength:
                EXPECT_NE(qobject_cast<QLineEdit*>(editor), nullptr);
                break;
        }
    }
    // The rows of the keys for real scans, beside those of the first panel.
    for (const char* added : {"Greys", "Preset", "Ramp"}) EXPECT_EQ(keys.erase(added), 1u) << added;
    EXPECT_EQ(keys, (std::set<std::string>{
                        "Edges",        "SolidLevel",  "Paper",        "RGBLevel",     "Flatten",
                        "Specks",       "Holes",       "Matte",        "Format",       "Crop",
                        "CropMargin",   "KeepDPI",     "DPI",          "Width",        "Height",
                        "MaxWidth",     "MaxHeight",   "AutoOrient",   "MaxBytes",     "Vector",
                        "VectorColors", "TraceSmooth", "TraceSpeckle", "TraceOptimize"}));
    EXPECT_TRUE(Panel().isVisible());
}

TEST_F(Options, ChangesArePreviewedAtOnce) {
    constexpr int w = 600, h = 400;
    OpenScan("scan.bmp", TFileKind::fkBmp, w, h);
    conversions_.Reset();
    // The mark: the ink square from x 75, the pencil one to x 525, y 100 to 300.
    Box("Crop")->setChecked(true);
    EXPECT_EQ(conversions_.Count(), 1);
    EXPECT_EQ(Probe().ResultPreview()->Picture().Width(), 252);
    EXPECT_EQ(Probe().ResultPreview()->Picture().Height(), 112);
    EXPECT_EQ(ResultSize(), QSize(450, 200));
    Edit("Width")->setText("90");
    EXPECT_EQ(ResultSize(), QSize(90, 40));
    Edit("Width")->clear();
    Box("Crop")->setChecked(false);
    EXPECT_EQ(ResultSize(), QSize(w, h));
    EXPECT_TRUE(Probe().OptionValues().empty());
}

// Soft edges from the panel: the previews show coverage, and the result is
// what the pipeline makes of the whole source with the window's options.
TEST_F(Options, SoftEdgesArePreviewedAndTheResultIsThePipelines) {
    const std::string source = OpenScan("scan.bmp", TFileKind::fkBmp, 600, 400);
    const auto edges = qobject_cast<QComboBox*>(Panel().Editor("Edges"));
    edges->setCurrentIndex(edges->findText("soft"));
    Edit("Specks")->setText("4");
    EXPECT_EQ(Probe().OptionValues(), (TSettingValues{{"Edges", "soft"}, {"Specks", "4"}}));
    const auto* shown =
        dynamic_cast<const TPNGObject*>(Probe().ResultPreview()->Picture().Graphic());
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->HeaderChunk().ColorType, COLOR_RGBALPHA);

    Form().ShowResultWindow();
    const auto* whole = dynamic_cast<const TPNGObject*>(Result().ImageR->Picture().Graphic());
    ASSERT_NE(whole, nullptr);
    const TConversionOptions options = Form().WindowOptions();
    EXPECT_EQ(options.Clean.Edges, TEdges::edSoft);
    TWorkingImage image;
    LoadSource(source, *FindSourceFormat(".BMP", TLoadMode::lmInteractive), options, image);
    RunStages(image, options);
    const std::unique_ptr<TPNGObject> expected = MakeResultPng(image, options);
    ASSERT_EQ(whole->Width(), expected->Width());
    ASSERT_EQ(whole->Height(), expected->Height());
    for (int y = 0; y < expected->Height(); ++y) {
        ASSERT_EQ(0, std::memcmp(whole->PixelRow(y), expected->PixelRow(y),
                                 static_cast<size_t>(expected->Width()) * 3))
            << "row " << y;
        ASSERT_EQ(0, std::memcmp(whole->AlphaRow(y), expected->AlphaRow(y),
                                 static_cast<size_t>(expected->Width())))
            << "row " << y;
    }
}

// Outlines from the panel: the preview shows the mark traced, in one fill
// colour, where the raster preview keeps the ink's and the pencil's.
TEST_F(Options, TracedOutlinesArePreviewed) {
    OpenScan("scan.bmp", TFileKind::fkBmp, 600, 400);
    const auto inkColours = [&](bool& rgba) {
        const auto* shown =
            dynamic_cast<const TPNGObject*>(Probe().ResultPreview()->Picture().Graphic());
        EXPECT_NE(shown, nullptr);
        std::set<std::array<uint8_t, 3>> colours;
        if (shown == nullptr) return colours;
        rgba = shown->HeaderChunk().ColorType == COLOR_RGBALPHA;
        for (int y = 0; y < shown->Height(); ++y) {
            const uint8_t* p = shown->PixelRow(y);
            for (int x = 0; x < shown->Width(); ++x, p += 3) {
                const bool solid = rgba ? shown->AlphaRow(y)[x] == 255
                                        : !(p[0] == 255 && p[1] == 255 && p[2] == 255);
                if (solid) colours.insert({p[0], p[1], p[2]});
            }
        }
        return colours;
    };
    bool rgba = false;
    EXPECT_GE(inkColours(rgba).size(), 2u);
    EXPECT_FALSE(rgba);
    const auto format = qobject_cast<QComboBox*>(Panel().Editor("Format"));
    format->setCurrentIndex(format->findText("svg"));
    EXPECT_EQ(Probe().OptionValues(), (TSettingValues{{"Format", "svg"}}));
    EXPECT_EQ(inkColours(rgba).size(), 1u);
    EXPECT_TRUE(rgba);
}

TEST_F(Options, ValueTheSettingsCannotReadIsReportedAndNotUsed) {
    OpenScan("scan.bmp", TFileKind::fkBmp, 600, 400);
    Box("Crop")->setChecked(true);
    conversions_.Reset();
    Edit("CropMargin")->setText("abc");
    EXPECT_TRUE(Panel().ErrorLabel->isVisible());
    EXPECT_EQ(Panel().ErrorLabel->text(),
              "CropMargin=abc: expected a length in pixels or with a unit (px, mm, cm, in)");
    EXPECT_EQ(conversions_.Count(), 0);
    EXPECT_EQ(Probe().OptionValues(), (TSettingValues{{"Crop", "1"}}));
    Edit("CropMargin")->setText("10");
    EXPECT_FALSE(Panel().ErrorLabel->isVisible());
    EXPECT_EQ(Probe().OptionValues(), (TSettingValues{{"Crop", "1"}, {"CropMargin", "10"}}));
    EXPECT_EQ(ResultSize(), QSize(470, 220));
}

TEST_F(Options, ValuesAreRemembered) {
    Box("AutoOrient")->setChecked(true);
    Edit("MaxBytes")->setText("64K");
    qobject_cast<QComboBox*>(Panel().Editor("Format"))->setCurrentIndex(3);
    const TSettingValues chosen = {{"Format", "png8"}, {"AutoOrient", "1"}, {"MaxBytes", "64K"}};
    EXPECT_EQ(Probe().OptionValues(), chosen);
    windows_ = std::make_unique<TInteractiveWindows>();
    Form().show();
    EXPECT_EQ(Probe().OptionValues(), chosen);
    EXPECT_TRUE(Box("AutoOrient")->isChecked());
    EXPECT_EQ(Edit("MaxBytes")->text(), "64K");
}

TEST_F(Options, BatchPresetIsWhatBatchModeReadsAndKeepsTheFilesOtherLines) {
    const std::string file = UserSettingsFileName();
    ASSERT_EQ(QString::fromStdString(file), ConfigFolder() + "/clarovex/clarovex.ini");
    ASSERT_TRUE(QDir().mkpath(ConfigFolder() + "/clarovex"));
    WriteBytes(file, "; mine\n[PARAMS]\ncrop=0\nWidth=3mm\nFoo=bar\n[Other]\nRGBLevel=7\n");

    Probe().HueLoSlider()->SetValue(90);
    Probe().HueHiSlider()->SetValue(250);
    Probe().RGBLevelSlider()->SetValue(170);
    Probe().BrightnessSlider()->SetValue(65);
    ChooseColor(QColor(200, 10, 20));
    Probe().GifBox()->setChecked(true);
    Box("Crop")->setChecked(true);
    Edit("CropMargin")->setText("2mm");
    Edit("MaxBytes")->setText("64K");
    Panel().PresetButton->click();
    EXPECT_TRUE(Panel().NoteLabel->text().contains(QString::fromStdString(file)));

    const TConversionOptions read = ReadSettings(TSettingsSources{file, {}});
    const TConversionOptions window = Form().WindowOptions();
    EXPECT_EQ(read.Rules.HueLo, 90);
    EXPECT_EQ(read.Rules.HueHi, window.Rules.HueHi);
    EXPECT_EQ(read.Rules.RGBLevel, 170);
    EXPECT_EQ(read.Rules.Brightness, 65);
    EXPECT_TRUE(read.Rules.Stamp);
    EXPECT_EQ(read.Rules.StampColor, RGB(200, 10, 20));
    EXPECT_EQ(read.OutputFormat(), TOutputFormat::ofGif);
    EXPECT_TRUE(read.Crop);
    EXPECT_TRUE(read.CropMargin.Physical);
    EXPECT_DOUBLE_EQ(read.CropMargin.Value, window.CropMargin.Value);
    EXPECT_EQ(read.MaxBytes, 65536u);
    // The window's Width is not given: the file's older one is gone with it.
    EXPECT_FALSE(read.Width.Given());

    const std::string text = ReadBytes(file);
    for (const char* kept : {"; mine\n", "Foo=bar\n", "[Other]\nRGBLevel=7\n"}) {
        EXPECT_NE(text.find(kept), std::string::npos) << kept;
    }
    EXPECT_EQ(text.find("crop=0"), std::string::npos);

    // The panel's automatic level takes the slider's place in the preset.
    const auto level = qobject_cast<QComboBox*>(Panel().Editor("RGBLevel"));
    level->setCurrentIndex(level->findText("auto"));
    Panel().PresetButton->click();
    const std::string automatic = ReadBytes(file);
    EXPECT_NE(automatic.find("RGBLevel=auto\n"), std::string::npos) << automatic;
    EXPECT_EQ(automatic.find("RGBLevel=170"), std::string::npos) << automatic;
    EXPECT_TRUE(ReadSettings(TSettingsSources{file, {}}).Clean.AutoLevel);
}

TEST_F(Options, ResetBringsBackTheDefaults) {
    OpenScan("scan.bmp", TFileKind::fkBmp, 64, 48);
    Probe().HueLoSlider()->SetValue(10);
    Probe().RGBLevelSlider()->SetValue(30);
    ChooseColor(Qt::red);
    Probe().GifBox()->setChecked(true);
    Box("Crop")->setChecked(true);
    Panel().ResetButton->click();
    EXPECT_EQ(Probe().HueLoSlider()->Value(), 120);
    EXPECT_EQ(Probe().HueHiSlider()->Value(), 240);
    EXPECT_EQ(Probe().RGBLevelSlider()->Value(), 200);
    EXPECT_EQ(Probe().BrightnessSlider()->Value(), 80);
    EXPECT_EQ(Probe().PrintColourCell()->Color(), clWhite);
    EXPECT_EQ(Probe().Swatch()->Caption(), "clear");
    EXPECT_FALSE(Probe().GifBox()->isChecked());
    EXPECT_TRUE(Probe().OptionValues().empty());
    EXPECT_FALSE(Box("Crop")->isChecked());
    EXPECT_EQ(PixelAt(Probe().ResultPreview()->Shown(), InkPoint(64, 48)), InkColor);
}

TEST_F(Options, ConversionBehindABusyWorkerComesLaterAndOnlyTheNewestIsShown) {
    constexpr int w = 64, h = 48;
    OpenScan("scan.bmp", TFileKind::fkBmp, w, h);
    const QImage before = Probe().ResultPreview()->Shown();
    // A long conversion is running.
    std::promise<void> release, started;
    std::shared_future<void> released = release.get_future().share();
    Probe().ScreenWorker()->Submit([released, &started] {
        started.set_value();
        released.wait();
        return TScreenPicture{};
    });
    started.get_future().wait();
    const uint64_t runBefore = Probe().ScreenWorker()->JobsRun();

    conversions_.Reset();
    Probe().RGBLevelSlider()->SetValue(255);  // paper stays
    Probe().RGBLevelSlider()->SetValue(250);
    ChooseColor(Qt::red);
    // The GUI thread went on: the busy label is up, the old result shown.
    EXPECT_TRUE(Probe().ResultPending());
    EXPECT_TRUE(Probe().BusyLabel()->isVisible());
    EXPECT_EQ(Probe().ResultPreview()->Shown(), before);
    EXPECT_EQ(conversions_.Count(), 1);

    release.set_value();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Probe().ResultPending(); }, 10000));
    EXPECT_FALSE(Probe().BusyLabel()->isVisible());
    const QImage shown = Probe().ResultPreview()->Shown();
    EXPECT_EQ(PixelAt(shown, InkPoint(w, h)), clRed);
    EXPECT_EQ(PixelAt(shown, QPoint(1, 1)), PaperColor);
    // The held job and the newest ran; the two in between never did.
    EXPECT_EQ(Probe().ScreenWorker()->JobsRun(), runBefore + 1);
}

// Crop on and the RGB level at 0: every pixel goes, and the crop has
// nothing to keep. Small sources are converted while the step waits, large
// ones come later from the worker; neither opens a box for the preview.
TEST_F(Options, PreviewThatLeavesNothingSaysWhyInTheHintAndOnlySaveAndCopyReportIt) {
    const struct { int Width, Height; } sizes[] = {{64, 48}, {800, 600}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(std::to_string(size.Width));
        OpenScan("scan" + std::to_string(size.Width) + ".bmp", TFileKind::fkBmp, size.Width,
                 size.Height);
        QStringList boxes;
        TOnModal<QMessageBox> box([&](QMessageBox* b) {
            boxes << b->text();
            b->accept();
        });
        Box("Crop")->setChecked(true);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !Probe().ResultPending(); }, 10000));
        ASSERT_FALSE(Probe().PreviewFailed());
        QTest::keyClick(Probe().RGBLevelSlider(), Qt::Key_Home);
        QTest::keyClick(Probe().RGBLevelSlider(), Qt::Key_Right);
        QTest::keyClick(Probe().RGBLevelSlider(), Qt::Key_Left);
        FinishKeySteps();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !Probe().ResultPending(); }, 10000));
        EXPECT_TRUE(boxes.isEmpty()) << boxes.join("; ").toStdString();
        EXPECT_TRUE(Probe().PreviewFailed());
        EXPECT_EQ(Probe().ResultPreview()->Picture().Graphic(), nullptr);
        EXPECT_FALSE(Probe().BusyLabel()->isVisible());
        const QString why = QString::fromUtf8(texts::NothingLeft);
        EXPECT_EQ(Probe().Hint()->toolTip(), why);
        EXPECT_TRUE(why.startsWith(Probe().Hint()->text().chopped(1)))
            << Probe().Hint()->text().toStdString();

        // Copy and Save convert the whole source and say it in a box.
        Probe().CopyItem()->trigger();
        EXPECT_EQ(boxes, QStringList{why});
        const std::string target = Path("out.png");
        TOnModal<QFileDialog> dialog(
            [&](QFileDialog* d) { ChooseFile(d, QString::fromStdString(target)); });
        Probe().SaveButton()->click();
        EXPECT_EQ(boxes, (QStringList{why, why}));
        EXPECT_FALSE(QFile::exists(QString::fromStdString(target)));

        // A level that keeps the mark shows it again, and the hint goes.
        QTest::keyClick(Probe().RGBLevelSlider(), Qt::Key_End);
        FinishKeySteps();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !Probe().ResultPending(); }, 10000));
        EXPECT_FALSE(Probe().PreviewFailed());
        EXPECT_NE(Probe().ResultPreview()->Picture().Graphic(), nullptr);
        EXPECT_EQ(Probe().Hint()->text(), QString::fromUtf8(texts::RecolouringOffHint));
        EXPECT_TRUE(Probe().Hint()->toolTip().isEmpty());
        EXPECT_EQ(boxes.size(), 2);
        Box("Crop")->setChecked(false);
    }
}

// Settings that read the whole image, during a drag of a slider: the
// previews' reduced copy is converted (sizes given in pixels scaled to it),
// and the preview stands for about the whole result; the release converts
// the whole source again, exactly.
TEST_F(Options, WholeImageSettingsAreDraggedOnTheReducedCopyAndExactOnRelease) {
    constexpr int w = 600, h = 400;
    OpenScan("scan.bmp", TFileKind::fkBmp, w, h);
    Box("Crop")->setChecked(true);
    Edit("CropMargin")->setText("20px");
    Edit("Specks")->setText("50");
    ASSERT_EQ(Probe().ScreenSourceSize(), QSize(w, h));
    const QSize exact(Probe().ResultPreview()->Picture().Width(),
                      Probe().ResultPreview()->Picture().Height());
    ASSERT_EQ(ResultSize(), QSize(490, 240));
    ASSERT_EQ(exact, QSize(252, 123));

    TJvxSlider* slider = Probe().HueLoSlider();
    const QPoint thumb = slider->ThumbRect().center();
    QTest::mousePress(slider, Qt::LeftButton, {}, thumb);
    QTest::mouseMove(slider, thumb + QPoint(-20, 0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Probe().ResultPending(); }, 5000));
    EXPECT_EQ(Probe().ScreenSourceSize(), QSize(252, 168));
    EXPECT_NEAR(Probe().ResultPreview()->Picture().Width(), exact.width(), 2);
    EXPECT_NEAR(Probe().ResultPreview()->Picture().Height(), exact.height(), 2);
    QTest::mouseRelease(slider, Qt::LeftButton, {}, thumb + QPoint(-20, 0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Probe().ResultPending(); }, 5000));
    EXPECT_EQ(Probe().ScreenSourceSize(), QSize(w, h));
    EXPECT_EQ(QSize(Probe().ResultPreview()->Picture().Width(),
                    Probe().ResultPreview()->Picture().Height()),
              exact);
    EXPECT_EQ(ResultSize(), QSize(490, 240));
}

// The sizes given in pixels follow the copy's scale (areas its square);
// physical ones and those not given stay.
TEST(ReducedCopyOptions, PixelSizesAreScaled) {
    TConversionOptions options;
    options.CropMargin = {20, false};
    options.Width = {2, true};
    options.Height = {300, false};
    options.MaxWidth = 1000;
    options.MaxHeight = 1;
    options.Clean.Specks = {500, false};
    options.Clean.Holes = {0.5, true};
    options.CropRect = Rect(40, 10, 42, 90);
    const TConversionOptions reduced = ReducedCopyOptions(options, 0.25);
    // The kept rectangle too, never narrower than a pixel.
    EXPECT_EQ(reduced.CropRect, Rect(10, 3, 11, 23));
    EXPECT_DOUBLE_EQ(reduced.CropMargin.Value, 5);
    EXPECT_DOUBLE_EQ(reduced.Width.Value, 2);
    EXPECT_TRUE(reduced.Width.Physical);
    EXPECT_DOUBLE_EQ(reduced.Height.Value, 75);
    EXPECT_EQ(reduced.MaxWidth, 250);
    EXPECT_EQ(reduced.MaxHeight, 1);
    EXPECT_DOUBLE_EQ(reduced.Clean.Specks.Value, 500.0 / 16);
    EXPECT_DOUBLE_EQ(reduced.Clean.Holes.Value, 0.5);
    // Nothing given: nothing changes.
    const TConversionOptions none = ReducedCopyOptions(TConversionOptions{}, 0.25);
    EXPECT_FALSE(none.CropMargin.Given());
    EXPECT_EQ(none.MaxWidth, 0);
    EXPECT_TRUE(none.Clean.Specks.Off());
    EXPECT_FALSE(none.CropRect);
}

// A format given in the panel decides the output, so the GIF box, which
// would do nothing, is off while one is given (also when recalled).
TEST_F(Options, GivenFormatTurnsTheGifBoxOff) {
    auto* format = qobject_cast<QComboBox*>(Panel().Editor("Format"));
    ASSERT_TRUE(Probe().GifBox()->isEnabled());
    for (const char* given : {"png", "gif", "png8", "pdf"}) {
        SCOPED_TRACE(given);
        format->setCurrentIndex(format->findText(given));
        EXPECT_FALSE(Probe().GifBox()->isEnabled());
    }
    windows_ = std::make_unique<TInteractiveWindows>();
    Form().show();
    EXPECT_FALSE(Probe().GifBox()->isEnabled());
    Panel().ResetButton->click();
    EXPECT_TRUE(Probe().GifBox()->isEnabled());
    format = qobject_cast<QComboBox*>(Panel().Editor("Format"));
    format->setCurrentIndex(format->findText("pdf"));
    format->setCurrentIndex(0);
    EXPECT_TRUE(Probe().GifBox()->isEnabled());
}

// An error line or a note makes the panel taller; the rows keep their size,
// and the note of a written preset goes with a reset.
TEST_F(Options, ErrorLineAndNoteGrowThePanelAndResetClearsTheNote) {
    TOptionsForm& panel = Panel();
    const int height = panel.height();
    std::vector<QRect> rows;
    for (const TOptionRow& row : OptionRows) rows.push_back(panel.Editor(row.Key)->geometry());
    Edit("CropMargin")->setText("abc");
    ASSERT_TRUE(panel.ErrorLabel->isVisible());
    EXPECT_GT(panel.height(), height);
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(panel.Editor(OptionRows[i].Key)->geometry(), rows[i]) << OptionRows[i].Key;
    }
    EXPECT_TRUE(panel.rect().contains(panel.ErrorLabel->geometry()));
    EXPECT_GE(panel.ErrorLabel->height(),
              panel.ErrorLabel->heightForWidth(panel.ErrorLabel->width()));
    Edit("CropMargin")->clear();
    EXPECT_EQ(panel.height(), height);

    ASSERT_TRUE(QDir().mkpath(ConfigFolder() + "/clarovex"));
    panel.PresetButton->click();
    ASSERT_FALSE(panel.NoteLabel->text().isEmpty());
    EXPECT_TRUE(panel.rect().contains(panel.NoteLabel->geometry()));
    EXPECT_GE(panel.NoteLabel->height(), panel.NoteLabel->heightForWidth(panel.NoteLabel->width()));
    panel.ResetButton->click();
    EXPECT_TRUE(panel.NoteLabel->text().isEmpty());
    EXPECT_EQ(panel.height(), height);
}

TEST_F(Options, CtrlPShowsThePanelAndEscClosesIt) {
    Form().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Form()));
    QTest::keyClick(&Form(), Qt::Key_P, Qt::ControlModifier);
    ASSERT_NE(Form().OptionsForm(), nullptr);
    EXPECT_TRUE(Form().OptionsForm()->isVisible());
    QTest::keyClick(Form().OptionsForm(), Qt::Key_Escape);
    EXPECT_FALSE(Form().OptionsForm()->isVisible());
}

}  // namespace
}  // namespace clarovex::test
