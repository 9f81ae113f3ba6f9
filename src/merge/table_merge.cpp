#include "merge/table_merge.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "merge/score_check.h"
#include "scores/table_union.h"

namespace merge {
namespace {

int32_t RankingScore(const std::string& line) {
    return ScoreOf(line).value_or(std::numeric_limits<int32_t>::min());
}

// Higher scores first; at the same score, real entries before fillers.
bool RanksAbove(const std::string& a, const std::string& b) {
    const int32_t scoreA = RankingScore(a), scoreB = RankingScore(b);
    if (scoreA != scoreB) return scoreA > scoreB;
    return a != Filler && b == Filler;
}

}  // namespace

std::vector<std::string> MergeTables(const std::vector<std::string>& shared,
                                     const std::vector<std::vector<std::string>>& uploads) {
    Global::TableUnion all;
    all.Take(shared);
    for (const auto& upload : uploads) all.Take(upload);
    std::vector<std::string> entries = all.Entries();

    std::stable_sort(entries.begin(), entries.end(), RanksAbove);
    if (entries.size() > TableLines) entries.resize(TableLines);
    const auto belowZero =
        std::find_if(entries.begin(), entries.end(), [](const std::string& line) { return RankingScore(line) < 0; });
    entries.insert(belowZero, TableLines - entries.size(), std::string(Filler));
    return entries;
}

}  // namespace merge
