// Which settings file the command line reads: --settings FILE; else the file
// beside the executable (a portable copy keeps its settings); else the
// per-user file; else the system file; else none (the built-in defaults).
#pragma once

#include <string>
#include <vector>

namespace clarovex {

struct TSettingsSearch {
    std::string ExecutablePath;  // empty when unknown
    std::string XdgConfigHome;   // $XDG_CONFIG_HOME
    std::string Home;            // $HOME
    std::string XdgConfigDirs;   // $XDG_CONFIG_DIRS, ':'-separated
    // The build's own system folder (<sysconfdir>/xdg), searched after
    // XDG_CONFIG_DIRS when that list does not name it.
    std::string SystemConfigDir;
};

// The running program's executable and environment.
TSettingsSearch SettingsSearchFromEnvironment();

// The places in the order they are tried.
std::vector<std::string> SettingsFileCandidates(const TSettingsSearch& search);

// The first candidate that exists; empty when none does.
std::string FindSettingsFile(const TSettingsSearch& search);

}  // namespace clarovex
