// Program entry: no first argument (or an empty one) opens the window; an
// image path converts that image in batch mode and ends.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/cli/command_line.h"
#include "app/core/batch.h"

#ifdef CLAROVEX_WITH_UI
#include <QApplication>
#include <QMessageBox>
#include <QString>

#include "app/ui/interactive.h"
#endif

namespace {

constexpr const char* ApplicationTitle = "Clarovex";

bool HasDisplay() {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 != nullptr && *x11 != '\0') || (wayland != nullptr && *wayland != '\0');
}

// The error goes to standard error always; a message box is added only for a
// launch from a file manager (a display and no terminal), so that an
// unattended or terminal run never waits on a window.
void ReportError(const std::string& message, int argc, char** argv) {
    std::fprintf(stderr, "%s\n", message.c_str());
#ifdef CLAROVEX_WITH_UI
    if (HasDisplay() && !isatty(STDERR_FILENO)) {
        QApplication app(argc, argv);
        QApplication::setApplicationName(ApplicationTitle);
        QMessageBox box(QMessageBox::Critical, ApplicationTitle, QString::fromStdString(message),
                        QMessageBox::Ok);
        box.exec();
    }
#else
    (void)argc;
    (void)argv;
    (void)HasDisplay;
#endif
}

}  // namespace

int main(int argc, char** argv) {
    if (clarovex::IsCommandLineUse(argc, argv)) return clarovex::RunCommandLine(argc, argv);
    const std::string source = argc > 1 ? argv[1] : "";
    if (source.empty()) {
#ifdef CLAROVEX_WITH_UI
        return clarovex::RunInteractive(argc, argv);
#else
        std::fprintf(stderr,
                     "%s was built without its window; give the path of an image to convert it.\n",
                     ApplicationTitle);
        return 2;
#endif
    }

    const std::string exe = clarovex::ExecutablePath();
    const std::string ini = exe.empty() ? std::string() : clarovex::SettingsFileName(exe);
    std::string error;
    const int status = clarovex::RunBatch(source, ini, error);
    if (status != 0) ReportError(error, argc, argv);
    return status;
}
