#include "merge/table_merge.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>

#include "merge/score_check.h"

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
    std::vector<std::string> entries;
    std::map<std::string, std::size_t> held;  // copies of each line in `entries`
    const auto take = [&](const std::vector<std::string>& table) {
        std::map<std::string, std::size_t> seen;  // copies of each line in `table` so far
        for (const std::string& line : table) {
            if (++seen[line] <= held[line]) continue;
            ++held[line];
            entries.push_back(line);
        }
    };
    take(shared);
    for (const auto& upload : uploads) take(upload);

    std::stable_sort(entries.begin(), entries.end(), RanksAbove);
    if (entries.size() > TableLines) entries.resize(TableLines);
    const auto belowZero =
        std::find_if(entries.begin(), entries.end(), [](const std::string& line) { return RankingScore(line) < 0; });
    entries.insert(belowZero, TableLines - entries.size(), std::string(Filler));
    return entries;
}

}  // namespace merge
