// The merge rules: the shared table and the uploaded tables made into one
// table of ten lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "scores/score_file.h"
#include "scores/table_union.h"

namespace merge {

inline constexpr std::size_t TableLines = 10;
using ScoreFile::Filler;

// The union of the tables: a line stands as many times as in the table that
// holds it most often, so an upload of the table a client fetched adds only
// its new entries. Best score first; equal scores in the order of the tables
// (the shared table first, then the uploads oldest first, by name at the
// same time), each in its own order, except that filler lines go below the
// real entries of score 0: a filler never pushes a real entry of score 0 or
// more out. The best ten lines are kept; fewer are filled up with fillers,
// above the lines of negative scores. Every line must have a score
// (CheckScoreFile). The tables may be taken in any order, and only what can
// still reach the ten is held.
class RunningMerge {
public:
    RunningMerge();
    void TakeShared(const std::vector<std::string>& table);
    // `modified`: the upload's last write, in nanoseconds of any one clock.
    void TakeUpload(const std::vector<std::string>& table, std::int64_t modified, const std::string& name);
    std::vector<std::string> Table() const;

private:
    ScoreFile::BestOfUnion best_;
};

}  // namespace merge
