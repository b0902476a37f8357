#include "app/ui/gui_application.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "app/ui/translations.h"

namespace clarovex {

namespace {

// The state of the one start in progress (the GUI thread's, before any other
// thread of Qt's runs).
TNoDisplay startMode = TNoDisplay::ndReport;
QtMessageHandler previousHandler = nullptr;
// What Qt said while starting: shown once the start succeeded, dropped when
// it failed, so that our one line is all a failed start prints.
QStringList startTexts;

void StartMessages(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type == QtFatalMsg) {
        if (startMode == TNoDisplay::ndReport) {
            std::fprintf(stderr,
                         "clarovex: the window cannot be shown: no display could be opened\n");
        }
        // Instead of Qt's abort(): a failed start is an ordinary failure.
        std::_Exit(1);
    }
    if (startMode == TNoDisplay::ndQuiet) return;
    startTexts.append(text);
}

}  // namespace

std::unique_ptr<QApplication> StartApplication(int& argc, char** argv, TNoDisplay noDisplay) {
    startMode = noDisplay;
    startTexts.clear();
    previousHandler = qInstallMessageHandler(StartMessages);
    auto application = std::make_unique<QApplication>(argc, argv);
    qInstallMessageHandler(previousHandler);
    InstallTranslations(*application);
    for (const QString& text : std::exchange(startTexts, {}))
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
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
