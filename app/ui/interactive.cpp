#include "app/ui/interactive.h"

#include <QApplication>

#include "app/ui/png_form.h"
#include "app/ui/preview_forms.h"
#include "app/ui/ui_texts.h"

namespace clarovex {

TInteractiveWindows::TInteractiveWindows()
    : SPForm(std::make_unique<TSPForm>()),
      RPForm(std::make_unique<TRPForm>()),
      PngForm(std::make_unique<TPngForm>(SPForm.get(), RPForm.get())) {}

TInteractiveWindows::~TInteractiveWindows() = default;

int RunInteractive(int argc, char** argv) {
    QApplication application(argc, argv);
    // Message boxes are captioned with the program's name.
    QApplication::setApplicationDisplayName(QString::fromUtf8(texts::Title));
    TInteractiveWindows windows;
    windows.PngForm->show();
    application.exec();
    return 0;
}

}  // namespace clarovex
