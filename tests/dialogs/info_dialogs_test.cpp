// The information dialogs: texts and places, nesting, closing codes.
#include <gtest/gtest.h>

#include "console/boxes.h"
#include "dialogs/dialog_wait.h"
#include "dialogs/info_dialogs.h"
#include "support/game_fixture.h"

namespace {

namespace vk = platform::vk;

// A dialog does not return until it is closed, so a test schedules its keys and checks on the fake
// clock first and then opens the dialog. The last key scheduled has to close it.
class DialogTest : public GameFixture {
protected:
    // Press a key when the clock reaches `seconds`, and look at the screen then.
    void At(double seconds, uint16_t key, uint8_t character = 0, std::function<void()> look = {}) {
        // The captures are copies because the callback runs long after At has returned. `look`
        // comes before the key is typed, so it sees what the earlier keys led to, not the effect
        // of its own key.
        twins.clock.At(seconds, [=, this] {
            if (look) look();
            twins.console.TypeKey(key, character);
        });
    }
    std::string Text(int x, int y, int n) const { return twins.console.Text(x, y, n); }
};

// F1, F5 and F9 are pressed while help is open, and one saved screen at 0.4 s shows that none of
// them stacked a dialog. N then closes help, which must leave the screen as it was.
TEST_F(DialogTest, HelpTexts) {
    const platform::ScreenImage before = twins.console.Cells();
    At(0.1, vk::F(1), 0, [&] {
        EXPECT_EQ(Text(27, 22, 21), " F3- Controls Options");
        EXPECT_EQ(Text(27, 24, 23), " F5- Display High Score");
        EXPECT_EQ(Text(27, 26, 15), " F9- Pause Game");
        EXPECT_EQ(Text(27, 28, 24), "F12- Toggle Sound On/Off");
        EXPECT_EQ(Cell(27, 28).Attributes, 15);
    });
    At(0.2, vk::F(5));
    At(0.3, vk::F(9));
    At(0.4, 'N', 'n', [&] { EXPECT_EQ(ConsoleScreen::SavedScreens(), 1) << "F1, F5, F9 open nothing in help"; });
    Menu::ShowHelp();
    EXPECT_EQ(twins.console.Cells(), before);
}

TEST_F(DialogTest, ControlsCrossAndLayoutSwitchesStacked) {
    const platform::ScreenImage before = twins.console.Cells();
    // Help, then controls three times stacked by F3, then one Esc closes them all.
    At(0.1, vk::F(3));
    // The first F3 opened the controls from help without switching. This one switches player 2 to
    // AZERTY and stacks a second controls dialog, as the look at 0.3 s shows.
    At(0.2, vk::F(3), 0, [&] {
        EXPECT_EQ(Text(22, 22, 25), " Current Keyboard: QWERTY");
        // The four cells of the cross are read in the order up, left, right, down: W, A, D, S
        // here, and Z, Q, D, S after the switch.
        EXPECT_EQ(Text(35, 25, 1) + Text(33, 26, 1) + Text(37, 26, 1) + Text(35, 27, 1), "WADS");
        EXPECT_EQ(Text(22, 26, 28), "Move Left= A   D =Move Right");
        EXPECT_EQ(Text(17, 29, 46), "Press F3 again to change keyboard for PLAYER 2");
    });
    At(0.3, vk::F(3), 0, [&] {
        EXPECT_EQ(Text(22, 22, 25), " Current Keyboard: AZERTY");
        EXPECT_EQ(Text(35, 25, 1) + Text(33, 26, 1) + Text(37, 26, 1) + Text(35, 27, 1), "ZQDS");
    });
    // Four screens are saved by now: one for help and three for the controls. This Esc takes the
    // count from 4 to 1, closing the controls together but leaving help open for the Esc at 0.6 s.
    At(0.4, vk::Escape, 27, [&] {
        EXPECT_EQ(Text(22, 22, 25), " Current Keyboard: QWERTY");
        EXPECT_EQ(ConsoleScreen::SavedScreens(), 4);
    });
    At(0.5, vk::F(12), 0, [&] { EXPECT_EQ(ConsoleScreen::SavedScreens(), 1) << "back in help"; });
    At(0.6, vk::Escape, 27);
    // Sound starts on so that the single F12 has a visible result.
    KeyboardCTRL::SoundOn = true;
    Menu::ShowHelp();
    EXPECT_EQ(twins.console.Cells(), before);
    EXPECT_EQ(Global::KeyboardP2, 0) << "switched twice";
    EXPECT_EQ(KeyboardCTRL::KeyUpP2, 'W');
    EXPECT_FALSE(KeyboardCTRL::SoundOn) << "F12 works inside a dialog";
}

TEST_F(DialogTest, HighlightStepsByTheClockAndTheLoopWaitsBetween) {
    // The cross's colour looked at every 10 ms for a second: it moves on at
    // the blink rate, not at every pass of the loop (a pass takes 0.1 ms here).
    std::vector<uint16_t> seen;
    // The samples run from 0.1 s to 1.09 s, and the dialog is closed at 1.2 s, after the last of
    // them. Counting the differences between neighbouring samples gives the number of steps; one
    // more or less is allowed for where the second starts within a step.
    for (int i = 0; i < 100; ++i) twins.clock.At(0.1 + i * 0.01, [&] { seen.push_back(Cell(33, 24).Attributes); });
    At(1.2, vk::Escape, 27);
    Menu::ShowControls();
    ASSERT_EQ(seen.size(), 100u);
    int changes = 0;
    for (size_t i = 1; i < seen.size(); ++i) changes += seen[i] != seen[i - 1];
    EXPECT_NEAR(changes, Menu::DialogWait::BlinkStepsPerSecond, 1);
    EXPECT_EQ(Cell(37, 27).Attributes, Cell(33, 24).Attributes) << "the whole cross in one colour";

    // Each pass that read nothing offers to wait until the next step.
    const int64_t step = platform::memory::FakeClock::TicksPerSecond / Menu::DialogWait::BlinkStepsPerSecond;
    // Without enough recorded waits the loop below would pass on an empty list. A wait longer than
    // one step would let the next colour change come late.
    ASSERT_GT(twins.clock.idleWaits.size(), 100u);
    for (auto wait : twins.clock.idleWaits) ASSERT_LE(wait.until - wait.at, step);
}

// The counts trace the nesting: pause alone is 1, help over it 2, back to 1 on Esc, controls 2,
// back to 1 on N, and 0 once pause itself closes. Each look sees the count before its own key
// acts.
TEST_F(DialogTest, PauseOpensHelpAndControls) {
    At(0.1, vk::F(5), 0, [&] { EXPECT_EQ(Text(28, 25, 24), "Press ESC to continue..."); });
    At(0.2, vk::F(1), 0, [&] { EXPECT_EQ(ConsoleScreen::SavedScreens(), 1) << "F5 opens nothing"; });
    At(0.3, vk::Escape, 27, [&] { EXPECT_EQ(ConsoleScreen::SavedScreens(), 2); });
    At(0.4, vk::F(3));
    At(0.5, 'N', 'n', [&] { EXPECT_EQ(ConsoleScreen::SavedScreens(), 2); });
    At(0.6, vk::Escape, 27, [&] { EXPECT_EQ(ConsoleScreen::SavedScreens(), 1); });
    Menu::ShowPause();
    EXPECT_EQ(ConsoleScreen::SavedScreens(), 0);
}

TEST_F(DialogTest, PlayAgainLeavesOnlyYesOrEscape) {
    for (auto [key, character, expected] :
         {std::tuple{'Y', 'y', CmdYes}, {'N', 'N', CmdEscape}, {vk::Escape, 27, CmdEscape}}) {
        // The clock runs on from one round to the next, so the times are taken from its present
        // value. F1 comes first and must be ignored; the second key gives the answer.
        At(twins.clock.Now() + 0.1, vk::F(1), 0, [&] {
            EXPECT_EQ(Text(34, 24, 10), "Game Over!");
            EXPECT_EQ(Text(24, 26, 33), "Do you whant to play again? (y/n)");
            EXPECT_EQ(Cell(24, 26).Attributes, 12);
        });
        At(twins.clock.Now() + 0.2, static_cast<uint16_t>(key), static_cast<uint8_t>(character),
           [&] { EXPECT_EQ(ConsoleScreen::SavedScreens(), 1) << "F1 opens nothing here"; });
        Menu::AskPlayAgain();
        EXPECT_EQ(Vardelune::CommandCode, expected);
    }
}

// Lines are centred on column 40 and start at row 22, so "Ann=12" begins at 40 - 3 = 37 and "Bo=3"
// at 38. The prompt stands one row below the space after the table: 22 + 3 + 1 = 26, row 34 for
// eleven lines, and row 23 for none.
TEST_F(DialogTest, HighScoresTableTitleAndPrompt) {
    Global::ScoreTable = {"Ann=12", "Empty=0", "Bo=3"};
    Global::InternetOnline = true;
    At(0.1, vk::Escape, 27, [&] {
        EXPECT_NE(Text(10, 18, 60).find("High Score: (internet Connection is ON!)"), std::string::npos);
        EXPECT_EQ(Text(37, 22, 6), "Ann=12");
        EXPECT_EQ(Text(37, 23, 7), "Empty=0");
        EXPECT_EQ(Text(38, 24, 4), "Bo=3");
        EXPECT_EQ(Text(25, 26, 31), "please press ESC to continue...");
        EXPECT_EQ(Cell(37, 22).Attributes, 13);
    });
    Menu::ShowHighScores();

    Global::ScoreTable.assign(11, "Empty=0");
    Global::InternetOnline = false;
    At(0.2, vk::Escape, 27, [&] {
        EXPECT_NE(Text(10, 18, 60).find("(internet Connection is OFF!)"), std::string::npos);
        EXPECT_EQ(Text(25, 34, 31), "please press ESC to continue...") << "below the box";
    });
    Menu::ShowHighScores();

    Global::ScoreTable.clear();
    At(0.3, vk::Escape, 27, [&] { EXPECT_EQ(Text(25, 23, 31), "please press ESC to continue..."); });
    Menu::ShowHighScores();
}

TEST_F(DialogTest, OddTablesStayOnTheScreen) {
    // Centred, 200 characters would start at column -60, so the screen shows the middle of the
    // line and the 'A' at its front stays out of sight. Wrapped from column 0 instead, the line
    // would reach column 39 of row 24, where the third entry is checked.
    std::string wide(200, 'w');
    wide[0] = 'A';
    Global::ScoreTable.assign(40, "x=1");
    Global::ScoreTable[0] = wide;
    Global::ScoreTable[1] = "\x01\x7f\xff\x10\x1b=5";
    At(0.1, vk::Escape, 27, [&] {
        EXPECT_EQ(Text(0, 22, 80), std::string(80, 'w')) << "the part that fits its row";
        EXPECT_EQ(Text(39, 24, 3), "x=1") << "no line wraps over the next";
        // Forty lines would put the prompt at row 63; it is held on the last row, 49.
        EXPECT_EQ(Text(25, 49, 31), "please press ESC to continue...");
    });
    Menu::ShowHighScores();
}

}  // namespace
