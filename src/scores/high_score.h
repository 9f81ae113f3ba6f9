// HighScore: the ranking of a new score in the table (the exchange with the
// shared table is in internet_scores.h).
#pragma once

#include <cstdint>

namespace HighScore {

// Insert the score where it beats a line, with the name the player gives;
// the last line drops out. Publishes the table while it is the shared one.
bool RecordHighScore(int kind, int32_t score);

}  // namespace HighScore
