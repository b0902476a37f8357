#include "app/ui/gui_application.h"

#include <cstdio>
#include <cstdlib>

#include "app/ui/ui_texts.h"

namespace clarovex {

namespace {

// The state of the one start in progress (the GUI thread's, before any other
// thread of Qt's runs).
TNoDisplay startMode = TNoDisplay::ndReport;
QtMessageHandler previousHandler = nullptr;

void StartMessages(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtFatalMsg) {
        if (startMode == TNoDisplay::ndReport) {
            std::fprintf(stderr, "%s: the window cannot be shown: no display could be opened\n",
                         texts::Title);
        }
        // Instead of Qt's abort(): a failed start is an ordinary failure.
        std::_Exit(1);
    }
    if (startMode == TNoDisplay::ndQuiet) return;
    if (previousHandler != nullptr) {
        previousHandler(type, context, text);
    } else {
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    }
}

}  // namespace

std::unique_ptr<QApplication> StartApplication(int& argc, char** argv, TNoDisplay noDisplay) {
    startMode = noDisplay;
    previousHandler = qInstallMessageHandler(StartMessages);
    auto application = std::make_unique<QApplication>(argc, argv);
    qInstallMessageHandler(previousHandler);
    return application;
}

void UseOffscreenScreen(QTemporaryFile& description, QSize size) {
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (!platform.isEmpty() && platform != "offscreen") return;
    if (!description.open()) return;
    description.write(QStringLiteral(R"({"screens": [{"name": "Offscreen", "x": 0, "y": 0, )"
                                     R"("width": %1, "height": %2, "logicalDpi": 96}]})")
                          .arg(size.width())
                          .arg(size.height())
                          .toUtf8());
    description.flush();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(description.fileName()));
}

}  // namespace clarovex
