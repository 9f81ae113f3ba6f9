// What real game steps leave on the in-memory console: frame, score panel,
// snake, frog and scores, glyph and attribute of each cell.
#include <gtest/gtest.h>

#include "game/drawing.h"
#include "support/game_fixture.h"

using namespace Vardelune;

namespace {

// Runs real game steps against the in-memory console and compares single cells with the glyph and
// attribute they should hold. StartGame issues the new-game command and runs one step, so it has
// to come before any check of the board; later steps are steered by appending to the players'
// direction queues. The cue test needs no board and looks at the recorded tones instead.
class DrawingTest : public GameFixture {
protected:
    void StartGame(int players = 1) {
        State.PlayerCount = players;
        CommandCode = CmdYes;
        GameStep();
    }
    void ExpectCell(int x, int y, uint8_t glyph, uint16_t attribute) {
        EXPECT_EQ(Cell(x, y).Char, glyph) << "at " << x << "," << y;
        EXPECT_EQ(Cell(x, y).Attributes, attribute) << "at " << x << "," << y;
    }
};

TEST_F(DrawingTest, BoardFrameAndPanel) {
    StartGame();
    struct Expected {
        int x, y;
        uint8_t glyph;
    };
    // The frame takes columns 0 and 73 and rows 0 and 48, which leaves 1 to 72 by 1 to 47 as the
    // field. The score panel shares column 73 as its left edge and closes at row 4.
    for (Expected e : {Expected{0, 0, 201},
                       {1, 0, 205},
                       {72, 0, 205},
                       {73, 0, 203},
                       {78, 0, 205},
                       {79, 0, 187},
                       {0, 1, 186},
                       {73, 1, 186},
                       {79, 1, 186},
                       {73, 4, 204},
                       {74, 4, 205},
                       {79, 4, 188},
                       {0, 47, 186},
                       {73, 47, 186},
                       {0, 48, 200},
                       {72, 48, 205},
                       {73, 48, 188}})
        ExpectCell(e.x, e.y, e.glyph, FrameAttribute);
    EXPECT_EQ(twins.console.Text(74, 1, 5), "Score");
    // Blank but carrying the frame's attribute, so this cell was written, unlike the two below,
    // which still have attribute 0.
    ExpectCell(79, 5, ' ', FrameAttribute);
    ExpectCell(74, 48, ' ', 0);  // not written: left as cleared
    ExpectCell(79, 49, ' ', 0);
    EXPECT_EQ(twins.console.Text(75, 2, 3), "000");
    EXPECT_EQ(Cell(75, 2).Attributes, Score1Attribute);
    EXPECT_EQ(Cell(75, 3).Char, ' ') << "no second score with one player";
}

TEST_F(DrawingTest, RestingHeadThenMovingSnake) {
    StartGame();
    ExpectCell(36, 24, glyph::HeadResting, Snake1Attribute);
    ExpectCell(State.Frog.X, State.Frog.Y, glyph::Frog, FrogAttribute);

    State.Frog = {38, 24};  // eaten on the second move
    // One entry serves both steps: with the queue empty, the second step keeps going right, from
    // 37 to 38.
    Global::DirectionQueueP1.Append(DirRight);
    GameStep();
    ExpectCell(37, 24, glyph::HeadRight, Snake1Attribute);
    // The snake's last element is the cell to blank, so a snake of length two shows nothing but
    // its head.
    ExpectCell(36, 24, ' ', Snake1Attribute);
    GameStep();
    EXPECT_EQ(State.Score[1], 1);
    EXPECT_EQ(twins.console.Text(75, 2, 3), "001");
    Global::DirectionQueueP1.Append(DirDown);
    GameStep();
    ExpectCell(38, 25, glyph::HeadDown, Snake1Attribute);
    ExpectCell(38, 24, glyph::Body, Snake1Attribute);
    ExpectCell(37, 24, glyph::Body, Snake1Attribute);  // after eating the tail stays in place
    GameStep();
    GameStep();
    // Three moves later the tail moves on again.
    ExpectCell(38, 27, glyph::HeadDown, Snake1Attribute);
    // Growth added three elements, and each move pushes one of them out. On the third move (37,24)
    // becomes the last element and is blanked, leaving a head and three body cells.
    for (auto [x, y] : {std::pair{38, 26}, {38, 25}, {38, 24}}) ExpectCell(x, y, glyph::Body, Snake1Attribute);
    ExpectCell(37, 24, ' ', Snake1Attribute);
}

TEST_F(DrawingTest, TwoPlayersColoursAndScores) {
    StartGame(2);
    ExpectCell(41, 29, glyph::HeadResting, Snake1Attribute);
    ExpectCell(31, 19, glyph::HeadResting, Snake2Attribute);
    EXPECT_EQ(twins.console.Text(75, 3, 3), "000");
    EXPECT_EQ(Cell(75, 3).Attributes, Score2Attribute);
    // Player 1's queue stays empty, so that snake keeps its resting head while player 2 moves.
    Global::DirectionQueueP2.Append(DirLeft);
    GameStep();
    ExpectCell(30, 19, glyph::HeadLeft, Snake2Attribute);
    ExpectCell(41, 29, glyph::HeadResting, Snake1Attribute);
}

TEST_F(DrawingTest, ScoreFormat) {
    StartGame();
    // Scores are padded to three digits. A fourth digit fills column 78, the last one before the
    // panel's edge at 79.
    for (auto [value, text] : {std::pair{7, "007 "}, {42, "042 "}, {1234, "1234"}}) {
        DrawScore(1, value);
        EXPECT_EQ(twins.console.Text(75, 2, 4), text);
    }
    EXPECT_EQ(Cell(79, 2).Char, 186) << "four digits stay inside the panel";
    EXPECT_EQ(twins.console.Cursor(), (platform::COORD{0, 3})) << "the line break moves the cursor only";
}

TEST_F(DrawingTest, CuesSoundOnlyWithSoundOn) {
    PlayMoveSound();
    PlayEatSound();
    using platform::memory::Tone;
    EXPECT_EQ(twins.beeper.tones,
              (std::vector<Tone>{{500, 10}, {100, 10}, {500, 10}, {1000, 10}, {1500, 10}, {1000, 10}}));
    // From here the tone count must stay at six and the key query count must not change, so a
    // muted cue may neither sound nor poll.
    KeyboardCTRL::SoundOn = false;
    int queries = twins.keys.Queries();
    PlayMoveSound();
    PlayEatSound();
    EXPECT_EQ(twins.beeper.tones.size(), 6u);
    EXPECT_EQ(twins.keys.Queries(), queries) << "no key polls with the sound off";
}

}  // namespace
