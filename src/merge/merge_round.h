// One round of the merge on the FTP login directory: the settled uploads
// with GUID names merged into "HS_NET" and removed, the bad ones moved
// aside into "rejected/", the ones still being written left for later.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace merge {

inline constexpr const char* SharedTableName = "HS_NET";
inline constexpr const char* RejectedFolderName = "rejected";

struct RoundReport {
    struct Merged {
        std::string name;
        std::chrono::duration<double> sinceLastWrite;  // until the table held it
    };
    struct Rejected {
        std::string name;
        std::string why;
        std::filesystem::path movedTo;
    };
    std::vector<Merged> merged;
    std::vector<Rejected> rejected;
    std::vector<std::string> left;  // still being written
    bool tableMade = false;         // "HS_NET" was missing
    std::vector<std::string> errors;  // what went wrong; a round with one may have stopped short
};

// One round on `directory`, under its lock. Uploads are looked at twice, with
// `betweenLooks` (a short pause) in between: one whose size or modification
// time changed is left for the next round. The settled ones are checked,
// oldest first (by modification time, then name); "HS_NET" is written with
// the merge of them all, or with ten filler lines when it is missing, and
// only then are the merged uploads removed: a crash in between merges them
// again next round, which the union rule makes harmless. An "HS_NET" that is
// not a score file stops the round with everything left as it is.
RoundReport MergeRound(const std::filesystem::path& directory, const std::function<void()>& betweenLooks);

}  // namespace merge
