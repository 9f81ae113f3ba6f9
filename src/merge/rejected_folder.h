// The folder "rejected/" beside the uploads, where what the merge does not
// take is moved, as it was, to be looked at by hand.
#pragma once

#include <filesystem>
#include <string>

#include "merge/merge_round.h"
#include "platform/posix/posix_files.h"

namespace merge {

class RejectedFolder {
public:
    RejectedFolder(const std::filesystem::path& path, int directory, RoundObserver& observer)
        : path_(path), directory_(directory), observer_(observer) {}

    // Moves `name` into the folder (never replacing anything there) and
    // returns where it went; an empty path when it could not, with the
    // observer told why. The folder is made when missing, and anything else
    // at its name (a link, a file) is first moved aside beside it.
    std::filesystem::path Move(const std::string& name);

private:
    bool Open();

    const std::filesystem::path& path_;
    int directory_;
    RoundObserver& observer_;
    posix::Fd folder_;
};

}  // namespace merge
