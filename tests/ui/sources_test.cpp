// The window's Open dialog: the described filter first, then every format
// of the source table, through which a Netpbm file opens like any other. A
// source of several pages opens on its first, with a chooser for the others.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QtTest/QTest>
#include <filesystem>
#include <string>
#include <vector>

#include "app/core/source_formats.h"
#include "app/ui/controls.h"
#include "app/ui/options_form.h"
#include "app/ui/png_form.h"
#include "app/ui/ui_texts.h"
#include "tests/support/test_files.h"
#include "tests/ui/ui_support.h"

namespace clarovex {
namespace {

class OpenSources : public test::WindowTest {};

TEST_F(OpenSources, DialogOffersTheDescribedFilterThenEverySourceFormat) {
    QStringList filters;
    QString selected;
    test::TOnModal<QFileDialog> dialog([&](QFileDialog* d) {
        filters = d->nameFilters();
        selected = d->selectedNameFilter();
        static_cast<QDialog*>(d)->reject();
    });
    Probe().OpenButton()->click();
    ASSERT_EQ(dialog.Count(), 1);
    ASSERT_EQ(filters.size(), 2);
    // The described filter, with every extension of its kinds (.jpeg too).
    EXPECT_EQ(
        filters[0],
        QtNameFilters(
            (std::string(texts::OpenFilterDescription) + "|*.jpg;*.jpeg;*.bmp;*.png").c_str())[0]);
    // The dialog opens on the described filter (it names it without the patterns Qt reads).
    EXPECT_TRUE(!selected.isEmpty() && filters[0].startsWith(selected)) << selected.toStdString();
    for (const TSourceFormat* f = SourceFormatsBegin(); f != SourceFormatsEnd(); ++f) {
        // "*.TIFF" becomes "*.[tT][iI][fF][fF]".
        QString pattern = "*.";
        for (const char* c = f->Extension + 1; *c; ++c)
            pattern += QString("[") + QChar(*c).toLower() + QChar(*c) + "]";
        EXPECT_TRUE(filters[1].contains(pattern + " ") || filters[1].contains(pattern + ")"))
            << f->Extension << " in " << filters[1].toStdString();
    }
}

TEST_F(OpenSources, ANetpbmFileOpensThroughTheDialog) {
    const std::string path = Path("seal.PPM");
    std::vector<uint8_t> ppm = {'P', '6', ' ', '5', ' ', '3', ' ', '2', '5', '5', '\n'};
    for (int i = 0; i < 5 * 3; ++i) ppm.insert(ppm.end(), {30, 40, 160});
    test::WriteFileBytes(path, ppm);
    OpenThroughDialog(path);
    EXPECT_EQ(Probe().SourcePreview()->Picture().Width(), 5);
    EXPECT_EQ(Probe().SourcePreview()->Picture().Height(), 3);
}

// A PDF of two pages of different shapes (written here with its
// cross-reference table) opens on its first page, rendered at 300 dpi.
TEST_F(OpenSources, APdfOfTwoPagesOpensOnItsFirstPage) {
    const std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 72 36] /Contents 5 0 R >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 36 72] /Contents 5 0 R >>",
        "<< /Length 23 >>\nstream\n0 0 0 rg 0 0 18 18 re f\nendstream",
    };
    const std::string pdf = test::PdfFromObjects(objects);
    const std::string path = Path("scan.pdf");
    test::WriteFileText(path, pdf);
    OpenThroughDialog(path);
    EXPECT_EQ(Probe().SourcePreview()->Picture().Width(), 300);
    EXPECT_EQ(Probe().SourcePreview()->Picture().Height(), 150);
}

// The scans (our PNGs, see ui_support.h) of two shapes made into TIFF pages
// by netpbm and put together by libtiff's tiffcp, as a scanner's file is.
class MultiPageSources : public test::WindowTest {
protected:
    // Writes `name` from the scans (width x height) as its pages, in order.
    bool WriteTiff(const std::string& name, const std::vector<QSize>& pages) {
        std::string recipe = "exec 2>/dev/null; command -v pngtopam pamtotiff tiffcp >/dev/null &&";
        std::string list;
        for (size_t i = 0; i < pages.size(); ++i) {
            const std::string page = "page" + std::to_string(i + 1);
            test::WriteScan(Path(page + ".png"), test::TFileKind::fkPng, pages[i].width(),
                            pages[i].height());
            recipe += " pngtopam " + page + ".png | pamtotiff -truecolor > " + page + ".tif &&";
            list += " " + page + ".tif";
        }
        recipe += " tiffcp" + list + " new.tif && mv new.tif '" + name + "'";
        return test::RunProgram({"/bin/sh", "-c", recipe}, Path("")).ExitStatus == 0;
    }
    QSize Shown() {
        return QSize(Probe().SourcePreview()->Picture().Width(),
                     Probe().SourcePreview()->Picture().Height());
    }
    QSize Copied() {
        Probe().CopyItem()->trigger();
        return QGuiApplication::clipboard()->image().size();
    }
};

TEST_F(MultiPageSources, TheChosenPageIsShownKeptAndSaved) {
    const QSize first(60, 40), second(40, 64);
    if (!WriteTiff("scan.tif", {first, second}))
        GTEST_SKIP() << "netpbm or libtiff's tools are not installed";
    ChooseColor(Qt::red);
    OpenThroughDialog(Path("scan.tif"));
    QSpinBox* const box = Probe().PageBox();
    ASSERT_TRUE(box->isVisible());
    EXPECT_EQ(box->value(), 1);
    EXPECT_EQ(box->maximum(), 2);
    EXPECT_EQ(box->focusPolicy(), Qt::ClickFocus);
    EXPECT_EQ(Shown(), first);
    EXPECT_EQ(Copied(), first);

    box->setValue(2);
    EXPECT_EQ(Shown(), second);
    EXPECT_EQ(Probe().ResultPreview()->Picture().Width(), second.width());
    EXPECT_TRUE(Probe().SourceInfo()->text().endsWith("40 × 64"))
        << Probe().SourceInfo()->text().toStdString();
    EXPECT_EQ(Copied(), second);

    // Save writes the chosen page, as the window always converted that scan
    // from a file of its own.
    QTemporaryDir out;
    {
        test::TOnModal<QFileDialog> dialog(
            [&](QFileDialog* d) { test::ChooseFile(d, out.filePath("x")); });
        Probe().SaveButton()->click();
        ASSERT_EQ(dialog.Count(), 1);
    }
    EXPECT_TRUE(test::ReadBytes(out.filePath("x.PNG").toStdString()) ==
                test::DescribedConversion(Path("page2.png"), test::WindowRules(clRed), false));

    // A setting read at load (DPI) decodes the source again: the same page.
    Probe().OptionsButton()->click();
    ASSERT_NE(Form().OptionsForm(), nullptr);
    qobject_cast<QLineEdit*>(Form().OptionsForm()->Editor("DPI"))->setText("200");
    Probe().ConvertButton()->click();
    EXPECT_EQ(Probe().SourceImage()->DpiX, 200);
    EXPECT_EQ(Shown(), second);
    EXPECT_EQ(box->value(), 2);

    // The keys step through the pages, and stop at the ends.
    Form().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Form()));
    QTest::keyClick(&Form(), Qt::Key_PageUp, Qt::ControlModifier);
    EXPECT_EQ(Shown(), first);
    EXPECT_EQ(box->value(), 1);
    QTest::keyClick(&Form(), Qt::Key_PageUp, Qt::ControlModifier);
    EXPECT_EQ(box->value(), 1);
    QTest::keyClick(&Form(), Qt::Key_PageDown, Qt::ControlModifier);
    EXPECT_EQ(Shown(), second);

    // The file changed on disk is read again at the page chosen; when it has
    // fewer pages now, at its last, and the chooser goes with the pages.
    ASSERT_TRUE(WriteTiff("scan.tif", {first, QSize(70, 30)}));
    Probe().ConvertButton()->click();
    EXPECT_EQ(Shown(), QSize(70, 30));
    EXPECT_EQ(box->value(), 2);
    ASSERT_TRUE(WriteTiff("scan.tif", {QSize(50, 20)}));
    Probe().ConvertButton()->click();
    EXPECT_EQ(Shown(), QSize(50, 20));
    EXPECT_FALSE(box->isVisible());
}

// A source of one page shows no chooser; the next source opens on its first page.
TEST_F(MultiPageSources, OnlyASourceOfSeveralPagesHasOne) {
    if (!WriteTiff("two.tif", {QSize(60, 40), QSize(40, 64)}))
        GTEST_SKIP() << "netpbm or libtiff's tools are not installed";
    ASSERT_TRUE(WriteTiff("one.tif", {QSize(30, 20)}));
    OpenScan("plain.bmp", test::TFileKind::fkBmp, 30, 20);
    EXPECT_FALSE(Probe().PageBox()->isVisible());
    OpenThroughDialog(Path("two.tif"));
    Probe().PageBox()->setValue(2);
    EXPECT_EQ(Shown(), QSize(40, 64));
    OpenThroughDialog(Path("one.tif"));
    EXPECT_FALSE(Probe().PageBox()->isVisible());
    EXPECT_EQ(Shown(), QSize(30, 20));
    OpenThroughDialog(Path("two.tif"));
    EXPECT_TRUE(Probe().PageBox()->isVisible());
    EXPECT_EQ(Probe().PageBox()->value(), 1);
    EXPECT_EQ(Shown(), QSize(60, 40));
}

}  // namespace
}  // namespace clarovex
