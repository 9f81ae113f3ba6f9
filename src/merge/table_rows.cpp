/*
 * Turns table lines into the rows shared by the page and the JSON document, with their common
 * glyph lookup and time format. The rows hold views into the strings of `lines`, so they must not
 * outlive that vector or a change to it.
 */
#include "merge/table_rows.h"

#include "merge/score_check.h"
#include "scores/score_file.h"

namespace merge {

std::vector<TableRow> RowsOf(const std::vector<std::string>& lines) {
    std::vector<TableRow> rows;
    rows.reserve(lines.size());
    for (const std::string& line : lines) {
        TableRow row{static_cast<int>(rows.size()) + 1, line, {}, {}};
        const std::size_t equals = line.find('=');
        const std::optional<int32_t> score = ScoreOf(line);
        // An empty name ("=5") or a filler leaves the row with rank and line only.
        if (score && equals > 0 && line != ScoreFile::Filler) {
            row.name = std::string_view(line).substr(0, equals);
            row.score = score;
        }
        rows.push_back(row);
    }
    return rows;
}

char32_t GlyphOf(unsigned char byte) {
    static constexpr char16_t Glyphs[256] = {
#include "platform/cp437_table.inc"
    };
    return Glyphs[byte];
}

std::string UtcTime(std::time_t time, bool readable) {
    std::tm utc{};
    gmtime_r(&time, &utc);
    char text[32];
    std::strftime(text, sizeof text, readable ? "%Y-%m-%d %H:%M:%S UTC" : "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

}  // namespace merge
