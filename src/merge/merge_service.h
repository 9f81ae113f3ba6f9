// The tool's rounds as a program runs them: told on the standard output
// (what was merged) and the error output (what went wrong), once or as
// uploads come.
#pragma once

#include <filesystem>

#include "merge/table_views_writer.h"

namespace merge {

// One round, then the table's views brought up to date; false when
// something went wrong.
bool RunRound(const std::filesystem::path& directory, TableViewsWriter& views);

// Rounds until SIGTERM or SIGINT: one as soon as an upload's writer has
// closed it (the directory's events tell), and one every `seconds` besides.
// The signals are taken only between rounds, so a round always runs to its
// end, and while a round waits for another run's lock on the directory. The
// views are written after the first round and after each that changed the
// table. Returns the exit status.
int Watch(const std::filesystem::path& directory, int seconds, TableViewsWriter& views);

}  // namespace merge
