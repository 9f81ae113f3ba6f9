/*
 * Splits the bytes of a score table into lines, joins lines back into text, and reads and ranks
 * single lines. Parsing checks no line's form: a line without a readable number is kept, and
 * RanksAbove, which takes its numbers from LineScore, counts it as 0.
 */
#include "scores/score_file.h"

#include "platform/text.h"

namespace ScoreFile {

std::vector<std::string> ParseScoreLines(std::string_view bytes) {
    bytes = bytes.substr(0, bytes.find('\0'));
    std::vector<std::string> lines;
    while (!bytes.empty()) {
        std::size_t end = bytes.find_first_of("\r\n");
        lines.emplace_back(bytes.substr(0, end));
        if (end == std::string_view::npos) break;
        // CR LF goes as one break, while "\n\r" is two and leaves an empty line between.
        bytes.remove_prefix(end + (bytes.substr(end, 2) == "\r\n" ? 2 : 1));
    }
    return lines;
}

std::string FormatScoreLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

std::optional<int32_t> LineScore(std::string_view line) {
    const std::size_t separator = line.find('=');
    return platform::text::ParseInt32(separator == std::string_view::npos ? line : line.substr(separator + 1));
}

bool RanksAbove(std::string_view a, std::string_view b) {
    const int32_t scoreA = LineScore(a).value_or(0), scoreB = LineScore(b).value_or(0);
    if (scoreA != scoreB) return scoreA > scoreB;
    return a != Filler && b == Filler;
}

}  // namespace ScoreFile
