// The tool's rounds as a program runs them: told on the standard output
// (what was merged) and the error output (what went wrong), once or as
// uploads come.
#pragma once

#include <filesystem>

namespace merge {

// One round; false when something went wrong.
bool RunRound(const std::filesystem::path& directory);

// Rounds until SIGTERM or SIGINT: one as soon as an upload's writer has
// closed it (the directory's events tell), and one every `seconds` besides.
// The signals are taken only between rounds, so a round always runs to its
// end, and while a round waits for another run's lock on the directory.
// Returns the exit status.
int Watch(const std::filesystem::path& directory, int seconds);

}  // namespace merge
