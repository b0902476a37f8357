// Interactive mode: the three windows and the message loop.
#pragma once

#include <memory>

namespace clarovex {

class TPngForm;
class TSPForm;
class TRPForm;

// The windows of interactive mode: the main window and the two previews it
// shows, hidden until asked for. They live as long as this object.
struct TInteractiveWindows {
    TInteractiveWindows();
    ~TInteractiveWindows();

    std::unique_ptr<TSPForm> SPForm;
    std::unique_ptr<TRPForm> RPForm;
    std::unique_ptr<TPngForm> PngForm;
};

// Shows the main window and runs the message loop until it is closed.
// Returns the exit code, always 0.
int RunInteractive(int argc, char** argv);

// Renders the main window with a converted sample, both preview windows, the
// result window zoomed and the settings panel to PNG files: argv[1] the
// folder, argv[2] the sample scan; with argv[3] "--main" the main window only.
// Returns the exit code (non-zero with a message on stderr on failure).
int RunScreenshots(int argc, char** argv);

}  // namespace clarovex
