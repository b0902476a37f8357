/*
 * Lists the places where a settings file may lie, in order of precedence, and picks the first that
 * exists. The environment is read into a TSettingsSearch first; SettingsFileCandidates builds the
 * list from that, and FindSettingsFile checks it against the disk.
 */
#include "app/cli/settings_search.h"

#include <sys/stat.h>

#include <cstdlib>

#include "app/core/file_names.h"
#include "app/core/settings.h"

#ifndef CLAROVEX_SYSCONFDIR
#error "CLAROVEX_SYSCONFDIR comes from the build"
#endif

namespace clarovex {

namespace {

constexpr const char* FileInFolder = "/clarovex/clarovex.ini";

// An unset variable and an empty one both give an empty string, which the search treats alike.
std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// Relative entries of the XDG variables are to be ignored.
bool Absolute(const std::string& path) {
    return !path.empty() && path[0] == '/';
}

// stat follows links, so a link to a missing file is passed over.
bool Exists(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

}  // namespace

TSettingsSearch SettingsSearchFromEnvironment() {
    return {ExecutablePath(), Environment("XDG_CONFIG_HOME"), Environment("HOME"),
            Environment("XDG_CONFIG_DIRS"), std::string(CLAROVEX_SYSCONFDIR) + "/xdg"};
}

std::vector<std::string> SettingsFileCandidates(const TSettingsSearch& search) {
    std::vector<std::string> result;
    if (!search.ExecutablePath.empty()) result.push_back(SettingsFileName(search.ExecutablePath));
    // The file the window saves its preset for batch mode into.
    const std::string user = UserSettingsFileName(search.XdgConfigHome, search.Home);
    if (!user.empty()) result.push_back(user);
    std::vector<std::string> dirs;
    const std::string list = search.XdgConfigDirs.empty() ? "/etc/xdg" : search.XdgConfigDirs;
    // Splits at colons; "<=" also lets an empty last entry through, which Absolute drops.
    // "/a/:b::/c" gives "/a" and "/c".
    for (size_t start = 0; start <= list.size();) {
        size_t end = list.find(':', start);
        if (end == std::string::npos) end = list.size();
        std::string dir = list.substr(start, end - start);
        while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
        if (Absolute(dir)) dirs.push_back(dir);
        start = end + 1;
    }
    if (Absolute(search.SystemConfigDir)) {
        bool listed = false;
        // Compared as text, after the entries lost their trailing slashes. A folder already listed
        // keeps its earlier place and is not tried twice.
        for (const std::string& dir : dirs) listed = listed || dir == search.SystemConfigDir;
        if (!listed) dirs.push_back(search.SystemConfigDir);
    }
    for (const std::string& dir : dirs) result.push_back(dir + FileInFolder);
    return result;
}

std::string FindSettingsFile(const TSettingsSearch& search) {
    for (const std::string& candidate : SettingsFileCandidates(search)) {
        if (Exists(candidate)) return candidate;
    }
    return {};
}

}  // namespace clarovex
