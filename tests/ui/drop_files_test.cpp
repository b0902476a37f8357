// Several files dropped at once: the first is shown as before, and every
// one that converts is converted with the window's settings beside its
// source, as Save names it; a progress dialog can cancel; failures are
// listed once at the end.
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QtTest/QTest>

#include "app/core/pipeline.h"
#include "gif/gif_image.h"
#include "platform/stream.h"
#include "png/png_object.h"
#include "tests/ui/ui_support.h"

namespace clarovex::test {
namespace {

using DropFiles = WindowTest;

// Waits until the batch has run (its progress dialog has come and gone).
bool BatchOver(TPngForm& form, const std::function<bool()>& done) {
    return QTest::qWaitFor(done, 30000) &&
           QTest::qWaitFor([&] { return form.findChildren<QProgressDialog*>().isEmpty(); }, 30000);
}

TEST_F(DropFiles, EveryFileThatConvertsIsConvertedBesideItsSourceAndTheFirstIsShown) {
    for (bool gif : {false, true}) {
        SCOPED_TRACE(gif ? "GIF" : "PNG");
        // Kept for the test's length: the file shown is converted again later.
        const QString sub = folder_.filePath(gif ? "gif" : "png");
        ASSERT_TRUE(QDir().mkpath(sub));
        const QString q = sub + "/";
        WriteScan((q + "a.bmp").toStdString(), TFileKind::fkBmp, 80, 60);
        WriteScan((q + "b.PNG").toStdString(), TFileKind::fkPng, 50, 40);
        WriteScan((q + "c.JPEG").toStdString(), TFileKind::fkJpeg, 30, 20);
        WriteBytes((q + "d.txt").toStdString(), "text");
        ChooseColor(Qt::red);
        Probe().GifBox()->setChecked(gif);
        conversions_.Reset();
        Drop({q + "a.bmp", q + "d.txt", q + "b.PNG", q + "c.JPEG"});
        // Shown at once, as a single drop would be.
        EXPECT_EQ(Probe().SourceFile(), (q + "a.bmp").toStdString());
        EXPECT_EQ(conversions_.Count(), 1);
        const char* ext = gif ? ".GIF" : ".PNG";
        ASSERT_TRUE(BatchOver(Form(), [&] { return QFile::exists(q + "c_TR" + ext); }));
        EXPECT_EQ(QDir(sub).entryList(QDir::Files),
                  QStringList({"a.bmp", QString("a_TR") + ext, "b.PNG", QString("b_TR") + ext,
                               "c.JPEG", QString("c_TR") + ext, "d.txt"}));
        // Each as Save writes it: the window's rules over the whole source.
        for (const char* name : {"a.bmp", "b.PNG", "c.JPEG"}) {
            const std::string source = (q + name).toStdString();
            const std::string written = ReadBytes(WithoutExtension(source) + "_TR" + ext);
            EXPECT_TRUE(written == DescribedConversion(source, WindowRules(clRed), gif)) << name;
        }
    }
}

TEST_F(DropFiles, CancelStopsBeforeTheNextFile) {
    QStringList files;
    for (int i = 0; i < 8; ++i) {
        const std::string path = Path("scan" + std::to_string(i) + ".bmp");
        WriteScan(path, TFileKind::fkBmp, 1500, 1500);
        files << QString::fromStdString(path);
    }
    // As a user would: its button.
    TOnModal<QProgressDialog> progress([](QProgressDialog* d) {
        auto* cancel = d->findChild<QPushButton*>();
        ASSERT_NE(cancel, nullptr);
        EXPECT_EQ(cancel->text(), "Отмена");
        cancel->click();
    });
    Drop(files);
    ASSERT_TRUE(BatchOver(Form(), [&] { return progress.Count() > 0; }));
    const QStringList written = QDir(folder_.path()).entryList({"*_TR.PNG"}, QDir::Files);
    EXPECT_LT(written.size(), 8);
    // In the order dropped: what was written is the first few.
    for (int i = 0; i < written.size(); ++i) {
        EXPECT_EQ(written[i], "scan" + QString::number(i) + "_TR.PNG");
    }
}

TEST_F(DropFiles, FilesThatFailAreListedOnceAndTheOthersAreConverted) {
    const std::string good = Path("good.bmp"), bad = Path("bad.png"), other = Path("other.jpg");
    WriteScan(good, TFileKind::fkBmp, 40, 30);
    WriteBytes(bad, "\x89PNG\r\n\x1a\nnot a png");
    WriteScan(other, TFileKind::fkJpeg, 40, 30);
    QStringList texts;
    TOnModal<QMessageBox> box([&](QMessageBox* b) {
        texts << b->text();
        b->accept();
    });
    Drop(
        {QString::fromStdString(good), QString::fromStdString(bad), QString::fromStdString(other)});
    ASSERT_TRUE(BatchOver(Form(), [&] { return !texts.isEmpty(); }));
    ASSERT_EQ(texts.size(), 1);
    EXPECT_TRUE(texts[0].startsWith("Не преобразованы:\n" + QString::fromStdString(bad) + ": "))
        << texts[0].toStdString();
    EXPECT_TRUE(QFile::exists(QString::fromStdString(Path("good_TR.PNG"))));
    EXPECT_TRUE(QFile::exists(QString::fromStdString(Path("other_TR.PNG"))));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(Path("bad_TR.PNG"))));
}

// Drops planned as the command line plans its files: an output of one
// dropped file that is another dropped file is not written over, two
// sources of one name write their output once, and the refused are listed.
TEST_F(DropFiles, OutputsThatCollideAreRefusedAndListed) {
    const std::string one = Path("one.jpg"), ours = Path("one_TR.PNG");
    const std::string scanJpg = Path("scan.jpg"), scanPng = Path("scan.png");
    WriteScan(one, TFileKind::fkJpeg, 40, 30);
    WriteScan(ours, TFileKind::fkPng, 30, 20);
    WriteScan(scanJpg, TFileKind::fkJpeg, 40, 30);
    WriteScan(scanPng, TFileKind::fkPng, 50, 40);
    const std::string oursBefore = ReadBytes(ours);
    QStringList texts;
    TOnModal<QMessageBox> box([&](QMessageBox* b) {
        texts << b->text();
        b->accept();
    });
    const auto q = [](const std::string& path) { return QString::fromStdString(path); };
    Drop({q(one), q(ours), q(scanJpg), q(scanPng), q(scanJpg)});
    ASSERT_TRUE(BatchOver(Form(), [&] { return !texts.isEmpty(); }));
    ASSERT_EQ(texts.size(), 1);
    const QString expected = "Не преобразованы:\n" + q(one) + ": запись поверх исходного файла " +
                             q(ours) + "\n" + q(scanPng) + ": в файл " + q(Path("scan_TR.PNG")) +
                             " уже пишет " + q(scanJpg);
    EXPECT_EQ(texts[0].toStdString(), expected.toStdString());
    EXPECT_EQ(ReadBytes(ours), oursBefore);
    EXPECT_EQ(QDir(folder_.path()).entryList(QDir::Files),
              QStringList({"one.jpg", "one_TR.PNG", "one_TR_TR.PNG", "scan.jpg", "scan.png",
                           "scan_TR.PNG"}));
    // Written once, from the first of the two.
    EXPECT_TRUE(ReadBytes(Path("scan_TR.PNG")) ==
                DescribedConversion(scanJpg, WindowRules(clWhite), false));
}

}  // namespace
}  // namespace clarovex::test
