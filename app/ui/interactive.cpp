/*
 * Starts the Qt application, shows the main window and runs the event loop until it ends.
 */
#include "app/ui/interactive.h"

#include <QApplication>

#include "app/ui/gui_application.h"
#include "app/ui/png_form.h"
#include "app/ui/preview_forms.h"
#include "app/ui/ui_texts.h"

namespace clarovex {

// PngForm is built last because it takes plain pointers to the two previews; members are destroyed
// in reverse order, so it also goes before them.
TInteractiveWindows::TInteractiveWindows()
    : SPForm(std::make_unique<TSPForm>()),
      RPForm(std::make_unique<TRPForm>()),
      PngForm(std::make_unique<TPngForm>(SPForm.get(), RPForm.get())) {}

TInteractiveWindows::~TInteractiveWindows() = default;

int RunInteractive(int argc, char** argv) {
    const auto application = StartApplication(argc, argv, TNoDisplay::ndReport);
    // Message boxes are captioned with the program's name.
    QApplication::setApplicationDisplayName(QString::fromUtf8(texts::Title));
    // Declared after the application object so that the windows are destroyed first.
    TInteractiveWindows windows;
    windows.PngForm->show();
    QApplication::exec();
    return 0;
}

}  // namespace clarovex
