#include "app/cli/source_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <system_error>

#include "app/cli/image_probe.h"
#include "app/cli/report.h"
#include "app/core/file_names.h"
#include "app/core/output_plan.h"
#include "app/core/source_formats.h"
#include "platform/text.h"

namespace clarovex {

namespace fs = std::filesystem;

namespace {

// The suffix of the described batch name: outputs of a run with the default
// suffix are passed over whatever suffix is in use now.

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// In a suffix, the source's extension (lower case, without the full stop), so
// that a.jpg and a.png in one folder can write outputs of their own.
constexpr const char* ExtensionField = "{ext}";

std::string SuffixFor(const std::string& source, const std::string& suffix) {
    const size_t at = suffix.find(ExtensionField);
    if (at == std::string::npos) return suffix;
    std::string extension = LowerAscii(UpperExtension(fs::path(source).filename().string()));
    if (!extension.empty()) extension.erase(0, 1);
    return suffix.substr(0, at) + extension +
           SuffixFor(source, suffix.substr(at + std::strlen(ExtensionField)));
}

// True when `base` ends with the suffix, its {ext} standing for the
// extension of some source format.
bool EndsWithSuffix(const std::string& base, const std::string& suffix) {
    const size_t at = suffix.find(ExtensionField);
    if (at == std::string::npos) return EndsWith(base, suffix);
    const std::string head = suffix.substr(0, at);
    const std::string tail = suffix.substr(at + std::strlen(ExtensionField));
    if (!EndsWith(base, tail)) return false;
    const std::string rest = base.substr(0, base.size() - tail.size());
    constexpr size_t LongestExtension = 8;
    for (size_t length = 1; length <= std::min(LongestExtension, rest.size()); ++length) {
        const std::string extension = rest.substr(rest.size() - length);
        if (FindSourceFormat("." + UpperAscii(extension), TLoadMode::lmBatch) != nullptr &&
            EndsWithSuffix(rest.substr(0, rest.size() - length), head))
            return true;
    }
    return false;
}

bool IsOutputName(const std::string& name, const std::string& suffix) {
    const std::string extension = UpperExtension(name);
    if (extension != OutputExtension(TOutputFormat::ofPng) &&
        extension != OutputExtension(TOutputFormat::ofGif)) {
        return false;
    }
    const std::string base = WithoutExtension(name);
    return EndsWith(base, OutputSuffix) || (!suffix.empty() && EndsWithSuffix(base, suffix));
}

// A path for messages and for comparing: symbolic links and "." resolved,
// a missing tail kept as written.
std::string Resolved(const std::string& path) {
    std::error_code ec;
    fs::path p = fs::weakly_canonical(fs::absolute(path, ec), ec);
    if (ec) return fs::path(path).lexically_normal().string();
    return p.string();
}

// Walks a folder tree through the descriptors of its folders: each folder is
// opened relative to its parent (openat) and read through that descriptor, so
// that the cost of a folder does not grow with its depth; one descriptor is
// open at a time, and the walk climbs back through "..", checked against the
// folder it left.
class TWalk {
public:
    TWalk(bool recursive, const TOutputRules& rules, TSourceList& list,
          const std::function<bool()>& stopped)
        : recursive_(recursive), rules_(rules), list_(list), stopped_(stopped) {
        struct stat info {};
        if (!rules.OutputDir.empty() && stat(rules.OutputDir.c_str(), &info) == 0 &&
            S_ISDIR(info.st_mode)) {
            outputDir_ = {info.st_dev, info.st_ino};
        }
    }

    void Walk(const std::string& root) {
        const int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            list_.Problems.emplace_back(root, std::strerror(errno));
            return;
        }
        std::vector<TLevel> levels;
        levels.push_back(Read(fd, fs::path(root), fs::path()));
        while (!levels.empty()) {
            TLevel& level = levels.back();
            if (level.Fd < 0 || level.Next == level.Entries.size()) {
                Climb(levels);
                continue;
            }
            const TEntry& entry = level.Entries[level.Next++];
            if (!entry.Folder) {
                const std::string source = (level.Path / entry.Name).string();
                list_.Files.push_back(
                    PlanFile(source, PlannedOutput(source, level.Relative.string(), rules_)));
                continue;
            }
            // A stop asked for between folders ends the walk.
            if (stopped_ && stopped_()) {
                for (TLevel& open : levels)
                    if (open.Fd >= 0) close(open.Fd);
                list_.Stopped = true;
                return;
            }
            const fs::path path = level.Path / entry.Name;
            const int child = openat(level.Fd, entry.Name.c_str(),
                                     O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child < 0) {
                list_.Problems.emplace_back(path.string(), std::strerror(errno));
                continue;
            }
            struct stat info {};
            if (fstat(child, &info) == 0 && outputDir_ &&
                std::make_pair(info.st_dev, info.st_ino) == *outputDir_) {
                close(child);
                continue;
            }
            close(level.Fd);
            level.Fd = -1;
            const fs::path relative = level.Relative / entry.Name;
            levels.push_back(Read(child, path, relative));
        }
    }

private:
    struct TEntry {
        std::string Name;
        bool Folder;
    };
    struct TLevel {
        int Fd;  // -1 while a folder below is open
        fs::path Path, Relative;
        dev_t Device;
        ino_t Inode;
        std::vector<TEntry> Entries;  // in name order
        size_t Next = 0;
    };

    // The folder's sources and (with -r) subfolders, in name order; hidden
    // names are passed over, and folders reached through a link are not
    // entered: a link back up would never end.
    TLevel Read(int fd, const fs::path& path, const fs::path& relative) {
        struct stat info {};
        fstat(fd, &info);
        TLevel level{fd, path, relative, info.st_dev, info.st_ino, {}, 0};
        DIR* dir = fdopendir(dup(fd));
        if (dir == nullptr) {
            list_.Problems.emplace_back(path.string(), std::strerror(errno));
            close(fd);
            level.Fd = -1;
            return level;
        }
        errno = 0;
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name.empty() || name[0] == '.') continue;
            bool folder = entry->d_type == DT_DIR, file = entry->d_type == DT_REG;
            if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
                struct stat target {};
                const bool link = entry->d_type == DT_LNK;
                if (fstatat(fd, entry->d_name, &target, link ? 0 : AT_SYMLINK_NOFOLLOW) == 0) {
                    folder = !link && S_ISDIR(target.st_mode);
                    file = S_ISREG(target.st_mode);
                }
            }
            if (folder ? recursive_ : file && IsWalkedSourceName(name, rules_.Suffix))
                level.Entries.push_back({name, folder});
        }
        const int error = errno;
        closedir(dir);
        if (error != 0) {
            list_.Problems.emplace_back(path.string(), std::strerror(error));
            level.Entries.clear();
        }
        std::sort(level.Entries.begin(), level.Entries.end(),
                  [](const TEntry& a, const TEntry& b) { return a.Name < b.Name; });
        return level;
    }

    // Back to the folder above the last one, through its ".." when that is
    // still the folder left, else by its path.
    void Climb(std::vector<TLevel>& levels) {
        TLevel done = std::move(levels.back());
        levels.pop_back();
        if (levels.empty()) {
            if (done.Fd >= 0) close(done.Fd);
            return;
        }
        TLevel& parent = levels.back();
        int fd = done.Fd >= 0 ? openat(done.Fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
        if (done.Fd >= 0) close(done.Fd);
        if (!IsFolder(fd, parent)) {
            if (fd >= 0) close(fd);
            fd = open(parent.Path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (!IsFolder(fd, parent)) {
                if (fd >= 0) close(fd);
                // Moved away meanwhile: what it still held is not walked.
                list_.Problems.emplace_back(parent.Path.string(),
                                            "It was moved or replaced during the walk");
                fd = -1;
            }
        }
        parent.Fd = fd;
    }

    static bool IsFolder(int fd, const TLevel& level) {
        struct stat info {};
        return fd >= 0 && fstat(fd, &info) == 0 && info.st_dev == level.Device &&
               info.st_ino == level.Inode;
    }

    bool recursive_;
    const TOutputRules& rules_;
    TSourceList& list_;
    const std::function<bool()>& stopped_;
    std::optional<std::pair<dev_t, ino_t>> outputDir_;
};

}  // namespace

TPlannedFile PlanFile(const std::string& source, const std::string& output) {
    const TSourceEstimate estimate = EstimateSource(source);
    return {source, output, estimate.PeakBytes, estimate.Work};
}

std::string PlannedOutput(const std::string& source, const std::string& relativeFolder,
                          const TOutputRules& rules) {
    const std::string suffix = SuffixFor(source, rules.Suffix);
    if (rules.OutputDir.empty()) return OutputFileName(source, rules.Format, suffix);
    fs::path target(rules.OutputDir);
    if (!relativeFolder.empty() && relativeFolder != ".") target /= relativeFolder;
    target /= fs::path(source).filename();
    return OutputFileName(target.string(), rules.Format, suffix);
}

bool IsWalkedSourceName(const std::string& name, const std::string& suffix) {
    if (name.empty() || name[0] == '.') return false;
    if (FindSourceFormat(UpperExtension(name), TLoadMode::lmBatch) == nullptr) return false;
    return !IsOutputName(name, suffix);
}

TSourceList CollectSources(const std::vector<std::string>& paths, bool recursive,
                           const TOutputRules& rules, const std::function<bool()>& stopped) {
    TSourceList list;
    TWalk walk(recursive, rules, list, stopped);
    for (const std::string& path : paths) {
        if (list.Stopped) break;
        std::error_code ec;
        if (fs::is_directory(path, ec)) {
            walk.Walk(path);
        } else {
            list.Files.push_back(PlanFile(path, PlannedOutput(path, "", rules)));
        }
    }
    return list;
}

std::vector<std::string> FindCollisions(std::vector<TPlannedFile>& files, bool* extensionsOnly) {
    std::vector<std::pair<std::string, std::string>> outputs;
    for (const TPlannedFile& file : files) outputs.emplace_back(file.Source, file.Output);
    const TOutputPlan plan = PlanOutputs(outputs);
    std::vector<std::string> lines;
    for (const TOutputCollision& collision : plan.Collisions) {
        const TPlannedFile& file = files[collision.File];
        if (collision.Kind == TOutputCollision::TKind::ckBothWrite) {
            const std::string& other = files[collision.Other].Source;
            if (extensionsOnly != nullptr &&
                WithoutExtension(Resolved(other)) == WithoutExtension(Resolved(file.Source)))
                *extensionsOnly = true;
            lines.push_back(EscapeForTerminal(files[collision.Other].Source) + " and " +
                            EscapeForTerminal(file.Source) + " would both write " +
                            EscapeForTerminal(file.Output));
        } else {
            lines.push_back(EscapeForTerminal(file.Source) + " would write over the source " +
                            EscapeForTerminal(file.Output));
        }
    }
    std::vector<TPlannedFile> kept;
    for (const size_t i : plan.Kept) kept.push_back(std::move(files[i]));
    files = std::move(kept);
    return lines;
}

}  // namespace clarovex
