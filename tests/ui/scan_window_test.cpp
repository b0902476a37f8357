// The window's Scan dialog (Ctrl+Shift+O) over SANE's test backend, enabled
// in a SANE configuration folder of the test's own. SANE reads its
// configuration once per process; ctest runs each test in its own.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QtTest/QTest>
#include <cstdlib>
#include <filesystem>

#include "app/ui/options_form.h"
#include "app/ui/png_form.h"
#include "app/ui/scan_dialog.h"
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
        WriteFileText(Path("sane/test.conf"), "test-picture \"Color pattern\"\n");
        setenv("SANE_CONFIG_DIR", Path("sane").c_str(), 1);
    }
    void TearDown() override {
        unsetenv("SANE_CONFIG_DIR");
        WindowTest::TearDown();
    }
    // The same scan as SANE's scanimage writes it, a Netpbm file.
    bool Scanimage(const std::string& file) {
        const std::string command = "SANE_CONFIG_DIR='" + Path("sane") +
                                    "' scanimage -d test:0 --resolution 100 --mode Color"
                                    " --format=pnm > '" +
                                    file + "' 2>/dev/null";
        return std::system(command.c_str()) == 0;
    }
};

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

}  // namespace
}  // namespace clarovex::test
