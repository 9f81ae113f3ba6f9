#include "merge/merge_round.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>

#include "merge/directory_lock.h"
#include "merge/guid_name.h"
#include "merge/score_check.h"
#include "merge/table_merge.h"
#include "platform/posix/posix_files.h"
#include "scores/score_file.h"

namespace merge {
namespace fs = std::filesystem;
namespace {

using Clock = std::chrono::system_clock;

struct Upload {
    std::vector<std::string> lines;
    std::int64_t modified;  // nanoseconds since the epoch
    std::chrono::duration<double> sinceLastWrite;
    // In the second pass, the upload still open under its read lease, where
    // granted: a writer that opens it meanwhile waits until it has gone.
    posix::Fd file;
    bool leased = false;
};

// The first pass acts on what is wrong with an upload; the second only
// looks again at what the first may have merged.
enum class Pass { Merge, Remove };

class Round {
public:
    Round(const fs::path& path, int directory, const RoundSettings& settings, RoundObserver& observer)
        : path_(path), directory_(directory), settings_(settings), observer_(observer) {}

    // The upload `name` as a table, when its writer is done and it is one.
    std::optional<Upload> Take(const std::string& name, Pass pass) {
        pass_ = pass;
        posix::Fd file = posix::OpenRegularAt(directory_, name, true);
        if (!file.IsOpen()) {
            switch (errno) {
            case ENOENT: return Nothing();                                // gone meanwhile
            case EWOULDBLOCK: return Leave(name, "still being written");  // another holds a write lease
            case ELOOP: return Reject(name, "a symbolic link");
            case EINVAL: return Reject(name, "not a regular file");
            case EMLINK: return Reject(name, "a file with more than one link");
            default: return Trouble("cannot open " + (path_ / name).string() + ": " + std::strerror(errno));
            }
        }
        struct stat info {};
        if (fstat(file.Get(), &info) != 0) return Trouble("cannot look at " + (path_ / name).string());
        const std::int64_t modified = info.st_mtim.tv_sec * std::int64_t{1000000000} + info.st_mtim.tv_nsec;
        const auto sinceLastWrite =
            Clock::now() -
            Clock::time_point(std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(modified)));

        // The lease, where granted, decides: no process has the file open for
        // writing, and none can write while it is held. Without one the
        // directory's events decide, and without those the quiet period.
        const posix::Writers writers = posix::TakeReadLease(file.Get());
        if (writers == posix::Writers::Present) return Leave(name, "still being written");
        if (writers == posix::Writers::Unknown) {
            const WriteState state = settings_.writeState ? settings_.writeState(name) : WriteState::Unknown;
            if (state == WriteState::Writing ||
                (state == WriteState::Unknown && sinceLastWrite < settings_.quietPeriod))
                return Leave(name, "still being written");
        }

        std::string bytes;
        const bool read = posix::ReadAtMost(file.Get(), MaxFileBytes + 1, bytes);
        const bool leased = writers == posix::Writers::None;
        if (leased) {
            const bool broken = !posix::LeaseHeld(file.Get());  // a writer came while we read
            // At once where it is not to be removed: that writer waits for it.
            if (broken || pass == Pass::Merge) posix::DropLease(file.Get());
            if (broken) return Leave(name, "still being written");
        }
        if (!read) return Trouble("cannot read " + (path_ / name).string() + ": " + std::strerror(errno));

        const bool givenUp = sinceLastWrite >= settings_.giveUp;
        if (bytes.empty()) return givenUp ? Reject(name, "still empty after 10 minutes") : Leave(name, "empty so far");
        if (bytes.size() <= MaxFileBytes && bytes.back() != '\n' && bytes.back() != '\r')
            return givenUp ? Reject(name, "its last line still has no line end after 10 minutes")
                           : Leave(name, "its last line has no line end yet");
        TableCheck check = CheckScoreFile(bytes);
        if (!check.problem.empty()) return Reject(name, check.problem);
        Upload upload{std::move(check.lines), modified, sinceLastWrite, posix::Fd(), false};
        if (pass == Pass::Remove) {
            upload.file = std::move(file);
            upload.leased = leased;
        }
        return upload;
    }

    // Tells what went wrong, in either pass.
    std::optional<Upload> Fail(const std::string& what) {
        failed_ = true;
        observer_.Error(what);
        return std::nullopt;
    }
    bool Failed() const { return failed_; }

private:
    static std::optional<Upload> Nothing() { return std::nullopt; }

    // What went wrong with an upload, told once: in the first pass.
    std::optional<Upload> Trouble(const std::string& what) { return pass_ == Pass::Merge ? Fail(what) : std::nullopt; }

    std::optional<Upload> Leave(const std::string& name, const std::string& why) {
        if (pass_ == Pass::Merge) observer_.Left(name, why);
        return std::nullopt;
    }

    // Moved into rejected/, to be looked at by hand; it stays where it is
    // (and comes up again next round) when rejected/ is no real directory.
    std::optional<Upload> Reject(const std::string& name, const std::string& why) {
        if (pass_ != Pass::Merge) return std::nullopt;
        if (!rejected_.IsOpen()) rejected_ = posix::OpenSubdirectoryAt(directory_, RejectedFolderName, 0755);
        const fs::path folder = path_ / RejectedFolderName;
        std::string movedTo;
        if (!rejected_.IsOpen())
            Fail("cannot move " + name + " aside: " + folder.string() + " is no directory of its own (" +
                 std::strerror(errno) + ")");
        else if ((movedTo = posix::MoveAsideAt(directory_, name, rejected_.Get())).empty())
            Fail("cannot move " + name + " into " + folder.string() + ": " + std::strerror(errno));
        observer_.Rejected(name, why, movedTo.empty() ? fs::path() : folder / movedTo);
        return std::nullopt;
    }

    const fs::path& path_;
    int directory_;
    const RoundSettings& settings_;
    RoundObserver& observer_;
    Pass pass_ = Pass::Merge;
    bool failed_ = false;
    posix::Fd rejected_;
};

struct SharedTable {
    bool exists = false;
    std::string bytes;
    std::vector<std::string> lines;
};

// "HS_NET", or why the round cannot go into it.
std::optional<SharedTable> ReadSharedTable(const fs::path& path, int directory, RoundObserver& observer) {
    const fs::path tablePath = path / SharedTableName;
    const posix::Fd file = posix::OpenRegularAt(directory, SharedTableName, true);
    SharedTable table;
    if (!file.IsOpen()) {
        if (errno == ENOENT) return table;
        observer.Error(tablePath.string() + " is not a regular file with one link (" + std::strerror(errno) + ")");
        return std::nullopt;
    }
    table.exists = true;
    if (!posix::ReadAtMost(file.Get(), MaxFileBytes + 1, table.bytes)) {
        observer.Error(tablePath.string() + " cannot be read: " + std::strerror(errno));
        return std::nullopt;
    }
    TableCheck check = CheckScoreFile(table.bytes);
    if (!check.problem.empty()) {
        observer.Error(tablePath.string() + " is not a score file: " + check.problem);
        return std::nullopt;
    }
    table.lines = std::move(check.lines);
    return table;
}

}  // namespace

bool MergeRound(const fs::path& path, const RoundSettings& settings, RoundObserver& observer) {
    const posix::Fd directory = posix::OpenDirectory(path.string());
    if (!directory.IsOpen()) {
        observer.Error("cannot open " + path.string() + ": " + std::strerror(errno));
        return false;
    }
    const DirectoryLock lock(directory.Get(), settings.lockWait, settings.keepWaiting);
    if (!lock.Held()) {
        if (errno == ECANCELED) return false;  // stopped while waiting
        if (errno == EWOULDBLOCK) {
            char waited[32];
            std::snprintf(waited, sizeof waited, "%g", std::chrono::duration<double>(settings.lockWait).count());
            observer.Error("cannot lock " + path.string() + ": another merge still holds it after " + waited + " s");
        } else {
            observer.Error("cannot lock " + path.string() + ": " + std::strerror(errno));
        }
        return false;
    }
    if (const int removed = posix::RemoveTemporaries(directory.Get(), SharedTableName))
        observer.TemporariesRemoved(removed);

    const std::optional<SharedTable> shared = ReadSharedTable(path, directory.Get(), observer);
    if (!shared) return false;

    Round round(path, directory.Get(), settings, observer);

    RunningMerge merge;
    merge.TakeShared(shared->lines);
    std::size_t taken = 0;
    const bool listed = posix::ForEachName(directory.Get(), [&](const std::string& name) {
        if (!IsGuidName(name)) return;
        if (std::optional<Upload> upload = round.Take(name, Pass::Merge)) {
            merge.TakeUpload(upload->lines, upload->modified, name);
            ++taken;
        }
    });
    if (!listed) {
        observer.Error("cannot list " + path.string() + ": " + std::strerror(errno));
        return false;
    }
    if (taken == 0 && shared->exists) return !round.Failed();

    const std::vector<std::string> table = merge.Table();
    const std::string bytes = ScoreFile::FormatScoreLines(table);
    if (!shared->exists || bytes != shared->bytes) {
        if (!posix::ReplaceAt(directory.Get(), SharedTableName, bytes)) {
            observer.Error("cannot write " + (path / SharedTableName).string() + ": " + std::strerror(errno));
            return false;
        }
        if (!shared->exists) observer.TableMade();
    }

    // Each finished upload that adds nothing to the new table is in it: the
    // ones just merged, and any finished meanwhile whose entries it holds.
    // Its read lease, where granted, is held until it is unlinked; without
    // one the events are brought up to date first.
    if (settings.refreshWriteStates) settings.refreshWriteStates();
    RunningMerge published;
    published.TakeShared(table);
    std::size_t removed = 0;
    posix::ForEachName(directory.Get(), [&](const std::string& name) {
        if (!IsGuidName(name)) return;
        const std::optional<Upload> upload = round.Take(name, Pass::Remove);
        if (!upload) return;
        RunningMerge with = published;
        with.TakeUpload(upload->lines, upload->modified, name);
        if (with.Table() != table) return;  // came meanwhile, for the next round
        const auto reopened = [&] { return upload->leased && !posix::LeaseHeld(upload->file.Get()); };
        if (reopened()) return;  // a writer waits to write to it again: the next round takes it
        if (unlinkat(directory.Get(), name.c_str(), 0) != 0) {
            if (errno != ENOENT)
                round.Fail("cannot remove " + name + " (merged again next round): " + std::strerror(errno));
            return;
        }
        // A writer that found the name just before it went waits for the
        // lease on the removed file: what it writes is lost, so it is told.
        if (reopened()) round.Fail("a writer opened " + name + " as it was removed: what it writes there is lost");
        ++removed;
        observer.Merged(name, upload->sinceLastWrite);
    });
    if (removed > 0) posix::SyncDirectory(directory.Get());
    return !round.Failed();
}

RoundReport MergeRound(const fs::path& directory, const RoundSettings& settings) {
    RoundReport report;
    MergeRound(directory, settings, report);
    return report;
}

}  // namespace merge
