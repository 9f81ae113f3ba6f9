// What the web page and the JSON document show of each line of the table.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace merge {

struct TableRow {
    int rank;
    std::string_view line;
    // Both set only for an entry: a name, "=" and a score; never for a filler.
    std::optional<std::string_view> name;
    std::optional<int32_t> score;
};

std::vector<TableRow> RowsOf(const std::vector<std::string>& lines);

// The Unicode code point of the glyph the game draws for a byte.
char32_t GlyphOf(unsigned char byte);

// "2027-01-02T23:10:05Z", or with `readable` "2027-01-02 23:10:05 UTC".
std::string UtcTime(std::time_t time, bool readable);

}  // namespace merge
