#include "scores/table_union.h"

namespace Global {

void TableUnion::Take(const std::vector<std::string>& table) {
    std::map<std::string, std::size_t> seen;  // copies of each line in `table` so far
    for (const std::string& line : table) {
        if (++seen[line] <= held_[line]) continue;
        ++held_[line];
        entries_.push_back(line);
    }
}

}  // namespace Global
