// The program's side of the window module: find it relative to the
// executable and resolve its entry points. No Qt here.
#include <dlfcn.h>
#include <sys/stat.h>

#include <vector>

#include "app/ui/module/window_module.h"

#ifndef CLAROVEX_INSTALLED_MODULE_DIR
// A build may define another folder. The value is appended to the executable's folder, so a
// program in /usr/bin looks in /usr/bin/../lib/clarovex.
#define CLAROVEX_INSTALLED_MODULE_DIR "../lib/clarovex"
#endif

namespace clarovex {

namespace {

// "/usr/bin/app" gives "/usr/bin", and a bare "app" gives "." for the current folder. "/app" gives
// an empty string, which still works because callers append a slash.
std::string Folder(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// stat follows symbolic links, so a link to a regular file counts; a folder or a missing path does
// not.
bool IsFile(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

// The first candidate that exists decides the outcome: if it fails to load, the error is returned
// and the next one is not tried. Use module only after true, since a failed lookup may leave one
// of its pointers set.
bool LoadWindowModule(const std::string& executablePath, TWindowModule& module,
                      std::string& error) {
    if (executablePath.empty()) {
        error = "the window cannot be found: the program's own path is unknown";
        return false;
    }
    const std::string folder = Folder(executablePath);
    const std::vector<std::string> candidates = {
        folder + "/lib/clarovex/" + WindowModuleName,
        folder + "/" + CLAROVEX_INSTALLED_MODULE_DIR + "/" + WindowModuleName,
    };
    for (const std::string& path : candidates) {
        if (!IsFile(path)) continue;
        // Kept loaded until the process ends: Qt does not survive unloading.
        void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        // dlerror may return null, and a std::string must not be built from that, so the path
        // stands in for the reason.
        if (handle == nullptr) {
            const char* reason = dlerror();
            error =
                "the window cannot be loaded: " + std::string(reason != nullptr ? reason : path);
            return false;
        }
        module.RunWindow =
            reinterpret_cast<decltype(module.RunWindow)>(dlsym(handle, "ClarovexRunWindow"));
        module.ShowBatchError = reinterpret_cast<decltype(module.ShowBatchError)>(
            dlsym(handle, "ClarovexShowBatchError"));
        if (module.RunWindow == nullptr || module.ShowBatchError == nullptr) {
            error = "the window cannot be loaded: " + path + " lacks its entry points";
            return false;
        }
        return true;
    }
    error = "the window is not installed (no " + candidates[0] + " or " + candidates[1] + ")";
    return false;
}

}  // namespace clarovex
