#include <cstdio>

#include "merge/table_rows.h"
#include "merge/table_views.h"

namespace merge {
namespace {

// A JSON string in ASCII: the bytes of a line as the glyphs the game draws,
// and "<", ">" and "&" escaped too, so that the text is safe inside a page.
void AppendString(std::string& json, std::string_view text) {
    json += '"';
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            json += '\\';
            json += c;
        } else if (byte >= 0x20 && byte < 0x7F && c != '<' && c != '>' && c != '&') {
            json += c;
        } else {
            const char32_t glyph = byte >= 0x20 && byte < 0x7F ? byte : GlyphOf(byte);
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(glyph));
            json += escape;
        }
    }
    json += '"';
}

}  // namespace

std::string TableJson(const std::vector<std::string>& lines, std::time_t mergedAt) {
    std::string json = "{\"updated\": \"" + UtcTime(mergedAt, false) + "\", \"entries\": [";
    const char* separator = "\n";
    for (const TableRow& row : RowsOf(lines)) {
        json += separator;
        json += "  {\"rank\": " + std::to_string(row.rank) + ", \"line\": ";
        AppendString(json, row.line);
        if (row.name) {
            json += ", \"name\": ";
            AppendString(json, *row.name);
            json += ", \"score\": " + std::to_string(*row.score);
        }
        json += '}';
        separator = ",\n";
    }
    json += "\n]}\n";
    return json;
}

}  // namespace merge
