// The shared table as others read it outside the game: a static web page and
// a JSON document, made from the lines of "HS_NET" as they stand.
#pragma once

#include <ctime>
#include <string>
#include <vector>

namespace merge {

// The page: rank, name and score of each line in the order of the table,
// and the time of the last merge. A line that is not a name and a score (a
// filler "Empty=0" included) is shown whole, as the game shows it. Every
// byte of a line is escaped: printable ASCII as itself or an entity, the
// others as the code page 437 glyph the game draws. No script, and a
// Content-Security-Policy that forbids any.
std::string TableHtml(const std::vector<std::string>& lines, std::time_t mergedAt);

// The same as JSON, in ASCII: {"updated": "...Z", "entries": [{"rank": 1,
// "line": "Ann=12", "name": "Ann", "score": 12}, {"rank": 2, "line":
// "Empty=0"}, ...]}; "name" and "score" only where the line has both.
std::string TableJson(const std::vector<std::string>& lines, std::time_t mergedAt);

}  // namespace merge
