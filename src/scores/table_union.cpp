#include "scores/table_union.h"

#include <algorithm>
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

bool BestOfUnion::Above(const Entry& a, const Entry& b) const {
    if (ranksAbove_(a.line, b.line)) return true;
    if (ranksAbove_(b.line, a.line)) return false;
    return std::tie(a.order, a.position) < std::tie(b.order, b.position);
}

void BestOfUnion::Take(const std::vector<std::string>& table, const TableOrder& order) {
    // An entry dropped earlier ranked below the best `keep_` then; its true
    // place can only be earlier from a table taken later, and that table
    // brings it back with that place. So dropping it loses nothing.
    std::map<std::string, std::size_t> copies;
    for (std::size_t position = 0; position < table.size(); ++position) {
        const std::string& line = table[position];
        const std::size_t copy = ++copies[line];
        const auto held = std::find_if(best_.begin(), best_.end(),
                                       [&](const Entry& entry) { return entry.copy == copy && entry.line == line; });
        if (held == best_.end()) best_.push_back({line, copy, order, position});
        else if (std::tie(order, position) < std::tie(held->order, held->position))
            std::tie(held->order, held->position) = std::tie(order, position);
    }
    std::sort(best_.begin(), best_.end(), [this](const Entry& a, const Entry& b) { return Above(a, b); });
    if (best_.size() > keep_) best_.resize(keep_);
}

std::vector<std::string> BestOfUnion::Entries() const {
    std::vector<std::string> lines;
    for (const Entry& entry : best_) lines.push_back(entry.line);
    return lines;
}

}  // namespace ScoreFile
