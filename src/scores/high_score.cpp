#include "scores/high_score.h"

#include <charconv>

#include "dialogs/name_prompt.h"
#include "scores/global.h"

namespace HighScore {

std::optional<int32_t> LineScore(const std::string& line) {
    const std::size_t separator = line.find('=');
    const std::string_view text =
        separator == std::string::npos ? std::string_view(line) : std::string_view(line).substr(separator + 1);
    const char* first = text.data();
    const char* last = first + text.size();
    if (first != last && *first == '+') ++first;
    int32_t value = 0;
    auto [end, error] = std::from_chars(first, last, value);
    if (error != std::errc() || end != last || first == last) return std::nullopt;
    return value;
}

bool RecordHighScore(int kind, int32_t score) {
    auto& table = Global::ScoreTable;
    bool inserted = false;
    const std::size_t count = table.size();
    for (std::size_t index = 0; index < count; ++index) {
        // A line whose score is no number ranks below every real score.
        std::optional<int32_t> lineScore = LineScore(table[index]);
        if (lineScore && *lineScore >= score) continue;
        inserted = true;
        std::string name = Menu::AskHighScoreName(static_cast<int>(index), kind);
        table.insert(table.begin() + static_cast<std::ptrdiff_t>(index), name + "=" + std::to_string(score));
        table.pop_back();
        break;
    }
    if (inserted && Global::InternetOnline) PublishInternetScores();
    return inserted;
}

}  // namespace HighScore
