// What the merge takes from a client: a score file of at most 100 lines of at
// most 100 bytes, each a name, "=" and an integer score, with no control
// bytes but the line breaks. Anything else is not merged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace merge {

inline constexpr std::size_t MaxLines = 100;
inline constexpr std::size_t MaxLineBytes = 100;
// No score file is longer: every line with its CR LF. A reader needs no
// more than one byte beyond it.
inline constexpr std::size_t MaxFileBytes = MaxLines * (MaxLineBytes + 2);

// The score of a table line: the text after its first "=" as a 32-bit
// decimal integer, with an optional sign, as the game ranks it; none when
// the line has no "=" or the text is no such integer.
std::optional<int32_t> ScoreOf(std::string_view line);

// The lines of a score file's bytes, or why the bytes are not one.
struct TableCheck {
    std::vector<std::string> lines;
    std::string problem;  // empty when the bytes are a score file
};
TableCheck CheckScoreFile(std::string_view bytes);

}  // namespace merge
