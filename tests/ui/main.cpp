// The window tests need an application object before any widget exists, so
// they bring their own main.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QTemporaryDir>
#include <cstdio>

#include "app/ui/gui_application.h"
#include "app/ui/translations.h"
#include "platform/scanner.h"

int main(int argc, char** argv) {
    // Test discovery runs this program without the test environment too. The
    // screen is the size the windows were made for; the preview tests rely on it.
    QTemporaryFile screen;
    clarovex::UseOffscreenScreen(screen, QSize(1280, 1024));
    // Nothing the windows remember reaches the user's own configuration
    // (the programs the tests start inherit it too).
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    // The window as described speaks Russian: the tests run under a Russian
    // locale (the programs they start too), whatever the user's.
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES"}) qunsetenv(name);
    qputenv("LANG", "ru_RU.UTF-8");
    QApplication application(argc, argv);
    clarovex::InstallTranslations(application);
    testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // Should a test have loaded SANE in this process (the Scan dialog lists
    // and scans in one of its own), its exit handlers could wait on the
    // loader's lock: the window's module ends the same way.
    if (clarovex::ScannerLoaded()) {
        config.remove();
        std::fflush(nullptr);
        _exit(result);
    }
    return result;
}
