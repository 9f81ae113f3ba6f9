// The name prompt of a new high score.
#pragma once

#include <string>

namespace Menu {

// Ask the name for the entry at `rankIndex`; `kind` 1 or 2 is a player, 3 the
// two friends together. Never empty: a blank entry gives "Vide".
std::string AskHighScoreName(int rankIndex, int kind);

}  // namespace Menu
