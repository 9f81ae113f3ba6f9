// The text of a score file ("HS.txt", and the tables exchanged with the
// server): one table line per text line, each ending in CR LF, bytes as held.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ScoreFile {

// A table of ten lines takes a few hundred bytes: a file larger than this is
// no table the program wrote, and is neither read, nor copied, nor written over.
inline constexpr std::size_t MaxFileBytes = 1024 * 1024;

// The lines of a score file's text: split at CR LF, lone CR and lone LF; a
// last line without a break still counts, a break at the very end adds no
// empty line, a byte 0 ends the text. Lines are taken as they stand.
std::vector<std::string> ParseScoreLines(std::string_view bytes);

// The text of a score file: every line followed by CR LF.
std::string FormatScoreLines(const std::vector<std::string>& lines);

// The score of a table line: the text after its first "=" (the whole line
// without one) as a 32-bit decimal integer; none when it is not one.
std::optional<int32_t> LineScore(std::string_view line);

// What fills a table that has fewer entries.
inline constexpr std::string_view Filler = "Empty=0";

// The order of a table: the higher score first, a line without a score
// counting as 0, as an empty slot does; at the same score a real entry before
// a filler, so that a filler never pushes a real entry out.
bool RanksAbove(std::string_view a, std::string_view b);

}  // namespace ScoreFile
