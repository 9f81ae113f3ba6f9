/*
 * Checks the size first, then scans for control bytes, then splits the bytes into lines and looks
 * at each. The first problem found ends the check, and lines come back only when there is none.
 */
#include "merge/score_check.h"

#include "scores/score_file.h"

namespace merge {

std::optional<int32_t> ScoreOf(std::string_view line) {
    if (line.find('=') == std::string_view::npos) return std::nullopt;
    return ScoreFile::LineScore(line);
}

TableCheck CheckScoreFile(std::string_view bytes) {
    TableCheck check;
    if (bytes.size() > MaxFileBytes) {
        check.problem = "larger than " + std::to_string(MaxFileBytes) + " bytes";
        return check;
    }
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        const auto byte = static_cast<unsigned char>(bytes[at]);
        // Bytes from 0x80 up pass; a tab (9) does not.
        if ((byte < 0x20 && byte != '\r' && byte != '\n') || byte == 0x7f) {
            check.problem = "binary data (byte " + std::to_string(byte) + " at offset " + std::to_string(at) + ")";
            return check;
        }
    }
    check.lines = ScoreFile::ParseScoreLines(bytes);
    if (check.lines.size() > MaxLines) check.problem = "more than " + std::to_string(MaxLines) + " lines";
    for (std::size_t index = 0; index < check.lines.size() && check.problem.empty(); ++index) {
        const std::string& line = check.lines[index];
        if (line.size() > MaxLineBytes) check.problem = " is longer than " + std::to_string(MaxLineBytes) + " bytes";
        else if (line.find('=') == std::string::npos) check.problem = " has no \"=\"";
        else if (!ScoreOf(line)) check.problem = " has no integer score";
        if (!check.problem.empty()) check.problem.insert(0, "line " + std::to_string(index + 1));
    }
    if (!check.problem.empty()) check.lines.clear();
    return check;
}

}  // namespace merge
