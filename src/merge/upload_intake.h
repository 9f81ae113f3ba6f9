// How a round takes an upload in: only once its writer is done with it, as
// a table, or else leaves it for a later round or rejects it; and how it
// removes one once merged.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "merge/merge_round.h"
#include "merge/rejected_folder.h"
#include "platform/posix/posix_files.h"

namespace merge {

struct Upload {
    std::string name;
    std::vector<std::string> lines;
    std::int64_t modified;                      // last write, in nanoseconds since the epoch: the order of ties
    std::chrono::duration<double> sinceChange;  // since its change time, when it was taken
    // Open until removed, under its read lease where one was granted: a
    // writer that opens it meanwhile breaks the lease and waits.
    posix::Fd file;
    bool leased = false;
    struct stat taken {};  // as it was when read, to see a change where no lease tells
};

class UploadIntake {
public:
    UploadIntake(const std::filesystem::path& path, int directory, const RoundSettings& settings,
                 RoundObserver& observer, RejectedFolder& rejected)
        : path_(path), directory_(directory), settings_(settings), observer_(observer), rejected_(rejected) {}

    // The upload `name` as a table when its writer is done and it is one;
    // otherwise it is left or rejected, and the observer told.
    std::optional<Upload> Take(const std::string& name);

    // Removes an upload merged into the published table, unless a writer
    // came back to it since it was read: then it waits for the next round.
    // `leasesMayHaveBroken` (posix::LeasesMayHaveBroken, asked once for a
    // batch) false spares asking each lease. Where no lease is held, the
    // write states must be brought up to date first. True when it went.
    bool Remove(Upload& upload, bool leasesMayHaveBroken);

    void Fail(const std::string& what);
    bool Failed() const { return failed_; }

private:
    std::nullopt_t Leave(const std::string& name, const std::string& why);
    std::nullopt_t Reject(const std::string& name, const std::string& why);
    // Without a lease: why the upload may still be written to; empty when
    // its writer is done.
    std::string StillWritten(const std::string& name, std::chrono::duration<double> sinceChange) const;

    const std::filesystem::path& path_;
    int directory_;
    const RoundSettings& settings_;
    RoundObserver& observer_;
    RejectedFolder& rejected_;
    bool failed_ = false;
};

}  // namespace merge
