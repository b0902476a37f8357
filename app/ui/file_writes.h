// Saving a file safely changes process-wide state while it runs (the signal
// handlers that remove a half-written file, the umask it reads), so the
// window's threads write their files one at a time.
#pragma once

#include <mutex>

namespace clarovex {

// Held for the whole of one file's writing.
[[nodiscard]] std::unique_lock<std::mutex> LockFileWrites();

}  // namespace clarovex
