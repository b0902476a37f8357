// Small comforts: the save dialog starts beside the source with its batch
// name, the title strip names the open file with its size and resolution,
// the hue sliders show their hues, and a hint says when nothing can be
// recoloured.
#include <QCheckBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QtTest/QTest>

#include "app/core/pipeline.h"
#include "app/ui/options_form.h"
#include "app/ui/ui_texts.h"
#include "png/png_object.h"
#include "tests/ui/ui_support.h"

namespace clarovex::test {
namespace {

using Comforts = WindowTest;

TEST_F(Comforts, SaveDialogStartsBesideTheSourceWithItsBatchName) {
    QTemporaryDir elsewhere;
    const std::string source = elsewhere.filePath("seal.scan.jpg").toStdString();
    WriteScan(source, TFileKind::fkJpeg, 40, 30);
    OpenThroughDialog(source);
    for (bool gif : {false, true}) {
        Probe().GifBox()->setChecked(gif);
        QString folder, name;
        TOnModal<QFileDialog> dialog([&](QFileDialog* d) {
            folder = d->directory().absolutePath();
            name = d->findChild<QLineEdit*>("fileNameEdit")->text();
            static_cast<QDialog*>(d)->accept();
        });
        Probe().SaveButton()->click();
        ASSERT_EQ(dialog.Count(), 1);
        EXPECT_EQ(folder, QFileInfo(elsewhere.path()).absoluteFilePath());
        EXPECT_EQ(name, "seal.scan_TR");
        // Taken as it is, the name is the one batch mode gives.
        EXPECT_TRUE(
            QFile::exists(elsewhere.filePath(gif ? "seal.scan_TR.GIF" : "seal.scan_TR.PNG")));
    }
}

TEST_F(Comforts, TitleStripNamesTheFileWithItsSizeAndResolution) {
    EXPECT_TRUE(Probe().SourceInfo()->text().isEmpty());
    OpenScan("plain.bmp", TFileKind::fkBmp, 120, 80);
    EXPECT_EQ(Probe().SourceInfo()->text(), "plain.bmp   120 × 80");
    // A PNG that states 300 dpi.
    const std::string dense = Path("dense.png");
    WriteDenseScan(dense, 60, 40, 300);
    OpenThroughDialog(dense);
    EXPECT_EQ(Probe().SourceInfo()->text(), "dense.png   60 × 40, 300 dpi");
    EXPECT_EQ(Probe().SourceInfo()->toolTip(), QString::fromStdString(dense));
    // A long name is shortened in its middle to fit the strip.
    const std::string longName = Path(std::string(120, 'n') + ".bmp");
    WriteScan(longName, TFileKind::fkBmp, 10, 10);
    OpenThroughDialog(longName);
    const QString shown = Probe().SourceInfo()->text();
    EXPECT_TRUE(shown.contains("…")) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(".bmp   10 × 10"));
    EXPECT_LE(Probe().SourceInfo()->fontMetrics().horizontalAdvance(shown),
              Probe().SourceInfo()->width());
    EXPECT_LE(Probe().SourceInfo()->geometry().right(), Probe().OptionsButton()->x());
}

TEST_F(Comforts, HueSlidersShowTheHuesTheyChooseFrom) {
    // The brightness slider's thumb marks where a value lies on a ruler of the same width.
    const auto place = [&](TJvxSlider* slider, int value) {
        const int keep = slider->Value();
        slider->SetValue(value);
        const int x = slider->ThumbRect().center().x();
        slider->SetValue(keep);
        return x;
    };
    const struct {
        int Hue;
        QColor Colour;
    } rows[] = {{0, Qt::red}, {120, Qt::green}, {240, Qt::blue}, {360, Qt::red}};
    Probe().HueLoSlider()->SetValue(180);
    Probe().HueHiSlider()->SetValue(180);
    for (TJvxSlider* slider : {Probe().HueLoSlider(), Probe().HueHiSlider()}) {
        const QImage drawn = slider->grab().toImage();
        const int mid = slider->height() / 2;
        for (const auto& row : rows) {
            const QColor seen = drawn.pixelColor(place(slider, row.Hue), mid);
            EXPECT_NEAR(seen.red(), row.Colour.red(), 24) << row.Hue;
            EXPECT_NEAR(seen.green(), row.Colour.green(), 24) << row.Hue;
            EXPECT_NEAR(seen.blue(), row.Colour.blue(), 24) << row.Hue;
        }
    }
    // The RGB level's ruler stays as it was.
    Probe().RGBLevelSlider()->SetValue(0);
    const QImage level = Probe().RGBLevelSlider()->grab().toImage();
    EXPECT_EQ(level.pixelColor(place(Probe().RGBLevelSlider(), 128),
                               Probe().RGBLevelSlider()->height() / 2),
              QColor(Qt::white));
}

TEST_F(Comforts, HintSaysWhenNothingCanBeRecoloured) {
    const QString off = "Перекраска выключена: цвет печати не выбран";
    const QString empty = "Диапазон оттенков пуст: «от» больше, чем «до»";
    EXPECT_EQ(Probe().Hint()->text(), off);
    ChooseColor(Qt::red);
    EXPECT_EQ(Probe().Hint()->text(), "");
    Probe().HueLoSlider()->SetValue(250);
    EXPECT_EQ(Probe().Hint()->text(), empty);
    Probe().HueHiSlider()->SetValue(250);
    EXPECT_EQ(Probe().Hint()->text(), "");
    Probe().ClearColourButton()->click();
    EXPECT_EQ(Probe().Hint()->text(), off);
    EXPECT_TRUE(QRect(3, 23, 543, 479).contains(Probe().Hint()->geometry()));
}

// The size the output will have on paper: the title strip adds it when the
// output states a density or has another size than the source; a source's
// density that the output will not state is named in the hint line.
TEST_F(Comforts, TitleStripShowsTheOutputsSizeOnPaper) {
    const std::string dense = Path("dense.png");
    WriteDenseScan(dense, 60, 40, 300);
    OpenThroughDialog(dense);
    ChooseColor(Qt::red);
    EXPECT_EQ(Probe().SourceInfo()->text(), "dense.png   60 × 40, 300 dpi");
    EXPECT_EQ(Probe().Hint()->text(), QString::fromUtf8(texts::DensityNotWrittenHint));
    const QFontMetrics metrics(Probe().Hint()->font());
    EXPECT_LE(metrics.horizontalAdvance(Probe().Hint()->text()), Probe().Hint()->width());

    Probe().OptionsButton()->click();
    TOptionsForm& panel = *Form().OptionsForm();
    const struct {
        const char* Key;
        const char* Value;
        const char* Shown;  // after the source's details
    } rows[] = {
        {"KeepDPI", "1", "   → 60 × 40, 5.1 × 3.4 мм"},
        {"Width", "20mm", "   → 60 × 40, 20.0 × 13.3 мм"},
        {"DPI", "600", "   → 60 × 40, 2.5 × 1.7 мм"},
        {"MaxWidth", "30", "   → 30 × 20"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Key);
        QWidget* editor = panel.Editor(row.Key);
        if (auto* box = qobject_cast<QCheckBox*>(editor)) {
            box->setChecked(true);
        } else {
            qobject_cast<QLineEdit*>(editor)->setText(row.Value);
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return !Probe().ResultPending(); }, 5000));
        EXPECT_TRUE(Probe().SourceInfo()->text().endsWith(QString::fromUtf8(row.Shown)))
            << Probe().SourceInfo()->text().toStdString();
        // A density stated: the hint about it goes.
        EXPECT_EQ(Probe().Hint()->text().isEmpty(), std::string(row.Key) != "MaxWidth");
        if (auto* box = qobject_cast<QCheckBox*>(editor)) {
            box->setChecked(false);
        } else {
            qobject_cast<QLineEdit*>(editor)->clear();
        }
    }
    EXPECT_EQ(Probe().SourceInfo()->text(), "dense.png   60 × 40, 300 dpi");
}

}  // namespace
}  // namespace clarovex::test
