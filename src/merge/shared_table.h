// The shared table "HS_NET" as a round finds it, healed when a player broke
// it: anything there that is not a score file of its own is set aside.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "merge/merge_round.h"
#include "merge/rejected_folder.h"

namespace merge {

struct SharedTable {
    bool exists = false;  // false: missing, or set aside, and to be made anew
    std::string bytes;
    std::vector<std::string> lines;
};

// "HS_NET" in `directory` (the open handle of `path`). One that is a link,
// a pipe, a folder, a file with more than one link, one this account may
// not read, or no score file, is moved into rejected/ as it is, without
// being read or followed, and the round goes on without it. None only when
// it can neither be read nor set aside (the observer was told why).
std::optional<SharedTable> ReadSharedTable(const std::filesystem::path& path, int directory, RejectedFolder& rejected,
                                           RoundObserver& observer);

}  // namespace merge
