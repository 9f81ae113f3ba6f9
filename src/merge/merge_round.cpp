#include "merge/merge_round.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "merge/directory_lock.h"
#include "merge/guid_name.h"
#include "merge/rejected_folder.h"
#include "merge/shared_table.h"
#include "merge/table_merge.h"
#include "merge/upload_intake.h"
#include "platform/posix/posix_files.h"
#include "scores/score_file.h"

namespace merge {
namespace fs = std::filesystem;
namespace {

// Uploads held open at once, each under its lease, between their read and
// their removal: "HS_NET" is written once for each batch.
constexpr std::size_t BatchSize = 256;

// Whether the round holds the directory's lock; tells why not.
bool Locked(const DirectoryLock& lock, const fs::path& path, const RoundSettings& settings, RoundObserver& observer) {
    if (lock.Held()) return true;
    if (errno == ECANCELED) return false;  // stopped while waiting: no failure to tell
    if (errno == EWOULDBLOCK) {
        char waited[32];
        std::snprintf(waited, sizeof waited, "%g", std::chrono::duration<double>(settings.lockWait).count());
        observer.Error("cannot lock " + path.string() + ": another merge still holds it after " + waited + " s");
    } else {
        observer.Error("cannot lock " + path.string() + ": " + std::strerror(errno));
    }
    return false;
}

// A round under the directory's lock: the merge pass reads the finished
// uploads, a batch at a time, into the running merge; each batch is
// published into "HS_NET" and then removed by the remove pass.
class Round {
public:
    Round(const fs::path& path, int directory, const RoundSettings& settings, RoundObserver& observer)
        : path_(path),
          directory_(directory),
          settings_(settings),
          observer_(observer),
          rejected_(path, directory, observer),
          intake_(path, directory, settings, observer, rejected_) {}

    RoundOutcome Run() {
        std::optional<SharedTable> shared = ReadSharedTable(path_, directory_, rejected_, observer_);
        if (!shared) return {false, false};
        shared_ = std::move(*shared);
        merge_.TakeShared(shared_.lines);
        if (!MergePass()) return {false, outcome_.tableChanged};
        outcome_.succeeded = !intake_.Failed();
        return outcome_;
    }

private:
    // Reads every finished upload into the merge; false when the round
    // stopped short.
    bool MergePass() {
        bool stopped = false;
        int temporaries = 0;
        const bool listed = posix::ForEachName(directory_, [&](const std::string& name) {
            if (stopped) return;
            if (!IsGuidName(name)) {
                // Only a killed round, which held the lock, leaves a temporary file of the table.
                if (posix::IsTemporaryOf(name, SharedTableName))
                    temporaries += unlinkat(directory_, name.c_str(), 0) == 0;
                return;
            }
            std::optional<Upload> upload = intake_.Take(name);
            if (!upload) return;
            merge_.TakeUpload(upload->lines, upload->modified, name);
            batch_.push_back(std::move(*upload));
            if (batch_.size() == BatchSize) stopped = !PublishAndRemove();
        });
        if (temporaries > 0) {
            posix::SyncDirectory(directory_);
            observer_.TemporariesRemoved(temporaries);
        }
        if (stopped) return false;
        if (!listed) {
            observer_.Error("cannot list " + path_.string() + ": " + std::strerror(errno));
            return false;
        }
        return PublishAndRemove();
    }

    bool PublishAndRemove() {
        if (!Publish()) return false;
        RemovePass();
        return true;
    }

    // Writes "HS_NET" with the merge so far, when it differs from what the
    // file holds or there is none.
    bool Publish() {
        if (shared_.exists && batch_.empty()) return true;
        const std::vector<std::string> table = merge_.Table();
        std::string bytes = ScoreFile::FormatScoreLines(table);
        if (shared_.exists && bytes == shared_.bytes) return true;
        if (!posix::ReplaceAt(directory_, SharedTableName, bytes)) {
            observer_.Error("cannot write " + (path_ / SharedTableName).string() + ": " + std::strerror(errno));
            return false;
        }
        if (!shared_.exists) observer_.TableMade();
        shared_.exists = true;
        shared_.bytes = std::move(bytes);
        outcome_.tableChanged = true;
        observer_.TableChanged(table);
        return true;
    }

    // Removes the batch's uploads, which the published table now holds
    // (each line of theirs is in it or ranks below all ten). Without leases
    // the events are brought up to date first.
    void RemovePass() {
        if (batch_.empty()) return;
        if (settings_.refreshWriteStates) settings_.refreshWriteStates();
        const bool leasesMayHaveBroken = posix::LeasesMayHaveBroken();
        bool removed = false;
        for (Upload& upload : batch_) removed = intake_.Remove(upload, leasesMayHaveBroken) || removed;
        batch_.clear();
        if (removed) posix::SyncDirectory(directory_);
    }

    const fs::path& path_;
    int directory_;
    const RoundSettings& settings_;
    RoundObserver& observer_;
    RejectedFolder rejected_;
    UploadIntake intake_;
    SharedTable shared_;
    RunningMerge merge_;
    std::vector<Upload> batch_;
    RoundOutcome outcome_;
};

}  // namespace

RoundOutcome MergeRound(const fs::path& path, const RoundSettings& settings, RoundObserver& observer) {
    const posix::Fd directory = posix::OpenDirectory(path.string());
    if (!directory.IsOpen()) {
        observer.Error("cannot open " + path.string() + ": " + std::strerror(errno));
        return {false, false};
    }
    const DirectoryLock lock(directory.Get(), settings.lockWait, settings.keepWaiting);
    if (!Locked(lock, path, settings, observer)) return {false, false};
    return Round(path, directory.Get(), settings, observer).Run();
}

RoundReport MergeRound(const fs::path& directory, const RoundSettings& settings) {
    RoundReport report;
    MergeRound(directory, settings, report);
    return report;
}

}  // namespace merge
