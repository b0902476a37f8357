// The module's side: the entry points over the windows and the error box.
#include "app/ui/module/window_module.h"

#include <unistd.h>

#include <cstdio>
#include <exception>

#include "app/ui/error_box.h"
#include "app/ui/interactive.h"
#include "app/ui/ui_texts.h"
#include "platform/exceptions.h"
#include "platform/scanner.h"

namespace {

// What escapes the GUI is reported here: nothing may cross into the program.
template <class F>
int Guarded(F&& body) {
    try {
        return body();
    } catch (const clarovex::Exception& e) {
        std::fprintf(stderr, "%s: %s\n", clarovex::texts::Title, e.Message.c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", clarovex::texts::Title, e.what());
    } catch (...) {
        std::fprintf(stderr, "%s: the window failed\n", clarovex::texts::Title);
    }
    return 1;
}

}  // namespace

extern "C" int ClarovexRunWindow(int argc, char** argv) {
    const int status = Guarded([&] { return clarovex::RunInteractive(argc, argv); });
    // The window is closed and its settings kept. Its Scan dialog lists and
    // scans in a process of its own; should anything have loaded SANE here,
    // the exit handlers could wait for ever on the loader's lock (see
    // ScannerLoaded).
    if (clarovex::ScannerLoaded()) {
        std::fflush(nullptr);
        _exit(status);
    }
    return status;
}

extern "C" void ClarovexShowBatchError(const char* message) {
    Guarded([&] {
        clarovex::ShowBatchError(message);
        return 0;
    });
}
