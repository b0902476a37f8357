// The window and the desktop error box live in a module of their own that
// the program loads only when it needs one of them, so that a batch run never
// loads the GUI libraries. This header is shared by the module and the
// program, and includes nothing of Qt.
#pragma once

#include <string>

extern "C" {
// The module's entry points, under C names so that the program finds them.
// They throw nothing.
//
// Runs the window until it is closed; returns the exit status.
int ClarovexRunWindow(int argc, char** argv);
// Shows a failed batch run's message in a box and returns once it is closed;
// ends the process with status 1 when no display can be opened.
void ClarovexShowBatchError(const char* message);
}

namespace clarovex {

// The module's file name. It is looked for in lib/clarovex/ beside the
// executable (the build tree), then in the installed library folder relative
// to the executable's folder.
inline constexpr char WindowModuleName[] = "clarovex_window.so";

struct TWindowModule {
    decltype(&ClarovexRunWindow) RunWindow = nullptr;
    decltype(&ClarovexShowBatchError) ShowBatchError = nullptr;
};

// Loads the module beside the executable. False, with the reason in error,
// when it is not there or cannot be loaded.
bool LoadWindowModule(const std::string& executablePath, TWindowModule& module, std::string& error);

}  // namespace clarovex
