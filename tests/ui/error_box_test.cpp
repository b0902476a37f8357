// Error texts carry file names, and a name may look like markup: the batch
// error box and the window's own error reports show them as plain text.
#include "app/ui/error_box.h"

#include <QLabel>
#include <QMessageBox>

#include "tests/ui/ui_support.h"

namespace clarovex::test {
namespace {

const QString MarkupName = "photo.<h1>big<img src=\"seal.png\">.jpg";

TEST(BatchErrorBox, ShowsTheMessageAsPlainText) {
    const QString message = "Cannot open file \"" + MarkupName + "\". No such file or directory";
    const auto box = MakeBatchErrorBox(message);
    EXPECT_EQ(box->windowTitle(), "Clarovex");
    EXPECT_EQ(box->icon(), QMessageBox::Critical);
    EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    const auto* label = box->findChild<QLabel*>("qt_msgbox_label");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(label->text(), message);
}

using WindowErrorBox = WindowTest;

TEST_F(WindowErrorBox, ShowsTheMessageAsPlainText) {
    // A dropped file that is not there: the message names it.
    const QString path = QString::fromStdString(Path(MarkupName.toStdString()));
    QStringList texts;
    QList<Qt::TextFormat> formats;
    TOnModal<QMessageBox> box([&](QMessageBox* b) {
        texts << b->text();
        formats << b->textFormat();
        b->accept();
    });
    Drop({path});
    ASSERT_EQ(texts.size(), 1);
    EXPECT_TRUE(texts[0].contains(MarkupName)) << texts[0].toStdString();
    EXPECT_EQ(formats[0], Qt::PlainText);
}

}  // namespace
}  // namespace clarovex::test
