// Whole-program runs on the in-memory twins, driven by scripted input: the
// start-up questions, games to new high scores, the dialogs from play.
#include <gtest/gtest.h>

#include "console/console_screen.h"
#include "game/game_state.h"
#include "game/main_loop.h"
#include "game/program.h"
#include "platform/memory/twins.h"
#include "scores/global.h"

using namespace Vardelune;
namespace vk = platform::vk;

namespace {

// Plays whole programs from a script laid out in advance. Every key press, look and state change
// is booked on the fake clock before RunProgram, which returns when the script ends the game with
// Esc or a no. Looks store screen text in `seen`, and the tests compare it afterwards, in order. A
// script therefore has to finish with a key that ends the program.
class PlayFlowTest : public ::testing::Test {
protected:
    // At `seconds`, look at the program, then type.
    void At(double seconds, std::function<void()> look, std::string typed = {}) {
        // The look runs before the typing, so it sees the screen as it was before these keys could
        // change it.
        twins.clock.At(seconds, [this, look = std::move(look), typed] {
            if (look) look();
            twins.console.TypeText(typed);
        });
    }
    // Puts a key event into the console's input, which is what dialogs and commands read. Movement
    // goes through the separate key state that MovementAt sets.
    void KeyAt(double seconds, uint16_t key, uint8_t character = 0) {
        twins.clock.At(seconds, [this, key, character] { twins.console.TypeKey(key, character); });
    }
    void MovementAt(double seconds, int key) {
        twins.clock.At(seconds, [this, key] { twins.keys.Press(key); });
        twins.clock.At(seconds + 0.03, [this, key] { twins.keys.Release(key); });
    }
    std::string Text(int x, int y, int n) const { return twins.console.Text(x, y, n); }
    // The answers to the start-up questions and the Esc that closes the first table.
    void AnswerStartUp(const std::string& answers) {
        // Typed before the program runs, so the answers wait in the input buffer. A bare Enter at
        // the first question means one player; after "2", a second answer picks rivals (1) or
        // friends (2).
        twins.console.TypeText(answers);
        twins.console.TypeKey(vk::Escape, 27);
    }

    platform::memory::Twins twins;
    std::vector<std::string> seen;  // what the screen showed at each look, in order
};

TEST_F(PlayFlowTest, OnePlayerToNewHighScore) {
    AnswerStartUp("1\r");
    // Six cells left of the start at (36,24), so the sixth move scores the one point. The frame at
    // column 0 is 36 moves away, at roughly 0.15 s each with the cue, so the game is over well
    // before the look at 8.0.
    At(0.2, [&] { State.Frog = {30, 24}; });  // on the snake's way left
    MovementAt(0.2, vk::Left);
    At(
        8.0, [&] { seen.push_back(Text(5, 24, 70)); }, "Zed\r");
    At(9.0, [&] {
        seen.push_back(Text(10, 18, 60));
        seen.push_back(Text(38, 22, 5));
        twins.console.TypeKey(vk::Escape, 27);
    });
    At(
        10.0, [&] { seen.push_back(Text(34, 24, 10)); }, "n");
    Outcome outcome = RunProgram();
    EXPECT_EQ(outcome.exitCode, 0);
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_NE(seen[0].find("PLAYER->1<- Rank:1 ***"), std::string::npos) << seen[0];
    EXPECT_NE(seen[1].find("High Score: (internet Connection is OFF!)"), std::string::npos);
    EXPECT_EQ(seen[2], "Zed=1");
    EXPECT_EQ(seen[3], "Game Over!");
    EXPECT_EQ(State.PlayerCount, 1);
    EXPECT_TRUE(twins.console.FullScreenAsked());
    EXPECT_FALSE(twins.console.GetCursorInfo().Visible);
    EXPECT_EQ(twins.system.mouseParks, 1);
}

TEST_F(PlayFlowTest, RivalsRankInOrderThenPlayAgain) {
    AnswerStartUp("2\r1\r");
    // Player 1 runs left along row 29, player 2 down column 31: their heads meet at (31,29).
    MovementAt(0.2, vk::Left);
    // Both heads have ten cells to go, 41 to 31 and 19 to 29, so they arrive on the same step.
    MovementAt(0.2, 'S');
    // Set during play so that both players rank, and with different scores so that their order is
    // known.
    At(0.5, [&] { State.Score[1] = 5, State.Score[2] = 3; });
    At(
        5.0, [&] { seen.push_back(Text(5, 24, 70)); }, "Ann\r");
    At(
        6.0, [&] { seen.push_back(Text(38, 22, 5)); }, "\x1b");
    At(
        7.0, [&] { seen.push_back(Text(5, 24, 70)); }, "Bob\r");
    // Bob's entry stands one row below Ann's, which is at row 22.
    At(
        8.0, [&] { seen.push_back(Text(38, 23, 5)); }, "\x1b");
    At(
        9.0, [&] { seen.push_back(Text(34, 24, 10)); }, "y");
    At(
        9.5,
        [&] {
            // Both snakes rest at their two-player starting cells again, so the yes kept the
            // number of players.
            seen.push_back(Text(41, 29, 1) + Text(31, 19, 1));
            EXPECT_EQ(State.PlayerCount, 2);
        },
        "\x1b");
    ASSERT_EQ(RunProgram().exitCode, 0);
    ASSERT_EQ(seen.size(), 6u);
    EXPECT_NE(seen[0].find("PLAYER->1<- Rank:1"), std::string::npos);
    EXPECT_EQ(seen[1], "Ann=5");
    EXPECT_NE(seen[2].find("PLAYER->2<- Rank:2"), std::string::npos);
    EXPECT_EQ(seen[3], "Bob=3");
    EXPECT_EQ(seen[4], "Game Over!");
    EXPECT_EQ(seen[5], "**") << "a new two-player game";
}

TEST_F(PlayFlowTest, FriendsShareOneTeamEntry) {
    AnswerStartUp("2\r2\r");
    MovementAt(0.2, vk::Up);  // player 1 runs into the top frame
    // Player 2 never moves here, yet the pair is ranked by the shared score: the entry below reads
    // 4, not the sum 8.
    At(0.5, [&] { State.Score[1] = State.Score[2] = 4; });
    At(
        8.0,
        [&] {
            seen.push_back(Text(5, 24, 70));
            seen.push_back(Text(6, 26, 23));
        },
        "Duo\r");
    At(
        9.0,
        [&] {
            seen.push_back(Text(38, 22, 5));
            seen.push_back(Text(37, 23, 7));
        },
        "\x1b");
    At(
        10.0, [&] { seen.push_back(Text(34, 24, 10)); }, "n");
    ASSERT_EQ(RunProgram().exitCode, 0);
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_NE(seen[0].find("PLAYER->TEAM<- Rank:1"), std::string::npos);
    EXPECT_EQ(seen[1], "Please enter TEAM name:");
    EXPECT_EQ(seen[2], "Duo=4");
    EXPECT_EQ(seen[3], "Empty=0") << "one entry for the pair";
    EXPECT_EQ(seen[4], "Game Over!");
    EXPECT_EQ(State.GameMode, ModeFriends);
}

TEST_F(PlayFlowTest, ScoreZeroGoesStraightToGameOver) {
    AnswerStartUp("\r");
    MovementAt(0.2, vk::Up);
    At(
        8.0,
        [&] {
            seen.push_back(Text(34, 24, 10));
            // One saved screen means that the game-over box alone is open, with no name question
            // or table beneath it.
            seen.push_back(std::to_string(ConsoleScreen::SavedScreens()));
        },
        "n");
    ASSERT_EQ(RunProgram().exitCode, 0);
    EXPECT_EQ(seen, (std::vector<std::string>{"Game Over!", "1"}));
    std::string table;
    ASSERT_EQ(twins.system.ReadFile(twins.system.PathOf("HS.txt"), table), platform::FileRead::Ok);
    std::string defaultTable;
    // The file is written even though nothing ranked: ten default entries, each ended by CR and
    // LF.
    for (int i = 0; i < 10; ++i) defaultTable += "Empty=0\r\n";
    EXPECT_EQ(table, defaultTable) << "nothing ranked";
}

// Opens dialogs over a moving snake and counts saved screens to see how deep they nest. Outside
// the dialogs the snake gets about 1.6 s of play, too little to cover the 37 cells to the right
// frame, so no collision disturbs the script.
TEST_F(PlayFlowTest, DialogsFromPlayNestAndTheGameGoesOnWithOneStep) {
    AnswerStartUp("1\r");
    MovementAt(0.2, vk::Right);
    int16_t headBefore = 0;
    KeyAt(1.0, vk::F(1));
    At(1.5, [&] {
        headBefore = State.Snake[1][0].X;
        seen.push_back(std::to_string(ConsoleScreen::SavedScreens()));
    });
    KeyAt(1.6, vk::F(3));
    At(2.0, [&] { seen.push_back(Text(22, 22, 25)); });
    KeyAt(2.1, vk::Escape, 27);
    At(2.3, [&] { seen.push_back(std::to_string(ConsoleScreen::SavedScreens())); });
    // N closes the help just as Esc would. The dialogs lasted 1.4 s, more than eleven step
    // intervals, yet the head may be at most one cell further on.
    KeyAt(2.4, 'N', 'n');
    At(2.45, [&] { EXPECT_LE(State.Snake[1][0].X - headBefore, 1) << "no jump after the dialog"; });
    KeyAt(2.6, vk::F(9));
    At(3.0, [&] { seen.push_back(Text(28, 25, 24)); });
    // If this opened the table, the next Esc would close only that and the pause would still be
    // there, upsetting the later looks.
    KeyAt(3.1, vk::F(5));  // nothing inside the pause box
    KeyAt(3.2, vk::Escape, 27);
    KeyAt(3.4, vk::F(5));
    At(
        3.6, [&] { seen.push_back(Text(37, 22, 7)); }, "\x1b");
    At(
        4.0, [&] { seen.push_back(std::to_string(ConsoleScreen::SavedScreens())); }, "\x1b");
    ASSERT_EQ(RunProgram().exitCode, 0);
    EXPECT_EQ(seen, (std::vector<std::string>{"1", " Current Keyboard: QWERTY", "1", "Press ESC to continue...",
                                              "Empty=0", "0"}));
}

}  // namespace
