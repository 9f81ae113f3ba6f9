#include "scores/high_score.h"

#include "dialogs/name_prompt.h"  // the ranking asks for a name: scores and dialogs lean on each other
#include "scores/global.h"
#include "scores/internet_scores.h"
#include "scores/score_file.h"

namespace HighScore {

bool RecordHighScore(int kind, int32_t score) {
    auto& table = Global::ScoreTable;
    bool inserted = false;
    const std::size_t count = table.size();
    for (std::size_t index = 0; index < count; ++index) {
        // A line whose score is no number counts as 0, as an empty slot does.
        if (ScoreFile::LineScore(table[index]).value_or(0) >= score) continue;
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
