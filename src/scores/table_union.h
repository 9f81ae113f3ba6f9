// The union of score tables that the server's merge and a game saving over a
// table that changed on disk both make: no entry is lost, none doubled.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace ScoreFile {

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

// The best `keep` entries of the same union, ranked: `rankOf` gives each
// line its rank (higher ranks above; worked out once per line held), and
// entries of equal rank stand in the order of their tables, then of their
// positions in them, as when TableUnion took the tables in that order and a
// stable sort ranked its entries. The tables may come in any order, each
// with its place in that order; only the entries that can still be among
// the best are held, so the memory does not grow with the number of tables.
class BestOfUnion {
public:
    using RankOf = std::function<std::int64_t(const std::string&)>;
    using TableOrder = std::pair<std::int64_t, std::string>;  // lower comes first

    BestOfUnion(std::size_t keep, RankOf rankOf) : keep_(keep), rankOf_(std::move(rankOf)) {}
    void Take(const std::vector<std::string>& table, const TableOrder& order);
    // The best entries, best first.
    std::vector<std::string> Entries() const;

private:
    // The `copy`-th copy of `line` (from 1) comes from the first table, in
    // table order, that holds the line `copy` times, at the position of its
    // `copy`-th one there.
    struct Entry {
        std::string line;
        std::size_t copy;
        std::int64_t rank;
        TableOrder order;
        std::size_t position;
    };
    static bool Above(const Entry& a, const Entry& b);

    std::size_t keep_;
    RankOf rankOf_;
    std::vector<Entry> best_;  // best first, at most keep_
};

}  // namespace ScoreFile
