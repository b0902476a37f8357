// How much memory the conversions of a run may take: the least of what the
// system has available, what the process's own limits leave (address space,
// data) and what its control group (version 2) leaves.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace clarovex {

struct TMemoryRoom {
    // The budget the files in hand share; 0 when nothing is known.
    uint64_t Available = 0;
    // The room under a hard limit of the process or its control group, which
    // a file must fit in alone; 0 when there is no such limit.
    uint64_t Limit = 0;
};

// The room left when `workers` threads still to start have taken their stacks.
TMemoryRoom MemoryRoom(int workers);

// MemAvailable of a /proc/meminfo text, in bytes.
std::optional<uint64_t> MemAvailableOf(const std::string& meminfo);

// What the control group of a /proc/self/cgroup text leaves under the
// version 2 hierarchy mounted at `root`: the least over the group and its
// parents of memory.max minus memory.current; none without a limit.
std::optional<uint64_t> CgroupRoomOf(const std::string& procCgroup, const std::string& root);

}  // namespace clarovex
