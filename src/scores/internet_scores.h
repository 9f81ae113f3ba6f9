// HighScore, its part on the network: the exchange of the table with the
// shared one on the FTP server. Each operation has a bound on its whole time,
// whatever the server does; a quit request of the user while it waits goes
// through as platform::QuitRequest, leaving no temporary copy behind.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace HighScore {

// The largest shared table taken from the server; a bigger one is abandoned
// as it arrives.
inline constexpr std::size_t MaxSharedTableBytes = 64 * 1024;
// How long the fetch may take in all, and the publish with its polling and
// its fetch.
inline constexpr std::chrono::seconds FetchTimeLimit{6};
inline constexpr std::chrono::seconds PublishTimeLimit{12};

// Load the shared table "HS_NET" from the server into the score table, when
// the server has a non-empty one of at most MaxSharedTableBytes; a copy is
// kept in `directory` only while it is read. Sets InternetOnline to whether
// it was loaded; a table too large or empty is reported in Global::Problems.
// A table whose publish was never confirmed is then merged in.
void FetchInternetScores(const std::string& directory);
// The same at the start of a game, where that table is also published again
// over the same login when the shared table was loaded.
void FetchInternetScoresAndSendAgain(const std::string& directory);
// Upload the table for the server's merge, then fetch the merged one, over
// one login. A publish not confirmed (the upload refused or failed, not taken
// in while polling, or the merged table not fetched) keeps its table for the
// next start (UnconfirmedPublish), and the user is told so at exit.
void PublishInternetScores();
// A fresh GUID name, "{" 8-4-4-4-12 upper-case hex "}"; empty when none could be made.
std::string NewGuidName();

}  // namespace HighScore
