// Save converts the whole source with the window's rules, whatever the
// previews show: the file is byte for byte the conversion the window always
// made (no greys to white, recolouring when a print colour is chosen), also
// when the previews convert a small copy. The source is decoded once per
// open and again only when the file changes.
#include <fcntl.h>
#include <sys/stat.h>

#include <QFileDialog>
#include <QMessageBox>
#include <QtTest/QTest>

#include "app/core/pipeline.h"
#include "gif/gif_image.h"
#include "platform/stream.h"
#include "png/png_object.h"
#include "tests/ui/ui_support.h"

namespace clarovex::test {
namespace {

using Save = WindowTest;

TEST_F(Save, SavedFileIsTheWholeSourceConvertedWithTheWindowsRules) {
    const struct {
        const char* Name;
        TFileKind Kind;
        int Width, Height;
        TColor PrintColor;  // white: none
        bool Gif;
    } rows[] = {
        {"a.bmp", TFileKind::fkBmp, 700, 500, clWhite, false},
        {"b.jpg", TFileKind::fkJpeg, 700, 500, clRed, false},
        {"c.png", TFileKind::fkPng, 500, 700, RGB(20, 160, 40), true},
        {"d.bmp", TFileKind::fkBmp, 64, 48, clWhite, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Name);
        const std::string source = OpenScan(row.Name, row.Kind, row.Width, row.Height);
        Probe().HueLoSlider()->SetValue(100);
        Probe().RGBLevelSlider()->SetValue(180);
        Probe().BrightnessSlider()->SetValue(75);
        if (row.PrintColor == clWhite) {
            Probe().ClearColourButton()->click();
        } else {
            ChooseColor(ToQColor(row.PrintColor));
        }
        Probe().GifBox()->setChecked(row.Gif);
        // What the previews convert is smaller than the source when it is large.
        EXPECT_EQ(Probe().ResultPreview()->Picture().Width() < row.Width, row.Width > 252);

        QTemporaryDir out;
        TOnModal<QFileDialog> dialog([&](QFileDialog* d) { ChooseFile(d, out.filePath("x")); });
        Probe().SaveButton()->click();
        ASSERT_EQ(dialog.Count(), 1);
        const std::string saved = out.filePath(row.Gif ? "x.GIF" : "x.PNG").toStdString();
        PixelRules rules = WindowRules(row.PrintColor);
        rules.HueLo = 100;
        rules.RGBLevel = 180;
        rules.Brightness = 75;
        EXPECT_TRUE(ReadBytes(saved) == DescribedConversion(source, rules, row.Gif));
    }
}

TEST_F(Save, ResultWindowShowsTheWholeResult) {
    OpenScan("scan.bmp", TFileKind::fkBmp, 900, 700);
    ChooseColor(Qt::red);
    Form().ShowResultWindow();
    EXPECT_EQ(Result().ImageR->Picture().Width(), 900);
    EXPECT_EQ(Result().ImageR->Picture().Height(), 700);
    // The window is the picture's height + 25 high: its last row is cut off.
    const QImage shown = Result().ImageR->Shown();
    ASSERT_EQ(shown.size(), QSize(900, 699));
    EXPECT_EQ(PixelAt(shown, InkPoint(900, 700)), clRed);
    EXPECT_EQ(PixelAt(shown, PencilPoint(900, 700)), PencilColor);
    EXPECT_EQ(PixelAt(shown, QPoint(899, 698)), ColorToRGB(clBtnFace));
}

TEST_F(Save, SourceIsReadAgainOnlyWhenTheFileChanged) {
    constexpr int w = 40, h = 30;
    const std::string path = OpenScan("scan.bmp", TFileKind::fkBmp, w, h);
    const std::string good = ReadBytes(path);
    struct stat opened {};
    ASSERT_EQ(stat(path.c_str(), &opened), 0);

    // Other bytes of the same length with the same modification time: the
    // window keeps converting what it decoded at the open.
    WriteBytes(path, std::string(good.size(), 'x'));
    const timespec times[2] = {opened.st_atim, opened.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    QStringList errors;
    TOnModal<QMessageBox> box([&](QMessageBox* b) {
        errors << b->text();
        b->accept();
    });
    conversions_.Reset();
    ChooseColor(Qt::red);
    EXPECT_EQ(conversions_.Count(), 1);
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_EQ(PixelAt(Probe().ResultPreview()->Shown(), InkPoint(w, h)), clRed);

    // A changed file is decoded again: here a damaged one, which fails.
    const timespec later[2] = {opened.st_atim, {opened.st_mtim.tv_sec + 5, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), later, 0), 0);
    Probe().ConvertButton()->click();
    EXPECT_EQ(errors.size(), 1);

    // And a changed picture shows changed, in both previews.
    WriteScan(path, TFileKind::fkBmp, 2 * w, h);
    Probe().ConvertButton()->click();
    EXPECT_EQ(errors.size(), 1);
    EXPECT_EQ(Probe().ResultPreview()->Picture().Width(), 2 * w);
    EXPECT_EQ(Probe().SourcePreview()->Picture().Width(), 2 * w);
}

TEST_F(Save, TransparentPartsOfAPngSourceShowThePanelInTheSourcePreview) {
    // White pixels of our own PNG are its transparent colour.
    auto bitmap = MakeScan(40, 30);
    bitmap->Canvas().BrushColor = clWhite;
    bitmap->Canvas().FillRect(Rect(0, 0, 10, 10));
    const std::string path = Path("keyed.png");
    MakeTransparentPng(*bitmap)->SaveToFile(path);
    OpenThroughDialog(path);
    EXPECT_EQ(PixelAt(Probe().SourcePreview()->Shown(), QPoint(3, 3)), PreviewPanelColor);
    EXPECT_EQ(PixelAt(Probe().SourcePreview()->Shown(), QPoint(20, 3)), PaperColor);
    // The conversion sees them drawn onto white, which is transparent again.
    EXPECT_EQ(PixelAt(Probe().ResultPreview()->Shown(), QPoint(3, 3)), PreviewPanelColor);
}

}  // namespace
}  // namespace clarovex::test
