#include "merge/directory_lock.h"

#include <sys/file.h>

#include <cerrno>

namespace merge {

DirectoryLock::DirectoryLock(int directory) : fd_(directory) {
    int result = 0;
    do result = flock(fd_, LOCK_EX);
    while (result != 0 && errno == EINTR);
    held_ = result == 0;
}

DirectoryLock::~DirectoryLock() {
    if (held_) flock(fd_, LOCK_UN);
}

}  // namespace merge
