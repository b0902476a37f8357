/*
 * Works out how much memory a run may use from kernel text under /proc, the control group's files
 * and the process's resource limits. MemoryRoom reads the texts, has them parsed by the helpers
 * and keeps the smallest bound through TakeLeast. An unreadable file or a missing field becomes an
 * empty optional, meaning no bound is known, whereas a value of 0 means a bound with no room left.
 */
#include "app/cli/memory_room.h"

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace clarovex {

namespace {

// Address space a worker thread takes besides its files: its stack.
constexpr uint64_t DefaultStack = uint64_t{8} << 20;

// Reads to the end of the stream instead of asking for a size, because files under /proc report a
// size of 0. A file that cannot be opened gives an empty string.
std::string FileText(const std::string& path) {
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// "VmSize:   123456 kB" of /proc/self/status, in bytes.
std::optional<uint64_t> StatusBytes(const std::string& status, const char* field) {
    std::istringstream lines(status);
    const std::string start = std::string(field) + ":";
    for (std::string line; std::getline(lines, line);) {
        unsigned long long kilobytes = 0;
        if (line.rfind(start, 0) == 0 &&
            std::sscanf(line.c_str() + start.size(), "%llu", &kilobytes) == 1)
            return static_cast<uint64_t>(kilobytes) * 1024;
    }
    return std::nullopt;
}

std::optional<uint64_t> NumberIn(const std::string& path) {
    unsigned long long value = 0;
    // A group without a limit has the word "max" in memory.max; it does not parse as a number and
    // so counts as no limit.
    if (std::sscanf(FileText(path).c_str(), "%llu", &value) != 1) return std::nullopt;
    return static_cast<uint64_t>(value);
}

// The mount point of the version 2 hierarchy, from /proc/self/mountinfo.
std::string CgroupRoot() {
    std::istringstream lines(FileText("/proc/self/mountinfo"));
    for (std::string line; std::getline(lines, line);) {
        // The number of optional fields before " - " varies, so the file system type is looked for
        // after the separator and the mount point is counted from the front.
        const size_t dash = line.find(" - ");
        if (dash == std::string::npos || line.compare(dash + 3, 8, "cgroup2 ") != 0) continue;
        std::istringstream fields(line.substr(0, dash));
        std::string id, parent, device, root, mountPoint;
        fields >> id >> parent >> device >> root >> mountPoint;
        return mountPoint;
    }
    return "";
}

void TakeLeast(std::optional<uint64_t>& least, uint64_t value) {
    least = least ? std::min(*least, value) : value;
}

}  // namespace

std::optional<uint64_t> MemAvailableOf(const std::string& meminfo) {
    return StatusBytes(meminfo, "MemAvailable");
}

std::optional<uint64_t> CgroupRoomOf(const std::string& procCgroup, const std::string& root) {
    if (root.empty()) return std::nullopt;
    std::istringstream lines(procCgroup);
    std::string path;
    for (std::string line; std::getline(lines, line);) {
        // The version 2 entry has hierarchy 0 and no controllers: "0::/a/b" gives "/a/b".
        if (line.rfind("0::", 0) == 0) path = line.substr(3);
    }
    if (path.empty() || path[0] != '/') return std::nullopt;
    std::optional<uint64_t> least;
    // A parent's limit binds its children too.
    for (std::filesystem::path group = std::filesystem::path(root + path).lexically_normal();;
         group = group.parent_path()) {
        const std::optional<uint64_t> max = NumberIn((group / "memory.max").string());
        if (max) {
            // Usage above the limit gives 0, as the unsigned subtraction would otherwise wrap to a
            // huge room. An unreadable usage counts as 0.
            const uint64_t current = NumberIn((group / "memory.current").string()).value_or(0);
            TakeLeast(least, *max > current ? *max - current : 0);
        }
        // With root "/sys/fs/cgroup" and group "/a/b", the walk visits a/b, a and then the root
        // itself, where the lengths match and it stops. The second test ends it at a path that is
        // its own parent.
        if (group.string().size() <= root.size() || group == group.parent_path()) break;
    }
    return least;
}

TMemoryRoom MemoryRoom(int workers) {
    std::optional<uint64_t> limit;
    const std::string status = FileText("/proc/self/status");
    rlimit stack{};
    // With glibc, new threads take their default stack size from this soft limit; DefaultStack
    // stands in when it is unlimited or unreadable.
    const uint64_t stackBytes =
        getrlimit(RLIMIT_STACK, &stack) == 0 && stack.rlim_cur != RLIM_INFINITY
            ? static_cast<uint64_t>(stack.rlim_cur)
            : DefaultStack;
    const uint64_t perWorker = stackBytes;
    // The reserve counts as used before the threads exist: with a limit of 1000, 300 in use and
    // 800 reserved, the room is 0, not a wrapped difference.
    const auto room = [&](int resource, const char* used, uint64_t reserved) {
        rlimit bound{};
        if (getrlimit(resource, &bound) != 0 || bound.rlim_cur == RLIM_INFINITY) return;
        const uint64_t total = static_cast<uint64_t>(bound.rlim_cur);
        const uint64_t taken = StatusBytes(status, used).value_or(0) + reserved;
        TakeLeast(limit, total > taken ? total - taken : 0);
    };
    const uint64_t workersReserve = static_cast<uint64_t>(std::max(1, workers)) * perWorker;
    room(RLIMIT_AS, "VmSize", workersReserve);
    room(RLIMIT_DATA, "VmData", workersReserve);
    if (const auto group = CgroupRoomOf(FileText("/proc/self/cgroup"), CgroupRoot()))
        TakeLeast(limit, *group);
    TMemoryRoom result;
    std::optional<uint64_t> available = MemAvailableOf(FileText("/proc/meminfo"));
    if (limit) {
        // A limit that leaves nothing still lets the files try one at a time.
        result.Limit = std::max<uint64_t>(*limit, 1);
        // Available never exceeds Limit, and takes its value when MemAvailable is unknown.
        TakeLeast(available, result.Limit);
    }
    result.Available = available.value_or(0);
    return result;
}

}  // namespace clarovex
