// The message box of a failed batch run started from the desktop, where
// nobody reads standard error.
#pragma once

#include <QMessageBox>
#include <memory>
#include <string>

namespace clarovex {

// The box: the message as plain text (file names in it may look like markup),
// captioned with the program's name, one OK button.
std::unique_ptr<QMessageBox> MakeBatchErrorBox(const QString& message);

// Opens the display, shows the box and returns once it is closed. Ends the
// process with status 1 when no display can be opened; the message is on
// standard error already by then.
void ShowBatchError(const std::string& message);

}  // namespace clarovex
