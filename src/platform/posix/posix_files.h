// The crash-safe file helpers of the POSIX backends and the server's merge
// tool, in one place: whole writes, a new file beside the old created
// exclusively and renamed over it, directory syncs, and opening files that
// another account may have planted links or pipes at.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace posix {

// A file descriptor, closed when it goes.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(other.Release()) {}
    Fd& operator=(Fd&& other) noexcept;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { Close(); }

    int Get() const { return fd_; }
    bool IsOpen() const { return fd_ >= 0; }
    int Release();
    // False when the close reported an error (a write that did not make it).
    bool Close();

private:
    int fd_ = -1;
};

// Every byte of `bytes` to `fd`, going on after short writes and signals.
bool WriteAll(int fd, std::string_view bytes);

// The directory at `path`, for the *at calls; not following a final link
// when `followLink` is false.
Fd OpenDirectory(const std::string& path, bool followLink = true);

// Flushes a directory's entries to disk after renames and removals in it.
bool SyncDirectory(int directory);

// The part of a path before its last slash ("." for a bare name).
std::string ParentOf(const std::string& path);
std::string NameOf(const std::string& path);

// A hidden temporary name beside `name`: ".<name>.<pid>-<n>.tmp".
std::string TemporaryName(const std::string& name, int attempt);

// A new, empty file `name` in `directory`, opened for writing: created
// exclusively, so never through a link or over anything already there.
Fd CreateNewAt(int directory, const std::string& name, mode_t mode);

// A new, empty file beside `name` in `directory`, created exclusively and
// never through a link; its name is stored in `temporary`.
Fd CreateTemporary(int directory, const std::string& name, mode_t mode, std::string& temporary);

// A new file beside `name` in `directory` that takes its place only when
// placed, so that a write that fails on the way leaves the old file as it
// was; removed when never placed. The directory must stay open meanwhile.
class ReplacingFile {
public:
    ReplacingFile(int directory, std::string name, mode_t mode);
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    bool IsOpen() const { return file_.IsOpen(); }
    int Get() const { return file_.Get(); }
    // Closes the new file and renames it over `name`; flushing the data and
    // the directory first and after is the caller's choice (ReplaceAt does).
    // False, with errno set, when the close or the rename fails.
    bool Place();

private:
    int directory_;
    std::string name_;
    std::string temporary_;  // the new file's name while it is ours to remove
    Fd file_;
};

// Puts `bytes` in place of `name` in `directory`, all or nothing: a new file
// beside it, written, flushed, renamed over it, the directory flushed. A file
// replaced keeps its mode and, where allowed, its owner. On failure the old
// file is untouched, the temporary one removed, and errno says why.
bool ReplaceAt(int directory, const std::string& name, std::string_view bytes);

// Calls `visit` with each name in `directory` but "." and "..", reading the
// directory as it goes (names removed or added meanwhile may be missed or
// seen). False when it could not be read to its end.
bool ForEachName(int directory, const std::function<void(const std::string& name)>& visit);

// Whether `entry` is a temporary name of `name`, as TemporaryName makes them.
bool IsTemporaryOf(const std::string& entry, const std::string& name);

// Removes the temporary files of `name` that writers killed before their
// rename left in `directory` (those of processes that no longer run).
// Returns how many went.
int RemoveStaleTemporaries(int directory, const std::string& name);

// Opens `name` in `directory` for reading only when it is a regular file:
// without following a final link, without blocking on a pipe, and, when
// `singleLink`, only when no other name links to it. errno is ELOOP for a
// link, EINVAL for something that is not a regular file, EMLINK for a
// second link.
Fd OpenRegularAt(int directory, const std::string& name, bool singleLink);
// The same, keeping what fstat told of the file in `info`.
Fd OpenRegularAt(int directory, const std::string& name, bool singleLink, struct stat& info);

// Reads all of `fd` into `bytes`; false on a read error.
bool ReadAll(int fd, std::string& bytes);

// Reads `fd` to its end, or up to `limit` bytes, into `bytes`; false on a
// read error.
bool ReadAtMost(int fd, std::size_t limit, std::string& bytes);

// Reads the regular file `fd` of `size` bytes (as fstat told) to its end,
// or up to `limit` bytes, into `bytes`: one read when it has not grown
// meanwhile, a short read being its end. False on a read error.
bool ReadSized(int fd, std::size_t size, std::size_t limit, std::string& bytes);

// Removes every temporary file of `name` in `directory`, whoever wrote it:
// for a writer that alone may write `name` (under a lock) and so knows that
// any it finds was left by a killed run. Returns how many went.
int RemoveTemporaries(int directory, const std::string& name);

// Opens the directory `name` in `directory`, made with `mode` when missing;
// never through a link. Fails (errno ENOTDIR) when something else, a link
// included, is at the name.
Fd OpenSubdirectoryAt(int directory, const std::string& name, mode_t mode);

// Moves `name` from the directory `from` into the directory `to`, under its
// own name or, when that is taken there, with ".1", ".2"... appended; a
// link is moved as the link, and nothing in `to` is ever replaced. Returns
// the new name, or an empty one with errno set.
std::string MoveAsideAt(int from, const std::string& name, int to);

// Takes the exclusive flock of the open directory `directory` (held until
// its descriptor is closed or unlocked), trying every 10 ms for at most
// `limit` (`NoLimit`: until taken or told to stop). `keepWaiting`, when
// given, is asked between tries; false from it ends the wait. False with
// errno EWOULDBLOCK when the limit passed, ECANCELED when told to stop, or
// another errno when the lock cannot be taken at all.
inline constexpr std::chrono::milliseconds NoLimit = std::chrono::milliseconds::max();
bool LockDirectory(int directory, std::chrono::milliseconds limit, const std::function<bool()>& keepWaiting = nullptr);

// Whether a process holds a file open for writing, as a read lease tells:
// the kernel grants one only when none does.
enum class Writers {
    None,     // the lease is held: no writer now, and one that opens the file breaks it
    Present,  // some process has the file open for writing
    Unknown,  // no lease here: not the file's owner (and no CAP_LEASE), or a file system without leases
};

// Takes a read lease on `fd`, which must be open for reading only. A writer
// that opens the file while the lease is held waits until it is dropped (at
// most the system's lease-break time) and sends the process SIGIO, whose
// default action ends the process: the caller sets SIGIO to be ignored (or
// handled) once, before its first lease; this helper leaves the process's
// signal settings alone. Keep the lease briefly: read, check LeaseHeld,
// DropLease.
Writers TakeReadLease(int fd);
// False once a writer has opened the file since TakeReadLease.
bool LeaseHeld(int fd);
// Whether any read lease of the process may have been broken since the last
// call, for a holder that asks once for many leases: where SIGIO is blocked
// in the calling thread, a pending SIGIO tells (and is taken); otherwise
// always true, and LeaseHeld tells for each.
bool LeasesMayHaveBroken();
void DropLease(int fd);

}  // namespace posix
