/*
 * Handles an upload in two steps: Take opens and checks it and returns its lines with the open
 * file, and Remove deletes it later. The file stays open in between, because the read lease
 * belongs to that open file and Remove asks there whether a writer has come. Without a lease, both
 * steps rely on the change time and on what `writeState` tells of the writer. An upload not taken
 * is left in place or moved into rejected/, and the observer hears why unless the file was already
 * gone.
 */
#include "merge/upload_intake.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "merge/score_check.h"

namespace merge {
namespace {

using WallClock = RoundSettings::WallClock;

std::int64_t Nanoseconds(const timespec& time) { return time.tv_sec * std::int64_t{1000000000} + time.tv_nsec; }

WallClock::time_point TimeOf(const timespec& time) {
    return WallClock::time_point(
        std::chrono::duration_cast<WallClock::duration>(std::chrono::nanoseconds(Nanoseconds(time))));
}

// The modification time is not compared, as a client can set it; setting it moves the change time
// anyway.
bool SameChange(const struct stat& a, const struct stat& b) {
    return a.st_ino == b.st_ino && a.st_size == b.st_size && Nanoseconds(a.st_ctim) == Nanoseconds(b.st_ctim);
}

// 120 s gives "2 minutes", while 90 s stays "90 s".
std::string Said(std::chrono::seconds time) {
    if (time.count() % 60 != 0) return std::to_string(time.count()) + " s";
    return std::to_string(time.count() / 60) + " minutes";
}

}  // namespace

std::optional<Upload> UploadIntake::Take(const std::string& name) {
    Upload upload;
    posix::Fd file = posix::OpenRegularAt(directory_, name, true, upload.taken);
    if (!file.IsOpen()) {
        switch (errno) {
        case ENOENT: return std::nullopt;                             // gone meanwhile
        case EWOULDBLOCK: return Leave(name, "still being written");  // another holds a write lease
        case ELOOP: return Reject(name, "a symbolic link");
        case EINVAL: return Reject(name, "not a regular file");
        case EMLINK: return Reject(name, "a file with more than one link");
        default: Fail("cannot open " + (path_ / name).string() + ": " + std::strerror(errno)); return std::nullopt;
        }
    }
    // The change time, which no client can set; one ahead counts as now.
    const WallClock::time_point now = settings_.now();
    // Without the min, a change time 5 s ahead of the clock would give -5 s; with it the result is
    // 0.
    upload.sinceChange = now - std::min(TimeOf(upload.taken.st_ctim), now);

    // The lease, where granted, decides: no process has the file open for
    // writing, and none can write while it is held.
    const posix::Writers writers = posix::TakeReadLease(file.Get());
    if (writers == posix::Writers::Present) return Leave(name, "still open for writing");
    // Only when the lease gives no answer do the elapsed time and the writer's state decide; an
    // empty text means the upload can be read now.
    if (writers == posix::Writers::Unknown) {
        const std::string writing = StillWritten(name, upload.sinceChange);
        if (!writing.empty()) return Leave(name, writing);
    }
    upload.leased = writers == posix::Writers::None;

    std::string bytes;
    if (!posix::ReadSized(file.Get(), static_cast<std::size_t>(upload.taken.st_size), MaxFileBytes + 1, bytes)) {
        Fail("cannot read " + (path_ / name).string() + ": " + std::strerror(errno));
        return std::nullopt;
    }
    // An empty or unfinished file may be an upload in progress, so it is left until `giveUp` has
    // passed since its last change, and only then moved away.
    const bool givenUp = upload.sinceChange >= settings_.giveUp;
    if (bytes.empty())
        return givenUp ? Reject(name, "still empty after " + Said(settings_.giveUp)) : Leave(name, "empty so far");
    // An oversized file skips this test: the read may have stopped at its limit, so the last byte
    // says nothing about the file's end. CheckScoreFile then rejects it for its size.
    if (bytes.size() <= MaxFileBytes && bytes.back() != '\n' && bytes.back() != '\r')
        return givenUp ? Reject(name, "its last line still has no line end after " + Said(settings_.giveUp))
                       : Leave(name, "its last line has no line end yet");
    TableCheck check = CheckScoreFile(bytes);
    if (!check.problem.empty()) return Reject(name, check.problem);

    upload.name = name;
    upload.lines = std::move(check.lines);
    upload.modified = Nanoseconds(upload.taken.st_mtim);
    // Any lease goes to the caller along with the file; on the returns above, `file` closes and
    // the lease ends with it.
    upload.file = std::move(file);
    return upload;
}

std::string UploadIntake::StillWritten(const std::string& name, std::chrono::duration<double> sinceChange) const {
    // With no `writeState` set the state counts as Unknown, where only a full `giveUp` without a
    // change lets the upload through.
    switch (settings_.writeState ? settings_.writeState(name) : WriteState::Unknown) {
    case WriteState::Writing: return "still being written";
    case WriteState::Closed: return sinceChange < settings_.quietPeriod ? "closed just now" : "";
    case WriteState::Unknown:
        if (sinceChange >= settings_.giveUp) return "";
        return "no lease, and its writer's close was not seen: taken once unchanged for " + Said(settings_.giveUp);
    }
    return "";
}

// False means that this call did not remove the file. One that stays can be merged again without
// adding lines, since the union counts a line only as often as the table that holds it most.
bool UploadIntake::Remove(Upload& upload, bool leasesMayHaveBroken) {
    // Any writer that opened it since it was read broke the lease and waits
    // for it: that upload stays, for the next round to take whole.
    const int fd = upload.file.Get();
    if (upload.leased) {
        if (leasesMayHaveBroken && !posix::LeaseHeld(fd)) return false;
    } else {
        struct stat now {};
        const WriteState state = settings_.writeState ? settings_.writeState(upload.name) : WriteState::Unknown;
        // `taken` dates from the opening, before the bytes were read, so a change during the read
        // shows here as well as a later one.
        if (state == WriteState::Writing || fstat(fd, &now) != 0 || !SameChange(now, upload.taken)) return false;
    }
    upload.file.Close();  // first, so that the unlink has no lease to look at
    if (unlinkat(directory_, upload.name.c_str(), 0) != 0) {
        // A file already gone is no error, yet Merged is not reported for it.
        if (errno != ENOENT)
            Fail("cannot remove " + upload.name + " (merged again next round): " + std::strerror(errno));
        return false;
    }
    observer_.Merged(upload.name, upload.sinceChange);
    return true;
}

void UploadIntake::Fail(const std::string& what) {
    failed_ = true;
    observer_.Error(what);
}

std::nullopt_t UploadIntake::Leave(const std::string& name, const std::string& why) {
    observer_.Left(name, why);
    return std::nullopt;
}

// It stays where it is (and comes up again next round) when it cannot be moved.
std::nullopt_t UploadIntake::Reject(const std::string& name, const std::string& why) {
    const std::filesystem::path movedTo = rejected_.Move(name);
    // The observer is told of the rejection either way, with an empty path when the file stayed.
    if (movedTo.empty()) failed_ = true;
    observer_.Rejected(name, why, movedTo);
    return std::nullopt;
}

}  // namespace merge
