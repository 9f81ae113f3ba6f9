// The tool's rounds as a program runs them: told on the standard output
// (what was merged) and the error output (what went wrong), once or every
// few seconds.
#pragma once

#include <filesystem>

namespace merge {

// One round; false when something went wrong.
bool RunRound(const std::filesystem::path& directory);

// Rounds every `seconds` until SIGTERM or SIGINT, with the directory's
// events telling which uploads are still being written. The signals are
// taken only between rounds, so a round always runs to its end, and while a
// round waits for another run's lock on the directory. Returns the exit
// status.
int Watch(const std::filesystem::path& directory, int seconds);

}  // namespace merge
