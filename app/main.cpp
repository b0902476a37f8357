// Program entry: no first argument (or an empty one) opens the window; an
// image path converts that image in batch mode and ends, with the settings
// file the command line would read. The window lives in
// a module loaded only when it is needed, so batch mode never loads the GUI
// libraries.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/cli/command_line.h"
#include "app/cli/scan_child.h"
#include "app/cli/settings_search.h"
#include "app/core/batch.h"
#include "app/core/terminal_text.h"

#ifdef CLAROVEX_WITH_UI
#include "app/ui/module/window_module.h"
#endif

namespace {

constexpr const char* ApplicationTitle = "Clarovex";

// Given first by the desktop entry: a failed conversion is then also shown in
// a message box, since nobody reads standard error there. Every other run
// reports on standard error only, so that a script never waits on a window.
constexpr const char* FromDesktopOption = "--from-desktop";

#ifdef CLAROVEX_WITH_UI
// Names in a message may hold control sequences; the message's own line
// breaks stay.
std::string Printable(const std::string& message) {
    return clarovex::EscapeForTerminal(message, clarovex::TLineBreaks::lbKeep);
}

bool HasDisplay() {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 != nullptr && *x11 != '\0') || (wayland != nullptr && *wayland != '\0');
}

bool LoadWindow(clarovex::TWindowModule& window) {
    std::string error;
    if (clarovex::LoadWindowModule(clarovex::ExecutablePath(), window, error)) return true;
    std::fprintf(stderr, "clarovex: %s\n", clarovex::EscapeForTerminal(error).c_str());
    return false;
}
#endif

// Standard error has the one form of every mode, "clarovex: FILE: reason";
// the box, which names no program, the message with its own line breaks.
void ReportError(const std::string& source, const std::string& message, bool fromDesktop) {
    std::fprintf(stderr, "%s\n", clarovex::FileMessage(source, message).c_str());
#ifdef CLAROVEX_WITH_UI
    if (!fromDesktop || !HasDisplay()) return;
    clarovex::TWindowModule window;
    if (LoadWindow(window)) window.ShowBatchError(Printable(message).c_str());
#else
    (void)fromDesktop;
#endif
}

}  // namespace

int main(int argc, char** argv) {
    // The option is taken away; the arguments after it count as without it.
    const bool fromDesktop = argc > 1 && std::strcmp(argv[1], FromDesktopOption) == 0;
    if (fromDesktop) {
        argv[1] = argv[0];
        ++argv;
        --argc;
    }

    // The window's scanning process (internal: the window starts it).
    if (clarovex::IsScanChild(argc, argv)) clarovex::RunScanChild(argc, argv);
    if (clarovex::IsCommandLineUse(argc, argv)) return clarovex::RunCommandLine(argc, argv);
    const std::string source = argc > 1 ? argv[1] : "";
    if (source.empty()) {
#ifdef CLAROVEX_WITH_UI
        clarovex::TWindowModule window;
        if (!LoadWindow(window)) return 2;
        return window.RunWindow(argc, argv);
#else
        std::fprintf(stderr,
                     "%s was built without its window; give the path of an image to convert it.\n",
                     ApplicationTitle);
        return 2;
#endif
    }

    // The same search as the command line's: the file beside the program
    // first, so that where it exists batch mode reads what it always read.
    const std::string ini = clarovex::FindSettingsFile(clarovex::SettingsSearchFromEnvironment());
    std::string error, empty;
    const int status = clarovex::RunBatch(source, ini, error, &empty);
    if (status != 0) ReportError(source, error, fromDesktop);
    // An empty result was written as described, with status 0; a person at a
    // terminal is told why (a script reads nothing new: Empty=fail makes it a
    // failure it can see).
    if (!empty.empty() && isatty(STDERR_FILENO))
        std::fprintf(stderr, "%s\n", clarovex::FileMessage(source, empty).c_str());
    return status;
}
