// HighScore: the ranking of a new score in the table, and the exchange of
// the table with the shared one on the server.
#pragma once

#include <cstdint>
#include <string>

namespace HighScore {

// Insert the score where it beats a line, with the name the player gives;
// the last line drops out. Publishes the table while it is the shared one.
bool RecordHighScore(int kind, int32_t score);

// Load the shared table from the server into the score table, when it has one.
void FetchInternetScores(const std::string& directory);
// Upload the table for the server's merge, then fetch the merged one.
void PublishInternetScores();
// A fresh GUID name, "{" 8-4-4-4-12 upper-case hex "}"; empty when none could be made.
std::string NewGuidName();

}  // namespace HighScore
