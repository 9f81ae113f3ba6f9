// The ranking of a new score and the name prompt it asks.
#include <gtest/gtest.h>

#include "dialogs/name_prompt.h"
#include "scores/high_score.h"
#include "scores/score_file.h"
#include "game/play_flow.h"
#include "support/game_fixture.h"

namespace {

using HighScore::RecordHighScore;

// A table line "P<score>=<score>".
std::string Line(int score) {
    return std::string("P").append(std::to_string(score)).append("=").append(std::to_string(score));
}

// The lines keep the order given and nothing is sorted, so callers list scores from high to low
// themselves.
std::vector<std::string> Table(std::initializer_list<int> scores) {
    std::vector<std::string> table;
    for (int s : scores) table.push_back(Line(s));
    return table;
}

// Holds what the latest name prompt showed. The three fields change only when a callback set up by
// AnswerWith runs, so they keep the previous prompt's values until then.
class RankingTest : public GameFixture {
protected:
    // Type a name at the prompt and remember the banner it showed.
    void AnswerWith(const std::string& name) {
        // This only schedules the answer, so it has to be called before the code that opens the
        // prompt, which then waits for the keys. The name is captured by value because the
        // callback runs after this method has returned.
        twins.clock.After(0.1, [this, name] {
            // The screen is read before any key is typed, since the Enter at the end of the name
            // finishes the prompt.
            banner = twins.console.Text(5, 24, 70);
            prompt = twins.console.Text(6, 26, 23);
            attribute = twins.console.Cell(6, 26).Attributes;
            twins.console.TypeText(name + "\r");
        });
    }
    std::string banner, prompt;
    uint16_t attribute = 0;
};

TEST_F(RankingTest, DefaultTableFirstRank) {
    AnswerWith("Ann");
    EXPECT_TRUE(RecordHighScore(1, 5));
    EXPECT_NE(banner.find("*** New High Score detected! PLAYER->1<- Rank:1 ***"), std::string::npos) << banner;
    EXPECT_EQ(prompt, "Please enter your name:");
    EXPECT_EQ(attribute, 9);
    // Putting a line on top and dropping the last of ten equal lines gives the same table as
    // overwriting the first, so the table still has ten lines.
    std::vector<std::string> expected(10, "Empty=0");
    expected[0] = "Ann=5";
    EXPECT_EQ(Global::ScoreTable, expected);
    EXPECT_EQ(ConsoleScreen::SavedScreens(), 0);
}

TEST_F(RankingTest, TiesGoBelowAndLastLineDrops) {
    // The 30 ties with the third line and goes in beneath it, at rank 4. The last of the five zero
    // lines drops out, which leaves four.
    Global::ScoreTable = Table({50, 40, 30, 20, 10, 0, 0, 0, 0, 0});
    AnswerWith("Bo");
    EXPECT_TRUE(RecordHighScore(2, 30));
    EXPECT_NE(banner.find("PLAYER->2<- Rank:4 ***"), std::string::npos);
    EXPECT_EQ(attribute, 12);
    std::vector<std::string> expected = Table({50, 40, 30});
    expected.push_back("Bo=30");
    for (int s : {20, 10, 0, 0, 0, 0}) expected.push_back(Line(s));
    EXPECT_EQ(Global::ScoreTable, expected);
}

TEST_F(RankingTest, NoRankLeavesTableAndAsksNothing) {
    // In turn: a tie with the last line, a score below it, an empty table, and a 0 against lines
    // of 0.
    for (auto [table, score] : {std::pair{Table({5, 4, 3}), 3},
                                {Table({5, 4, 3}), -1},
                                {std::vector<std::string>{}, 99},
                                {std::vector<std::string>(10, "Empty=0"), 0}}) {
        Global::ScoreTable = table;
        EXPECT_FALSE(RecordHighScore(1, score));
        EXPECT_EQ(Global::ScoreTable, table);
    }
    EXPECT_EQ(twins.console.Peeks(), 0) << "no prompt read any key";
}

TEST_F(RankingTest, LineScoresAndOddLines) {
    struct Case {
        const char* line;
        std::optional<int32_t> score;
    };
    // A line with no "=" is read whole as a number. "a=b=7" gives none, so the text after the
    // first "=" has to be the number. One sign is accepted, but trailing blanks, exponents and
    // values beyond 32 bits are not.
    for (Case c : {Case{"Ann=12", 12},
                   {"42", 42},
                   {"a=b=7", std::nullopt},
                   {"x=", std::nullopt},
                   {"", std::nullopt},
                   {"x=7 ", std::nullopt},
                   {"x=-3", -3},
                   {"x=+4", 4},
                   {"x=+-4", std::nullopt},
                   {"x=99999999999", std::nullopt},
                   {"x=1e3", std::nullopt}})
        EXPECT_EQ(ScoreFile::LineScore(c.line), c.score) << c.line;

    // A line without a number counts as 0 and is otherwise left as it stands.
    Global::ScoreTable = {"Top=9", "garbage line", "Low=1"};
    AnswerWith("Cy");
    EXPECT_TRUE(RecordHighScore(1, 2));
    // The 2 loses to 9 but beats the garbage line's 0, so it goes in between them and "Low=1"
    // drops off the end.
    EXPECT_EQ(Global::ScoreTable, (std::vector<std::string>{"Top=9", "Cy=2", "garbage line"}));
    Global::ScoreTable = {"Top=90", "42", "Low=1"};
    AnswerWith("Di");
    EXPECT_TRUE(RecordHighScore(1, 43));
    EXPECT_EQ(Global::ScoreTable, (std::vector<std::string>{"Top=90", "Di=43", "42"}));
}

TEST_F(RankingTest, NamePromptKindsAndBlankNames) {
    struct Case {
        int kind;
        std::string typed;
        std::string name;
        const char* banner;
        const char* prompt;
        uint16_t attribute;
    };
    // The rank passed in counts from 0, so 9 shows as Rank:10. A blank name becomes "Vide", while
    // blanks around a real name stay. The "=" is removed, as it parts name from score in a table
    // line, and the rest is cut to 30 characters: "ab" and 28 of the 40 x's. Kind 7 leaves the
    // place between the arrows empty.
    for (const Case& c : {Case{3, "  ", "Vide", "PLAYER->TEAM<- Rank:10 ***", "Please enter TEAM name:", 10},
                          Case{1, " A b ", " A b ", "PLAYER->1<- Rank:10 ***", "Please enter your name:", 9},
                          Case{7, "", "Vide", "PLAYER-><- Rank:10 ***", "Please enter your name:", 8},
                          Case{2, "a=b" + std::string(40, 'x'), "ab" + std::string(28, 'x'), "PLAYER->2<- Rank:10 ***",
                               "Please enter your name:", 12}}) {
        AnswerWith(c.typed);
        EXPECT_EQ(Menu::AskHighScoreName(9, c.kind), c.name);
        EXPECT_NE(banner.find(c.banner), std::string::npos) << banner;
        EXPECT_EQ(prompt, c.prompt);
        EXPECT_EQ(attribute, c.attribute);
    }
    // Escape gives the same name as a blank entry.
    twins.clock.After(0.1, [this] { twins.console.TypeKey(platform::vk::Escape, 27); });
    EXPECT_EQ(Menu::AskHighScoreName(0, 1), "Vide");
}

TEST_F(RankingTest, ThreeLineTableStaysThreeLines) {
    Global::ScoreTable = Table({3, 2, 1});
    AnswerWith("Ed");
    EXPECT_TRUE(RecordHighScore(1, 10));
    // The table keeps the length it had and is not filled up to ten lines.
    EXPECT_EQ(Global::ScoreTable, (std::vector<std::string>{"Ed=10", "P3=3", "P2=2"}));
}

// Lines whose score is no integer rank as a score of 0, as an empty slot:
// a score of 0 never goes in above them, anything higher does.
TEST_F(RankingTest, LinesWithoutAScoreRankAsZero) {
    struct Case {
        std::vector<std::string> table;
        int32_t score;
        std::vector<std::string> after;  // empty: not ranked
    };
    // With a score of 1, Ann goes above the empty line, which stays while "Empty=0" drops. With -1
    // she goes below the empty line, which counts as 0, and pushes out "Low=-2".
    const std::vector<Case> cases = {
        {{"Top=9", "", "Empty=0"}, 0, {}},     {{"Top=9", "x=", "y=abc"}, 0, {}},
        {{"Top=9", "x=7 ", "Empty=0"}, 0, {}}, {{"Top=9", "", "Empty=0"}, 1, {"Top=9", "Ann=1", ""}},
        {{"", "Low=-2"}, -1, {"", "Ann=-1"}},  {{"x=1e3", "Low=-5"}, -3, {"x=1e3", "Ann=-3"}},
    };
    for (const Case& c : cases) {
        Global::ScoreTable = c.table;
        // An answer is scheduled only where a prompt is due; one left pending could type into a
        // later case's prompt.
        if (!c.after.empty()) AnswerWith("Ann");
        EXPECT_EQ(RecordHighScore(1, c.score), !c.after.empty()) << c.table[0] << " " << c.score;
        EXPECT_EQ(Global::ScoreTable, c.after.empty() ? c.table : c.after);
    }
}

// The end of a game of one player offers player 1's score alone, even where
// player 2's 0 would beat a line; two rivals both get their turn.
TEST_F(RankingTest, OnePlayerIsNeverAskedForPlayerTwosName) {
    struct Case {
        int players;
        std::vector<std::string> table;
        int prompts;
    };
    // In the last case player 1's 0 goes in above "B=-1". Player 2's 0 then ties with that new
    // line and goes below it, still above "B=-1", so both are asked.
    for (const Case& c : {Case{1, {"A=5", "B=-1", "C=-2"}, 1}, Case{1, {"Empty=0", "Empty=0", ""}, 0},
                          Case{2, {"Empty=0", "Empty=0", ""}, 0}, Case{2, {"A=5", "B=-1", "C=-2"}, 2}}) {
        Global::ScoreTable = c.table;
        Vardelune::State.PlayerCount = c.players;
        // The mode is the same in every case, so only the player count and the table can change
        // the number of prompts.
        Vardelune::State.GameMode = Vardelune::ModeRivals;
        Vardelune::State.Score[1] = 0;
        Vardelune::State.Score[2] = 0;
        std::vector<std::string> banners;
        // Every tenth of a second: note a name prompt and answer it, close a
        // table, or answer N at the play-again question.
        std::function<void()> answer = [&] {
            const std::string screen = twins.console.Text(5, 24, 70);
            if (twins.console.Text(6, 26, 23) == "Please enter your name:") {
                banners.push_back(screen);
                twins.console.TypeText("Ann\r");
            } else if (twins.console.Text(34, 24, 10) == "Game Over!") {
                twins.console.TypeText("n");
                // Returning without a new callback ends the chain, so none is left holding
                // references to this pass's locals.
                return;
            } else {
                // This has to come last: Escape at a name prompt would close it without its banner
                // being noted.
                twins.console.TypeKey(platform::vk::Escape, 27);
            }
            twins.clock.After(0.1, answer);
        };
        twins.clock.After(0.1, answer);
        Vardelune::FinishGame();
        EXPECT_EQ(static_cast<int>(banners.size()), c.prompts) << c.players << " players";
        // Player 1 is asked first, so only the second banner may name player 2.
        for (std::size_t i = 0; i < banners.size(); ++i)
            EXPECT_EQ(banners[i].find("PLAYER->2") != std::string::npos, i == 1) << banners[i];
    }
}

}  // namespace
