// What the fuzz targets share: a finding aborts with the target's name, and
// only the platform's own exceptions count as a clean refusal of an input
// (anything else, bad_alloc or out_of_range or a sanitizer report, is a
// finding).
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/exceptions.h"
#include "platform/stream.h"

namespace clarovex::fuzz {

[[noreturn]] inline void Fail(const char* target, const char* what,
                              const std::string& detail = "") {
    std::fprintf(stderr, "%s: %s: %s\n", target, what, detail.c_str());
    std::abort();
}

// The bytes as a file of their own in memory, open, for the probes that
// read a descriptor; -1 when the system gives none.
inline int MemoryFile(const uint8_t* data, size_t size) {
    const int fd = memfd_create("fuzz", MFD_CLOEXEC);
    if (fd < 0) return -1;
    for (size_t done = 0; done < size;) {
        const ssize_t n = write(fd, data + done, size - done);
        if (n <= 0) {
            close(fd);
            return -1;
        }
        done += static_cast<size_t>(n);
    }
    return fd;
}

// Loads the bytes into the graphic; false when it refuses them.
template <class Graphic>
bool Loads(Graphic& graphic, const uint8_t* data, size_t size) {
    try {
        TBytesStream in(data, size);
        graphic.LoadFromStream(in);
        return true;
    } catch (const Exception&) {
        return false;
    }
}

// The writer may refuse what the reader tolerated (false); what it does
// write must load again, into `again`.
template <class Graphic>
bool WritesAndReadsBack(const char* target, Graphic& graphic, Graphic& again) {
    TMemoryStream out;
    try {
        graphic.SaveToStream(out);
    } catch (const Exception&) {
        return false;
    }
    try {
        out.SetPosition(0);
        again.LoadFromStream(out);
    } catch (const Exception& e) {
        Fail(target, "the written file does not load", e.what());
    }
    return true;
}

}  // namespace clarovex::fuzz
