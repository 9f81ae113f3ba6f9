/*
 * Locks on construction and unlocks on destruction if the lock was obtained; the borrowed
 * descriptor must stay open until then.
 */
#include "merge/directory_lock.h"

#include <sys/file.h>

namespace merge {

DirectoryLock::DirectoryLock(int directory, std::chrono::milliseconds limit, const std::function<bool()>& keepWaiting)
    : fd_(directory), held_(posix::LockDirectory(directory, limit, keepWaiting)) {}

DirectoryLock::~DirectoryLock() {
    if (held_) flock(fd_, LOCK_UN);
}

}  // namespace merge
