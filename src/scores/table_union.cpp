#include "scores/table_union.h"

#include <algorithm>
#include <optional>
#include <tuple>

namespace ScoreFile {

void TableUnion::Take(const std::vector<std::string>& table) {
    std::map<std::string, std::size_t> seen;  // copies of each line in `table` so far
    for (const std::string& line : table) {
        if (++seen[line] <= held_[line]) continue;
        ++held_[line];
        entries_.push_back(line);
    }
}

bool BestOfUnion::Above(const Entry& a, const Entry& b) {
    if (a.rank != b.rank) return a.rank > b.rank;
    return std::tie(a.order, a.position) < std::tie(b.order, b.position);
}

void BestOfUnion::Take(const std::vector<std::string>& table, const TableOrder& order) {
    // An entry dropped earlier ranked below the best `keep_` then; its true
    // place can only be earlier from a table taken later, and that table
    // brings it back with that place. So dropping it loses nothing, and
    // neither does passing over a new one that ranks below the last held.
    const std::size_t held = best_.size();
    bool moved = false;  // a held entry took an earlier place
    const std::optional<Entry> last = held >= keep_ && keep_ > 0 ? std::optional(best_[held - 1]) : std::nullopt;
    for (std::size_t position = 0; position < table.size(); ++position) {
        const std::string& line = table[position];
        const std::size_t copy = 1 + std::count(table.begin(), table.begin() + position, line);
        const auto same = std::find_if(best_.begin(), best_.begin() + held,
                                       [&](const Entry& entry) { return entry.copy == copy && entry.line == line; });
        if (same != best_.begin() + held) {
            if (std::tie(order, position) < std::tie(same->order, same->position)) {
                std::tie(same->order, same->position) = std::tie(order, position);
                moved = true;
            }
            continue;
        }
        Entry entry{line, copy, rankOf_(line), order, position};
        if (!last || Above(entry, *last)) best_.push_back(std::move(entry));
    }
    if (best_.size() == held && !moved) return;  // nothing new among the best
    std::sort(best_.begin(), best_.end(), Above);
    if (best_.size() > keep_) best_.resize(keep_);
}

std::vector<std::string> BestOfUnion::Entries() const {
    std::vector<std::string> lines;
    for (const Entry& entry : best_) lines.push_back(entry.line);
    return lines;
}

}  // namespace ScoreFile
