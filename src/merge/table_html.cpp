/*
 * Builds the page as one string: the fixed head up to the open table body, a table row for each
 * line, then the closing tags with the merge time. RowsOf decides whether a line is shown as name
 * and score or whole, and AppendEscaped takes the text that comes from the table. Ranks, scores
 * and times go in unescaped, since they are formatted from numbers and hold no markup characters.
 */
#include <cstdio>

#include "merge/table_rows.h"
#include "merge/table_views.h"

namespace merge {
namespace {

// The look of the game's high-score box: a double frame in light magenta on
// black, the title in yellow, text in the console's grey and white.
constexpr const char* Head = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta http-equiv="Content-Security-Policy" content="default-src 'none'; style-src 'unsafe-inline'; base-uri 'none'; form-action 'none'">
<meta name="viewport" content="width=device-width, initial-scale=1">
<meta name="referrer" content="no-referrer">
<title>Vardelune: High Score</title>
<style>
:root { color-scheme: dark; }
body { margin: 0; min-height: 100vh; display: flex; align-items: center; justify-content: center;
  background: #000; color: #aaa; font: 1rem/1.5 "DejaVu Sans Mono", Menlo, Consolas, "Courier New", monospace; }
main { box-sizing: border-box; width: min(62ch, calc(100% - 1rem)); margin: 1.5rem 0.5rem;
  padding: 0.5rem 1rem 1rem; border: 0.4rem double #f5f; }
h1 { width: max-content; max-width: 100%; margin: -1.45rem auto 0.75rem; padding: 0 1ch;
  background: #000; color: #ff5; font-size: 1rem; font-weight: normal; }
table { width: 100%; border-collapse: collapse; }
th { color: #5ff; font-weight: normal; text-align: left; border-bottom: 1px solid #a0a; }
td, th { padding: 0.1rem 0.5ch; }
.rank { width: 4ch; text-align: right; color: #5ff; }
.name { color: #fff; overflow-wrap: anywhere; }
.score { text-align: right; color: #5f5; }
tr.line .name { color: #aaa; }
p { margin: 1rem 0 0; text-align: center; font-size: 0.85rem; }
</style>
</head>
<body>
<main>
<h1>High Score</h1>
<table>
<thead><tr><th class="rank">#</th><th class="name">Name</th><th class="score">Score</th></tr></thead>
<tbody>
)";

// Works byte by byte, each byte being one character of the game, so a UTF-8 sequence in a name
// comes out as several glyphs.
void AppendEscaped(std::string& html, std::string_view text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '&': html += "&amp;"; break;
        case '<': html += "&lt;"; break;
        case '>': html += "&gt;"; break;
        case '"': html += "&quot;"; break;
        case '\'': html += "&#39;"; break;
        default:
            // The page is declared as UTF-8, where a lone byte from 0x80 up would be malformed.
            // Such bytes and the control bytes go out as numeric entities, which keeps the page in
            // ASCII.
            if (byte >= 0x20 && byte < 0x7F) {
                html += c;
            } else {
                // The glyph table holds 16-bit values, so the longest entity is like "&#xFFFF;": 8
                // characters and the terminator, within the 16.
                char entity[16];
                std::snprintf(entity, sizeof entity, "&#x%X;", static_cast<unsigned>(GlyphOf(byte)));
                html += entity;
            }
        }
    }
}

}  // namespace

std::string TableHtml(const std::vector<std::string>& lines, std::time_t mergedAt) {
    std::string html = Head;
    for (const TableRow& row : RowsOf(lines)) {
        const std::string rank = std::to_string(row.rank);
        // RowsOf sets `name` and `score` together, so this one test allows reading both.
        if (row.name) {
            html += "<tr><td class=\"rank\">" + rank + "</td><td class=\"name\">";
            AppendEscaped(html, *row.name);
            html += "</td><td class=\"score\">" + std::to_string(*row.score) + "</td></tr>\n";
        } else {
            // No score cell follows, so the line's cell spans the name and score columns.
            html += "<tr class=\"line\"><td class=\"rank\">" + rank + "</td><td class=\"name\" colspan=\"2\">";
            AppendEscaped(html, row.line);
            html += "</td></tr>\n";
        }
    }
    html += "</tbody>\n</table>\n<p>Last merge: <time datetime=\"" + UtcTime(mergedAt, false) + "\">" +
            UtcTime(mergedAt, true) + "</time></p>\n</main>\n</body>\n</html>\n";
    return html;
}

}  // namespace merge
