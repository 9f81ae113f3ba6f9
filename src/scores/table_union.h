// The union of score tables that the server's merge and a game saving over a
// table that changed on disk both make: no entry is lost, none doubled.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace Global {

// A line stands as many times as in the table that holds it most often, so
// a table that was copied from another adds only its new entries. Entries
// keep the order in which the tables were taken, each table in its own order.
class TableUnion {
public:
    void Take(const std::vector<std::string>& table);
    const std::vector<std::string>& Entries() const { return entries_; }

private:
    std::vector<std::string> entries_;
    std::map<std::string, std::size_t> held_;  // copies of each line in entries_
};

}  // namespace Global
