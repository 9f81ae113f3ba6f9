#include "merge/table_merge.h"

#include <algorithm>
#include <limits>

#include "merge/score_check.h"

namespace merge {
namespace {

int32_t RankingScore(const std::string& line) { return ScoreOf(line).value_or(std::numeric_limits<int32_t>::min()); }

// The game's order (ScoreFile::RanksAbove) as one number: the score, and
// at equal scores a real entry above a filler. Every line has a score here
// (CheckScoreFile).
std::int64_t RankOf(const std::string& line) { return std::int64_t{RankingScore(line)} * 2 + (line == Filler ? 0 : 1); }

}  // namespace

RunningMerge::RunningMerge() : best_(TableLines, RankOf) {}

void RunningMerge::TakeShared(const std::vector<std::string>& table) {
    // The lowest possible time and an empty name put the shared table before the uploads.
    best_.Take(table, {std::numeric_limits<std::int64_t>::min(), ""});
}

void RunningMerge::TakeUpload(const std::vector<std::string>& table, std::int64_t modified, const std::string& name) {
    best_.Take(table, {modified, name});
}

std::vector<std::string> RunningMerge::Table() const {
    std::vector<std::string> entries = best_.Entries();
    // Entries come best first, so fillers go in at the first negative score: with 7 entries, 2 of
    // them negative, 3 fillers land at index 5.
    const auto belowZero =
        std::find_if(entries.begin(), entries.end(), [](const std::string& line) { return RankingScore(line) < 0; });
    entries.insert(belowZero, TableLines - entries.size(), std::string(Filler));
    return entries;
}

}  // namespace merge
