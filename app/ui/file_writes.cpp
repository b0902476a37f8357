/*
 * One process-wide mutex, held until the returned lock is destroyed.
 */
#include "app/ui/file_writes.h"

namespace clarovex {

std::unique_lock<std::mutex> LockFileWrites() {
    static std::mutex writes;
    return std::unique_lock(writes);
}

}  // namespace clarovex
