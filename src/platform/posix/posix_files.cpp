/*
 * Replaces, reads, moves and locks files mostly relative to an open directory, so the work stays
 * in that directory even if its path changes meanwhile. ReplaceAt fills a temporary file through
 * ReplacingFile and renames it over the target, so readers see either the old contents or the new.
 * The temporary's name carries the writer's pid, from which the removing functions later recognise
 * what a process that is gone left behind. Failure shows as false, a closed Fd or an empty string,
 * with errno carrying the system's reason.
 */
#include "platform/posix/posix_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>  // renameat2

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <thread>

namespace posix {

Fd& Fd::operator=(Fd&& other) noexcept {
    // Without this test, moving an Fd to itself would close its descriptor.
    if (this != &other) {
        Close();
        fd_ = other.Release();
    }
    return *this;
}

int Fd::Release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
}

bool Fd::Close() {
    if (fd_ < 0) return true;
    // The number is given up before the call, so it is never closed twice: even after a failed
    // close, another thread may already have been given it.
    int fd = Release();
    return close(fd) == 0;
}

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t written = write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        // A write of nothing counts as failure too, or the loop might never end.
        if (written <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

Fd OpenDirectory(const std::string& path, bool followLink) {
    int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW);
    return Fd(open(path.c_str(), flags));
}

bool SyncDirectory(int directory) { return fsync(directory) == 0; }

std::string ParentOf(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// For "save", pid 412 and attempt 0 this gives ".save.412-0.tmp". WriterOf takes the name apart
// again, so the two must change together.
std::string TemporaryName(const std::string& name, int attempt) {
    return "." + name + "." + std::to_string(getpid()) + "-" + std::to_string(attempt) + ".tmp";
}

Fd CreateNewAt(int directory, const std::string& name, mode_t mode) {
    // O_EXCL with O_CREAT never follows a link at the name.
    return Fd(openat(directory, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
}

Fd CreateTemporary(int directory, const std::string& name, mode_t mode, std::string& temporary) {
    // A leftover of another process under our pid only moves us to the next number.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string candidate = TemporaryName(name, attempt);
        Fd file = CreateNewAt(directory, candidate, mode);
        if (file.IsOpen()) {
            temporary = std::move(candidate);
            return file;
        }
        // Only a name already in use is worth another number; with any other error the next try
        // would fail alike.
        if (errno != EEXIST) break;
    }
    return Fd();
}

// CreateTemporary fills temporary_ while file_ is being initialised, so temporary_ must be
// declared before file_. It stays empty when no file could be made, and the destructor then has
// nothing to remove.
ReplacingFile::ReplacingFile(int directory, std::string name, mode_t mode)
    : directory_(directory), name_(std::move(name)), file_(CreateTemporary(directory, name_, mode, temporary_)) {}

ReplacingFile::~ReplacingFile() {
    if (temporary_.empty()) return;
    const int error = errno;  // a failure's reason outlives the clean-up
    unlinkat(directory_, temporary_.c_str(), 0);
    errno = error;
}

bool ReplacingFile::Place() {
    // Closed first, so that an error reported only at closing stops the rename. On failure
    // temporary_ keeps its name and the destructor removes the file.
    if (!file_.Close() || renameat(directory_, temporary_.c_str(), directory_, name_.c_str()) != 0) return false;
    temporary_.clear();
    return true;
}

bool ReplaceAt(int directory, const std::string& name, std::string_view bytes) {
    struct stat old {};
    // The name itself is examined: a link there is not a regular file, so it passes on no owner or
    // mode and is itself replaced.
    bool replacing = fstatat(directory, name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(old.st_mode);
    ReplacingFile file(directory, name, 0666);
    if (!file.IsOpen()) return false;
    // The owner is kept where the system allows it (for root); otherwise the
    // new file is the writer's, as after any editor's save.
    if (replacing && fchown(file.Get(), old.st_uid, old.st_gid) != 0) errno = 0;
    // The umask has trimmed the mode at creation, so the old one is set outright: with umask 022,
    // a 0664 file would otherwise come back as 0644. The contents are synced before the rename, so
    // that a crash can't leave the name on a file whose data never reached the disk.
    if ((replacing && fchmod(file.Get(), old.st_mode & 07777) != 0) || !WriteAll(file.Get(), bytes) ||
        fsync(file.Get()) != 0 || !file.Place())
        return false;
    // Makes the rename itself durable. The new file is already in place, so the result doesn't
    // alter the answer.
    SyncDirectory(directory);
    return true;
}

bool ForEachName(int directory, const std::function<void(const std::string& name)>& visit) {
    // Opened afresh instead of duplicated, because a duplicate would share its read position with
    // `directory`. Once fdopendir succeeds, closedir closes this descriptor.
    int listing = openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) return false;
    DIR* entries = fdopendir(listing);
    if (entries == nullptr) {
        close(listing);
        return false;
    }
    std::string name;
    for (;;) {
        // readdir returns null both at the end and on an error, and only errno tells them apart.
        // `visit` may have changed it, so it is cleared before each reading.
        errno = 0;
        const dirent* entry = readdir(entries);
        if (entry == nullptr) break;
        name = entry->d_name;
        if (name != "." && name != "..") visit(name);
    }
    const bool complete = errno == 0;
    closedir(entries);
    return complete;
}

namespace {

// The writer's pid in a temporary name of `name`, or 0 when it is none.
pid_t WriterOf(const std::string& entry, const std::string& name) {
    // With name "save", ".save.412-0.tmp" gives 412: the digits end at '-'. ".save.412.tmp" gives
    // 412 as well, while ".save.x.tmp" has no number and gives 0.
    const std::string prefix = "." + name + ".";
    const std::string suffix = ".tmp";
    if (entry.size() <= prefix.size() + suffix.size() || entry.compare(0, prefix.size(), prefix) != 0 ||
        entry.compare(entry.size() - suffix.size(), suffix.size(), suffix) != 0)
        return 0;
    const char* digits = entry.c_str() + prefix.size();
    pid_t pid = 0;
    const auto [end, error] = std::from_chars(digits, entry.c_str() + entry.size(), pid);
    if (error != std::errc() || pid <= 0 || (*end != '-' && *end != '.')) return 0;
    return pid;
}

// Signal 0 delivers nothing and only checks that the process exists; EPERM means that it does,
// under another user.
bool IsRunning(pid_t pid) { return kill(pid, 0) == 0 || errno == EPERM; }

// Removes the temporary files of `name` whose writer `stale` says is gone.
template <typename Stale>
int RemoveTemporariesOf(int directory, const std::string& name, Stale stale) {
    int removed = 0;
    ForEachName(directory, [&](const std::string& entry) {
        pid_t writer = WriterOf(entry, name);
        if (writer != 0 && stale(writer) && unlinkat(directory, entry.c_str(), 0) == 0) ++removed;
    });
    if (removed > 0) SyncDirectory(directory);
    return removed;
}

}  // namespace

bool IsTemporaryOf(const std::string& entry, const std::string& name) { return WriterOf(entry, name) != 0; }

// A leftover whose pid now belongs to another process stays until that one has ended too.
int RemoveStaleTemporaries(int directory, const std::string& name) {
    return RemoveTemporariesOf(directory, name, [](pid_t writer) { return writer != getpid() && !IsRunning(writer); });
}

// Spares no writer, so none may be at work on `name`: its rename would find the temporary gone.
int RemoveTemporaries(int directory, const std::string& name) {
    return RemoveTemporariesOf(directory, name, [](pid_t) { return true; });
}

Fd OpenRegularAt(int directory, const std::string& name, bool singleLink) {
    struct stat info {};
    return OpenRegularAt(directory, name, singleLink, info);
}

Fd OpenRegularAt(int directory, const std::string& name, bool singleLink, struct stat& info) {
    // O_NONBLOCK keeps the open from waiting for a writer when the name is a FIFO. The checks then
    // look at the opened file, not at the name, which could meanwhile lead to another.
    Fd file(openat(directory, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file.IsOpen()) return file;
    if (fstat(file.Get(), &info) != 0) return Fd();
    if (!S_ISREG(info.st_mode) || (singleLink && info.st_nlink != 1)) {
        errno = S_ISREG(info.st_mode) ? EMLINK : EINVAL;
        return Fd();
    }
    return file;
}

bool ReadAll(int fd, std::string& bytes) { return ReadAtMost(fd, bytes.max_size(), bytes); }

// Appends to what `bytes` holds, and `limit` counts that too. From empty, full reads bring it to
// 4096, 8192, then 16384 bytes; with a limit of 10000 the third asks for only 1808. Reaching the
// limit returns true without telling whether more follows.
bool ReadAtMost(int fd, std::size_t limit, std::string& bytes) {
    // Straight into the string's tail, which grows by doubling: a buffer on
    // the stack would have all its pages touched by the stack probes.
    while (bytes.size() < limit) {
        const std::size_t had = bytes.size();
        const std::size_t room = std::min(std::max<std::size_t>(had, 4096), limit - had);
        bytes.resize(had + room);
        const ssize_t got = read(fd, bytes.data() + had, room);
        bytes.resize(had + static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
        if (got == 0) return true;
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
    }
    return true;
}

// Overwrites `bytes`. With size 100 and limit 1000 it asks for 101 bytes: getting 100 ends it
// after one read, while getting 101 shows that the file grew, and reading goes on towards 1000.
bool ReadSized(int fd, std::size_t size, std::size_t limit, std::string& bytes) {
    // One byte beyond the size tells, by coming short, that the end was read;
    // a file that grew since is read on up to the limit.
    std::size_t want = std::min(size + 1, limit);
    bytes.resize(want);
    std::size_t have = 0;
    while (have < want) {
        const ssize_t got = read(fd, bytes.data() + have, want - have);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) break;
        const bool cameShort = static_cast<std::size_t>(got) < want - have;
        have += static_cast<std::size_t>(got);
        if (cameShort) break;
        if (have == want && want < limit) bytes.resize(want = limit);
    }
    bytes.resize(have);
    return true;
}

Fd OpenSubdirectoryAt(int directory, const std::string& name, mode_t mode) {
    // A directory already there is fine; anything else at the name is refused by the open below.
    if (mkdirat(directory, name.c_str(), mode) != 0 && errno != EEXIST) return Fd();
    // O_NOFOLLOW: a link planted at the name is refused, not followed.
    return Fd(openat(directory, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// Tries "save", then "save.1" up to "save.999", and returns the name it got, or an empty string
// with errno set.
std::string MoveAsideAt(int from, const std::string& name, int to) {
    for (int suffix = 0; suffix < 1000; ++suffix) {
        std::string target = suffix == 0 ? name : name + "." + std::to_string(suffix);
        if (renameat2(from, name.c_str(), to, target.c_str(), RENAME_NOREPLACE) == 0) {
            // The receiving directory is synced first, so the new name is on disk before the loss
            // of the old one is forced there.
            SyncDirectory(to);
            SyncDirectory(from);
            return target;
        }
        if (errno == EEXIST) continue;
        if (errno != EINVAL) return {};
        // A file system without RENAME_NOREPLACE: a new link never replaces either.
        if (linkat(from, name.c_str(), to, target.c_str(), 0) == 0) {
            unlinkat(from, name.c_str(), 0);
            SyncDirectory(to);
            SyncDirectory(from);
            return target;
        }
        if (errno != EEXIST) return {};
    }
    errno = EEXIST;
    return {};
}

// Tries every 10 ms, as a blocking flock could heed neither the limit nor keepWaiting. Both are
// looked at only after a failed try, so a limit of zero still tries once. errno tells the endings
// apart: EWOULDBLOCK when time ran out, ECANCELED when keepWaiting said no.
bool LockDirectory(int directory, std::chrono::milliseconds limit, const std::function<bool()>& keepWaiting) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    for (;;) {
        if (flock(directory, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno != EWOULDBLOCK && errno != EINTR) return false;
        if (limit != NoLimit && Clock::now() - start >= limit) {
            errno = EWOULDBLOCK;
            return false;
        }
        if (keepWaiting && !keepWaiting()) {
            errno = ECANCELED;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// The kernel grants a read lease only while nobody has the file open for writing, and EAGAIN
// reports such a writer. Other errors, as from a file system without leases, leave the question
// open.
Writers TakeReadLease(int fd) {
    if (fcntl(fd, F_SETLEASE, F_RDLCK) == 0) return Writers::None;
    return errno == EAGAIN ? Writers::Present : Writers::Unknown;
}

bool LeaseHeld(int fd) { return fcntl(fd, F_GETLEASE) == F_RDLCK; }

void DropLease(int fd) { fcntl(fd, F_SETLEASE, F_UNLCK); }

// False only when it is certain: SIGIO, which announces a broken lease, must be blocked in this
// thread to stay pending, and none is. Several breaks can merge into one pending signal, so after
// true each lease has to be asked about with LeaseHeld.
bool LeasesMayHaveBroken() {
    sigset_t blocked, pending;
    if (pthread_sigmask(SIG_BLOCK, nullptr, &blocked) != 0 || !sigismember(&blocked, SIGIO)) return true;
    if (sigpending(&pending) != 0) return true;
    if (!sigismember(&pending, SIGIO)) return false;
    sigset_t lease;
    sigemptyset(&lease);
    sigaddset(&lease, SIGIO);
    const timespec now{};
    // Takes the pending signal without waiting, so that the next call reports only what came
    // later.
    sigtimedwait(&lease, nullptr, &now);
    return true;
}

}  // namespace posix
