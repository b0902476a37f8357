// Keys for the commands (Ctrl+O, Ctrl+S, Ctrl+C, Ctrl+Q), also from the
// preview windows; Up and Down on the sliders; and Copy, which puts the
// whole result on the clipboard as our PNG with its transparency, our BMP,
// and a picture.
#include <QClipboard>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QProcess>
#include <QtTest/QTest>

#include "app/core/pipeline.h"
#include "app/ui/controls.h"
#include "app/ui/window_settings.h"
#include "platform/stream.h"
#include "png/chunks.h"
#include "png/png_object.h"
#include "tests/ui/ui_support.h"

namespace clarovex::test {
namespace {

class Shortcuts : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        Form().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&Form()));
    }
    void Press(QWidget* to, Qt::Key key) { QTest::keyClick(to, key, Qt::ControlModifier); }
};

TEST_F(Shortcuts, CtrlOOpensAndCtrlSSaves) {
    const std::string path = Path("scan.bmp");
    WriteScan(path, TFileKind::fkBmp, 64, 48);
    {
        TOnModal<QFileDialog> dialog(
            [&](QFileDialog* d) { ChooseFile(d, QString::fromStdString(path)); });
        Press(&Form(), Qt::Key_O);
        EXPECT_EQ(dialog.Count(), 1);
    }
    EXPECT_EQ(Probe().SourceFile(), path);

    // From the result window too.
    Form().ShowResultWindow();
    Result().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Result()));
    QTemporaryDir out;
    TOnModal<QFileDialog> dialog([&](QFileDialog* d) { ChooseFile(d, out.filePath("saved")); });
    Press(&Result(), Qt::Key_S);
    EXPECT_EQ(dialog.Count(), 1);
    EXPECT_TRUE(QFile::exists(out.filePath("saved.PNG")));
}

TEST_F(Shortcuts, CtrlQEndsTheProgram) {
    EXPECT_TRUE(EndsTheProgram([&] { Press(&Form(), Qt::Key_Q); }));
    EXPECT_FALSE(Form().isVisible());
}

TEST_F(Shortcuts, UpAndDownStepTheSlidersLikeRightAndLeft) {
    const struct {
        TJvxSlider* Slider;
        int Start;
        Qt::Key Key;
        int Expected;
    } rows[] = {{Probe().HueLoSlider(), 120, Qt::Key_Up, 130},
                {Probe().HueHiSlider(), 245, Qt::Key_Down, 240},
                {Probe().RGBLevelSlider(), 250, Qt::Key_Up, 255},
                {Probe().BrightnessSlider(), 80, Qt::Key_Down, 75}};
    for (const auto& row : rows) {
        row.Slider->SetValue(row.Start);
        QTest::keyClick(row.Slider, row.Key);
        EXPECT_EQ(row.Slider->Value(), row.Expected);
    }
}

// The clipboard's image/png decoded by our reader.
std::unique_ptr<TPNGObject> ClipboardPng() {
    const QByteArray bytes = QGuiApplication::clipboard()->mimeData()->data("image/png");
    TBytesStream stream(reinterpret_cast<const uint8_t*>(bytes.data()), size_t(bytes.size()));
    auto png = std::make_unique<TPNGObject>();
    png->LoadFromStream(stream);
    return png;
}

TEST_F(Shortcuts, CopyPutsTheWholeResultWithItsTransparencyOnTheClipboard) {
    constexpr int w = 600, h = 400;
    const std::string path = OpenScan("scan.jpg", TFileKind::fkJpeg, w, h);
    ChooseColor(Qt::red);
    QGuiApplication::clipboard()->clear();

    // The result preview's menu and the key do the same.
    emit Probe().ResultPreview()->customContextMenuRequested(QPoint(10, 10));
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    menu->actions().last()->trigger();
    menu->close();
    const QByteArray fromMenu = QGuiApplication::clipboard()->mimeData()->data("image/png");
    QGuiApplication::clipboard()->clear();
    Form().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Form()));
    Press(&Form(), Qt::Key_C);
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(mime, nullptr);
    EXPECT_EQ(mime->data("image/png"), fromMenu);

    // Our own PNG of the whole result, as Save writes it.
    const QByteArray png = mime->data("image/png");
    EXPECT_TRUE(png.toStdString() == DescribedConversion(path, WindowRules(clRed), false));
    const auto decoded = ClipboardPng();
    EXPECT_EQ(decoded->Width(), w);
    EXPECT_TRUE(decoded->Transparent());

    // The plain picture: transparent paper, opaque recoloured ink.
    const QImage image = qvariant_cast<QImage>(mime->imageData());
    ASSERT_EQ(image.size(), QSize(w, h));
    EXPECT_EQ(image.pixelColor(2, 2).alpha(), 0);
    EXPECT_EQ(image.pixelColor(InkPoint(w, h)), QColor(Qt::red));
    // And a bitmap for programs that take nothing else.
    EXPECT_EQ(mime->data("image/bmp").left(2), "BM");
}

TEST_F(Shortcuts, CopiedResultPastesIntoWriterAsATransparentMark) {
    constexpr int w = 300, h = 200;
    OpenScan("scan.bmp", TFileKind::fkBmp, w, h);
    // The window is active again once the open dialog has gone.
    Form().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Form()));
    Press(&Form(), Qt::Key_C);
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(mime, nullptr);
    const std::string copied = Path("copied.png");
    WriteBytes(copied, mime->data("image/png").toStdString());
    // LibreOffice headless, given those bytes as image/png on its clipboard.
    QProcess office;
    office.setProcessChannelMode(QProcess::MergedChannels);
    office.start(CLAROVEX_TEST_FIXTURES "/../office/pasted_copy.py",
                 {QString::fromStdString(copied), QString::number(w), QString::number(h)});
    ASSERT_TRUE(office.waitForFinished(180000));
    const std::string said = office.readAll().toStdString();
    if (office.exitCode() == 77) GTEST_SKIP() << said;
    EXPECT_EQ(office.exitCode(), 0) << said;
}

TEST_F(Shortcuts, CopyWithoutAPictureLeavesTheClipboardAlone) {
    QGuiApplication::clipboard()->setText("kept");
    Press(&Form(), Qt::Key_C);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "kept");
}

// The copied PNG states the source's density when the source has one (a
// document then places the mark at its size on paper); Save does not
// unless KeepDPI is on.
TEST_F(Shortcuts, CopyCarriesTheSourcesDensity) {
    const std::string dense = Path("dense.png");
    WriteDenseScan(dense, 60, 40, 300);
    const std::string plain = Path("plain.bmp");
    WriteScan(plain, TFileKind::fkBmp, 60, 40);
    const struct {
        const std::string* Source;
        bool Density;
    } rows[] = {{&dense, true}, {&plain, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(*row.Source);
        OpenThroughDialog(*row.Source);
        QGuiApplication::clipboard()->clear();
        Probe().CopyItem()->trigger();
        const auto copied = ClipboardPng();
        ASSERT_NE(copied, nullptr);
        const auto* phys = copied->ChunkList.Find<TChunkpHYs>();
        EXPECT_EQ(phys != nullptr, row.Density);
        if (phys != nullptr) {
            EXPECT_EQ(phys->UnitType, 1);
            EXPECT_EQ(phys->PPUnitX, 11811u);  // 300 dpi in pixels per metre
        }
        // Save keeps the bytes it has always written.
        const std::string saved = Path("saved.png");
        TOnModal<QFileDialog> dialog(
            [&](QFileDialog* d) { ChooseFile(d, QString::fromStdString(saved)); });
        Probe().SaveButton()->click();
        EXPECT_TRUE(ReadBytes(saved) ==
                    DescribedConversion(*row.Source, WindowRules(clWhite), false));
        QFile::remove(QString::fromStdString(saved));
    }
}

// Ctrl+V: a picture on the clipboard (transparent parts as paper) is the
// source, converted as a file of its pixels would be; Save suggests
// "pasted_TR" in the last folder. Without a picture nothing changes.
TEST_F(Shortcuts, CtrlVPastesAPictureAsTheSource) {
    constexpr int w = 64, h = 48;
    QGuiApplication::clipboard()->setText("no picture");
    Press(&Form(), Qt::Key_V);
    EXPECT_EQ(Probe().SourcePreview()->Picture().Graphic(), nullptr);

    const std::string reference = Path("reference.bmp");
    WriteScan(reference, TFileKind::fkBmp, w, h);
    QImage picture = BitmapToImage(*MakeScan(w, h)).convertToFormat(QImage::Format_ARGB32);
    // A transparent corner stands for paper: white, which the rules take away.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) picture.setPixelColor(x, y, Qt::transparent);
    QGuiApplication::clipboard()->setImage(picture);
    const QString lastFolder = QString::fromStdString(Path("last"));
    ASSERT_TRUE(QDir().mkpath(lastFolder));
    Probe().Memory()->setValue(memory::LastFolder, lastFolder);
    Press(&Form(), Qt::Key_V);
    ASSERT_NE(Probe().SourcePreview()->Picture().Graphic(), nullptr);
    EXPECT_EQ(Probe().SourcePreview()->Picture().Width(), w);
    EXPECT_EQ(PixelAt(Probe().SourcePreview()->Shown(), QPoint(1, 1)), clWhite);
    EXPECT_EQ(PixelAt(Probe().ResultPreview()->Shown(), InkPoint(w, h)), InkColor);
    EXPECT_EQ(Probe().Memory()->value(memory::LastFolder).toString(), lastFolder);

    QString folder, name;
    TOnModal<QFileDialog> dialog([&](QFileDialog* d) {
        folder = d->directory().absolutePath();
        auto* edit = d->findChild<QLineEdit*>("fileNameEdit");
        if (edit != nullptr) name = edit->text();
        ChooseFile(d, lastFolder + "/" + name);
    });
    Press(&Form(), Qt::Key_S);
    ASSERT_EQ(dialog.Count(), 1);
    EXPECT_EQ(folder, QDir(lastFolder).absolutePath());
    EXPECT_EQ(name, "pasted_TR");
    // The paper of the corner is white in both: the bytes are a BMP's of the same pixels.
    auto white = MakeScan(w, h);
    white->Canvas().BrushColor = clWhite;
    white->Canvas().FillRect(Rect(0, 0, 4, 4));
    white->SaveToFile(reference);
    EXPECT_TRUE(ReadBytes((lastFolder + "/pasted_TR.PNG").toStdString()) ==
                DescribedConversion(reference, WindowRules(clWhite), false));
}

}  // namespace
}  // namespace clarovex::test
