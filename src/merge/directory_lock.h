// One merge at a time on a directory: a service and a cron job, or two
// overlapping cron runs, never read and write "HS_NET" at the same time.
#pragma once

#include <chrono>
#include <functional>

#include "platform/posix/posix_files.h"

namespace merge {

// An exclusive lock on the open directory `directory` itself (no lock
// file), held until the object goes; waits while another merge holds it,
// as posix::LockDirectory does.
class DirectoryLock {
public:
    explicit DirectoryLock(int directory, std::chrono::milliseconds limit = posix::NoLimit,
                           const std::function<bool()>& keepWaiting = nullptr);
    ~DirectoryLock();
    DirectoryLock(const DirectoryLock&) = delete;
    DirectoryLock& operator=(const DirectoryLock&) = delete;

    // False when the directory could not be locked; errno says why.
    bool Held() const { return held_; }

private:
    int fd_;
    bool held_ = false;
};

}  // namespace merge
