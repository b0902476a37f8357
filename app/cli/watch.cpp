/*
 * Reports sources as they arrive in a folder, and if asked in its subfolders, through one
 * non-blocking inotify descriptor. The constructor sets the watches without reporting files
 * already present, ReadEvents drains the queue, and Scan lists what is there now. An event carries
 * only a watch number and a bare name, so folders_ supplies the path for each number and must stay
 * in step with the kernel's watches. AddFolder and RemoveFolder keep it so as subfolders come and
 * go.
 */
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
// IN_CREATE is wanted for new subfolders. It also arrives for new files, but ReadEvents reports a
// file only on FileEvents, once its writing is finished.
constexpr uint32_t FolderEvents = IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM;
// The watched folder itself going away; IN_IGNORED comes with these.
constexpr uint32_t SelfEvents = IN_DELETE_SELF | IN_MOVE_SELF;

// Puts paths in one form so that two spellings of a folder compare equal. The weak variant accepts
// a path whose last parts do not exist yet, as an output folder's may not.
std::string Resolved(const std::string& path) {
    std::error_code ec;
    const fs::path p = fs::weakly_canonical(fs::absolute(path, ec), ec);
    return ec ? path : p.string();
}

}  // namespace

TFolderWatch::TFolderWatch(const std::string& folder, bool recursive, const std::string& suffix,
                           const std::string& outputDir)
    : folder_(folder), recursive_(recursive), suffix_(suffix) {
    if (!outputDir.empty()) outputDir_ = Resolved(outputDir);
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        throw Exception(Format("Cannot watch \"%s\": it is not a folder", folder.c_str()));
    }
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0)
        throw Exception(Format("Cannot watch \"%s\". %s", folder.c_str(), strerror(errno)));
    top_ = inotify_add_watch(fd_, folder.c_str(),
                             FileEvents | SelfEvents | (recursive ? FolderEvents : 0));
    if (top_ < 0) {
        // close may change errno, so it is saved first. The descriptor is closed by hand because
        // no destructor runs when a constructor throws.
        const int error = errno;
        close(fd_);
        throw Exception(Format("Cannot watch \"%s\". %s", folder.c_str(), strerror(error)));
    }
    folders_[top_] = {folder, ""};
    if (recursive) {
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            // is_directory follows links, hence the separate link test: a link back to a parent
            // would otherwise make the walk go round.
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
    // Returning here leaves out the output folder and everything below it.
    if (Resolved(path) == outputDir_) return;
    // The watch is set before the folder is listed: a file finished in between may be reported
    // twice, whereas the other order could miss it. For a folder already watched, inotify returns
    // the same number, so its entry is just rewritten.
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

void TFolderWatch::RemoveFolder(const std::string& path) {
    // The closing slash limits the match to real subfolders: removing "in/a" takes "in/a/b" along
    // but leaves "in/ab".
    const std::string below = path + "/";
    for (auto it = folders_.begin(); it != folders_.end();) {
        const std::string& watched = it->second.first;
        if (it->first != top_ && (watched == path || watched.rfind(below, 0) == 0)) {
            // This makes the kernel queue an IN_IGNORED for the number; its entry is gone by then,
            // so ReadEvents skips it.
            inotify_rm_watch(fd_, it->first);
            it = folders_.erase(it);
        } else {
            ++it;
        }
    }
}

TWatchEvents TFolderWatch::ReadEvents() {
    TWatchEvents events;
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = read(fd_, buffer, sizeof buffer);
        // An empty queue makes the non-blocking read fail, which is the normal way out of the
        // loop.
        if (n <= 0) break;
        for (char* at = buffer; at < buffer + n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            // Events vary in length, as len counts the name with its padding. The step is taken
            // here so that every continue below moves on to the next event.
            at += sizeof(inotify_event) + event->len;
            if (event->mask & IN_Q_OVERFLOW) {
                events.Overflowed = true;
                continue;
            }
            if (event->wd == top_ && (event->mask & (SelfEvents | IN_IGNORED))) {
                // The first reason is kept, since a deletion is followed by an IN_IGNORED for the
                // same watch.
                if (events.Lost.empty())
                    events.Lost = event->mask & IN_MOVE_SELF ? "the watched folder was moved"
                                                             : "the watched folder was deleted";
                continue;
            }
            const auto folder = folders_.find(event->wd);
            if (folder == folders_.end()) continue;
            // The kernel has already dropped this watch, so only the map entry is left to erase.
            if (event->mask & IN_IGNORED) {  // a subfolder deleted
                folders_.erase(folder);
                continue;
            }
            if (event->len == 0) continue;
            const std::string name = event->name;
            const std::string path = folder->second.first + "/" + name;
            if (event->mask & IN_ISDIR) {
                // A watch follows the folder, not its name, so it would go on reporting under the
                // old path. A rename inside the tree also brings IN_MOVED_TO, which adds the
                // folder again under its new path.
                if (event->mask & IN_MOVED_FROM) {
                    RemoveFolder(path);
                } else if (recursive_ && name[0] != '.') {
                    const std::string& parent = folder->second.second;
                    // At the top, "a" gets the relative path "a"; "b" arriving inside it gets
                    // "a/b".
                    AddFolder(path, parent.empty() ? name : parent + "/" + name, &events.Sources);
                }
            } else if ((event->mask & FileEvents) && IsWalkedSourceName(name, suffix_)) {
                events.Sources.push_back({path, folder->second.second});
            }
        }
    }
    return events;
}

// Lists everything present, including sources reported before, so a caller may meet the same path
// again.
std::vector<TWatchedSource> TFolderWatch::Scan() {
    std::vector<TWatchedSource> found;
    std::error_code ec;
    for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name[0] == '.') continue;
        if (it->is_directory(ec) && !it->is_symlink(ec)) {
            if (recursive_) AddFolder(it->path().string(), name, &found);
        } else if (it->is_regular_file(ec) && IsWalkedSourceName(name, suffix_)) {
            found.push_back({it->path().string(), ""});
        }
    }
    return found;
}

}  // namespace clarovex
