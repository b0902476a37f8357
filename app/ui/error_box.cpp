#include "app/ui/error_box.h"

#include "app/ui/gui_application.h"
#include "app/ui/ui_texts.h"

namespace clarovex {

std::unique_ptr<QMessageBox> MakeBatchErrorBox(const QString& message) {
    const QString title = QString::fromUtf8(texts::Title);
    auto box =
        std::make_unique<QMessageBox>(QMessageBox::Critical, title, message, QMessageBox::Ok);
    box->setTextFormat(Qt::PlainText);
    return box;
}

void ShowBatchError(const std::string& message) {
    // Qt reads its own options from the arguments; the image path is not one.
    static char name[] = "clarovex";
    static char* argv[] = {name, nullptr};
    static int argc = 1;
    const auto application = StartApplication(argc, argv, TNoDisplay::ndQuiet);
    // Standard error holds the message alone, as it does without the box.
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    QApplication::setApplicationName(QString::fromUtf8(texts::Title));
    MakeBatchErrorBox(QString::fromUtf8(message))->exec();
    qInstallMessageHandler(previous);
}

}  // namespace clarovex
