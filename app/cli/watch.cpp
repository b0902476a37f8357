#include "app/cli/watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "app/cli/source_walk.h"
#include "platform/exceptions.h"

namespace clarovex {

namespace fs = std::filesystem;

namespace {

constexpr uint32_t FileEvents = IN_CLOSE_WRITE | IN_MOVED_TO;
constexpr uint32_t FolderEvents = IN_CREATE | IN_MOVED_TO;

std::string Resolved(const std::string& path) {
    std::error_code ec;
    const fs::path p = fs::weakly_canonical(fs::absolute(path, ec), ec);
    return ec ? path : p.string();
}

}  // namespace

TFolderWatch::TFolderWatch(const std::string& folder, bool recursive, const std::string& suffix,
                           const std::string& outputDir)
    : recursive_(recursive), suffix_(suffix) {
    if (!outputDir.empty()) outputDir_ = Resolved(outputDir);
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        throw Exception(Format("Cannot watch \"%s\": it is not a folder", folder.c_str()));
    }
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0)
        throw Exception(Format("Cannot watch \"%s\". %s", folder.c_str(), strerror(errno)));
    const int top =
        inotify_add_watch(fd_, folder.c_str(), FileEvents | (recursive ? FolderEvents : 0));
    if (top < 0) {
        const int error = errno;
        close(fd_);
        throw Exception(Format("Cannot watch \"%s\". %s", folder.c_str(), strerror(error)));
    }
    folders_[top] = {folder, ""};
    if (recursive) {
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            if (name[0] != '.' && it->is_directory(ec) && !it->is_symlink(ec)) {
                AddFolder(it->path().string(), name, nullptr);
            }
        }
    }
}

TFolderWatch::~TFolderWatch() {
    if (fd_ >= 0) close(fd_);
}

// A folder that arrives after the start may already hold sources (moved in
// whole, or written before its watch was in place): they are reported too.
void TFolderWatch::AddFolder(const std::string& path, const std::string& relative,
                             std::vector<TWatchedSource>* found) {
    if (Resolved(path) == outputDir_) return;
    const int wd = inotify_add_watch(fd_, path.c_str(), FileEvents | FolderEvents);
    if (wd < 0) return;
    folders_[wd] = {path, relative};
    std::error_code ec;
    for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name[0] == '.') continue;
        if (it->is_directory(ec) && !it->is_symlink(ec)) {
            AddFolder(it->path().string(), relative + "/" + name, found);
        } else if (found != nullptr && it->is_regular_file(ec) &&
                   IsWalkedSourceName(name, suffix_)) {
            found->push_back({it->path().string(), relative});
        }
    }
}

std::vector<TWatchedSource> TFolderWatch::ReadEvents() {
    std::vector<TWatchedSource> found;
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = read(fd_, buffer, sizeof buffer);
        if (n <= 0) break;
        for (char* at = buffer; at < buffer + n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            at += sizeof(inotify_event) + event->len;
            const auto folder = folders_.find(event->wd);
            if (event->len == 0 || folder == folders_.end()) continue;
            const std::string name = event->name;
            const std::string path = folder->second.first + "/" + name;
            if (event->mask & IN_ISDIR) {
                if (recursive_ && name[0] != '.') {
                    const std::string& parent = folder->second.second;
                    AddFolder(path, parent.empty() ? name : parent + "/" + name, &found);
                }
            } else if ((event->mask & FileEvents) && IsWalkedSourceName(name, suffix_)) {
                found.push_back({path, folder->second.second});
            }
        }
    }
    return found;
}

}  // namespace clarovex
