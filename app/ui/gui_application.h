// Starting the GUI: Qt ends the process with abort() when no platform plugin
// can open the display (DISPLAY naming a display that is gone, say). Here the
// process ends with status 1 instead.
#pragma once

#include <QApplication>
#include <QSize>
#include <QTemporaryFile>
#include <memory>

namespace clarovex {

enum class TNoDisplay {
    ndReport,  // one line on standard error says why, after Qt's own messages
    ndQuiet,   // nothing is added: the caller has reported what matters already
};

// The application object, or the end of the process with status 1. Qt's
// messages while it starts are kept (ndReport) or dropped (ndQuiet); later
// ones go where they went before. argc and argv must outlive the object.
std::unique_ptr<QApplication> StartApplication(int& argc, char** argv, TNoDisplay noDisplay);

// For runs without a desktop (tests, screenshots): when Qt's offscreen
// platform is asked for, or no platform at all, gives it one screen of the
// size (its own is 800 x 800, smaller than the screens the windows were made
// for). The file holds the screen's description and must stay until the
// application object exists.
void UseOffscreenScreen(QTemporaryFile& description, QSize size);

}  // namespace clarovex
