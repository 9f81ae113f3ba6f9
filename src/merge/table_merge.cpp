/*
 * Feeds tables into one running union and pads its result to ten lines. Each table is taken with a
 * time and a name, which settle the order of equal scores; Table works on a copy, so more tables
 * may follow it.
 */
#include "merge/table_merge.h"

#include <algorithm>
#include <limits>

#include "merge/score_check.h"

namespace merge {
namespace {

int32_t RankingScore(const std::string& line) { return ScoreOf(line).value_or(std::numeric_limits<int32_t>::min()); }

}  // namespace

// Every line has a score here (CheckScoreFile), so the table's own order holds.
RunningMerge::RunningMerge()
    : best_(TableLines, [](const std::string& a, const std::string& b) { return ScoreFile::RanksAbove(a, b); }) {}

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
