// Tables that a save could not put into "HS.txt" while another game held its
// lock: each kept in a file of its own beside it ("HS.txt.unsaved-1", ...),
// which every later start shows and the next save merges in and removes.
#pragma once

#include <string>
#include <vector>

namespace UnsavedTables {

struct Kept {
    std::string path;
    std::vector<std::string> lines;
};

// Writes the table to a new file beside `scorePath`, under the first free
// number, created exclusively, so that games waiting side by side never
// write over each other's. Its path, or empty when it could not be written.
std::string Keep(const std::string& scorePath, const std::vector<std::string>& table);

// Every kept table beside `scorePath` that could be read.
std::vector<Kept> Find(const std::string& scorePath);

}  // namespace UnsavedTables
