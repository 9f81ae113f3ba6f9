// The rules of a game step: reversals, moves, collisions, eating and growth,
// step intervals and the frog's cell.
#include <gtest/gtest.h>

#include "support/game_fixture.h"

using namespace Vardelune;
using platform::COORD;

namespace {

// Tests the rules both as single functions and through whole game steps. Two tables of cases feed
// NextDirection and HasCollided, while the step tests start a game, overwrite the shared State
// where a position matters, and queue directions. In all of them a snake is a list with its head
// first, and its last element is the cell to erase, not part of the body. A length of two is thus
// a head alone.
struct ReversalCase {
    const char* name;
    int32_t previous;
    int32_t queued;  // DirNone: empty queue
    int32_t length;
    int32_t expected;
};

class ReversalTest : public GameFixture, public ::testing::WithParamInterface<ReversalCase> {};

TEST_P(ReversalTest, NextDirection) {
    const ReversalCase& c = GetParam();
    DirectionQueue queue;
    if (c.queued != DirNone) queue.Append(c.queued);
    // `previous` starts as DirNone so that the check below proves the call stored the old
    // direction in it.
    int32_t direction = c.previous, previous = DirNone;
    NextDirection(queue, direction, previous, c.length);
    EXPECT_EQ(direction, c.expected);
    EXPECT_EQ(previous, c.previous);
    EXPECT_EQ(queue.Count(), 0u) << "the entry is consumed either way";
}

// A reversal is dropped only when there is a body to run into. At length two the second element is
// just the erase cell, so right to left is allowed. A dropped entry leaves the old direction in
// force.
INSTANTIATE_TEST_SUITE_P(Rules, ReversalTest,
                         ::testing::Values(ReversalCase{"FirstDirectionTaken", DirNone, DirLeft, 5, DirLeft},
                                           ReversalCase{"EmptyQueueKeepsDirection", DirUp, DirNone, 5, DirUp},
                                           ReversalCase{"ReverseUpDownDropped", DirUp, DirDown, 5, DirUp},
                                           ReversalCase{"ReverseLeftRightDropped", DirRight, DirLeft, 8, DirRight},
                                           ReversalCase{"HeadOnlySnakeMayReverse", DirRight, DirLeft, 2, DirLeft},
                                           ReversalCase{"TurnTaken", DirUp, DirLeft, 5, DirLeft},
                                           ReversalCase{"EmptyQueueAtStartStaysNone", DirNone, DirNone, 2, DirNone}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

// Right to left would be a reversal, but by way of up each change is a plain turn. The second call
// has to judge left against the up that the first call set.
TEST_F(GameFixture, TwoQueuedKeysApplyOnTwoSteps) {
    DirectionQueue queue;
    queue.Append(DirUp);
    queue.Append(DirLeft);
    int32_t direction = DirRight, previous = DirNone;
    NextDirection(queue, direction, previous, 5);
    EXPECT_EQ(direction, DirUp);
    NextDirection(queue, direction, previous, 5);
    EXPECT_EQ(direction, DirLeft);
}

TEST_F(GameFixture, MoveShiftsBodyAndDropsLastElement) {
    TSnake snake = {{10, 10}, {9, 10}, {8, 10}};
    MoveSnake(DirUp, snake);
    EXPECT_EQ(snake, (TSnake{{10, 9}, {10, 10}, {9, 10}}));
    // Without a direction nothing shifts, so a resting snake keeps its erase cell too.
    MoveSnake(DirNone, snake);
    EXPECT_EQ(snake, (TSnake{{10, 9}, {10, 10}, {9, 10}}));
    // The moves build on each other: from (10,9) down to (10,10), left to (9,10), right to
    // (10,10).
    for (auto [direction, expected] :
         {std::pair{DirDown, COORD{10, 10}}, {DirLeft, COORD{9, 10}}, {DirRight, COORD{10, 10}}}) {
        MoveSnake(direction, snake);
        EXPECT_EQ(snake[0], expected);
    }
}

struct CollisionCase {
    const char* name;
    int32_t mode;
    TSnake snake1;
    TSnake snake2;
    bool collided;
};

class CollisionTest : public GameFixture, public ::testing::WithParamInterface<CollisionCase> {};

TEST_P(CollisionTest, HasCollided) {
    const CollisionCase& c = GetParam();
    // HasCollided takes the snakes as arguments but the mode from State, so the mode must be set
    // first.
    State.GameMode = c.mode;
    EXPECT_EQ(HasCollided(c.snake1, c.snake2), c.collided);
}

// Fills the second player's place in a one-player game. Its cell is off the board, yet it must not
// count as a hit on the frame.
const TSnake Placeholder = {{-1, -1}};

// OwnBody and OwnErase walk the same loop back to (5,5). In OwnErase that cell is the last
// element, about to be blanked, so the head may enter it; one more element makes it body. The two
// swap cases turn on the same rule: at length two each head stands on the other's erase cell,
// while a third element makes (10,10) body and the rival's head hits it. Friends pass through each
// other, but either one's own body or the frame still ends the game.
INSTANTIATE_TEST_SUITE_P(
    Rules, CollisionTest,
    ::testing::Values(
        CollisionCase{"FreeCell", ModeRivals, {{36, 24}, {35, 24}}, Placeholder, false},
        CollisionCase{"LeftFrame", ModeRivals, {{0, 24}, {1, 24}}, Placeholder, true},
        CollisionCase{"RightFrame", ModeRivals, {{73, 24}, {72, 24}}, Placeholder, true},
        CollisionCase{"TopFrame", ModeRivals, {{10, 0}, {10, 1}}, Placeholder, true},
        CollisionCase{"BottomFrame", ModeRivals, {{10, 48}, {10, 47}}, Placeholder, true},
        CollisionCase{"FieldCorner", ModeRivals, {{72, 47}, {71, 47}}, Placeholder, false},
        CollisionCase{"OwnBody", ModeRivals, {{5, 5}, {5, 6}, {6, 6}, {6, 5}, {5, 5}, {4, 5}}, Placeholder, true},
        CollisionCase{"OwnErase", ModeRivals, {{5, 5}, {5, 6}, {6, 6}, {6, 5}, {5, 5}}, Placeholder, false},
        CollisionCase{"HeadIntoRivalBody", ModeRivals, {{10, 10}, {9, 10}}, {{20, 20}, {10, 10}, {10, 11}}, true},
        CollisionCase{"RivalHeadIntoBody", ModeRivals, {{10, 10}, {20, 20}, {20, 21}}, {{20, 20}, {19, 20}}, true},
        CollisionCase{"HeadsMeet", ModeRivals, {{10, 10}, {9, 10}}, {{10, 10}, {11, 10}}, true},
        CollisionCase{
            "FriendsPassThrough", ModeFriends, {{10, 10}, {20, 20}, {20, 21}}, {{20, 20}, {10, 10}, {10, 11}}, false},
        CollisionCase{"FriendsHeadsMeet", ModeFriends, {{10, 10}, {9, 10}}, {{10, 10}, {11, 10}}, false},
        CollisionCase{"FriendsOwnBody",
                      ModeFriends,
                      {{30, 30}, {40, 40}},
                      {{5, 5}, {5, 6}, {6, 6}, {6, 5}, {5, 5}, {4, 5}},
                      true},
        CollisionCase{"FriendsFrame", ModeFriends, {{30, 30}, {31, 30}}, {{73, 5}, {72, 5}}, true},
        CollisionCase{"LengthTwoSwap", ModeRivals, {{11, 10}, {10, 10}}, {{10, 10}, {11, 10}}, false},
        CollisionCase{"LongerSwapCollides", ModeRivals, {{11, 10}, {10, 10}, {9, 10}}, {{10, 10}, {11, 10}}, true}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// A one-player game: the snake at (36,24) resting, queued directions move it.
class StepTest : public GameFixture {
protected:
    void StartGame(int players = 1, int mode = ModeRivals) {
        State.PlayerCount = players;
        State.GameMode = mode;
        CommandCode = CmdYes;
        GameStep();
    }
    // DirNone queues nothing, so that snake keeps its direction, or rests if it has none yet.
    void Step(int32_t p1 = DirNone, int32_t p2 = DirNone) {
        if (p1 != DirNone) Global::DirectionQueueP1.Append(p1);
        if (p2 != DirNone) Global::DirectionQueueP2.Append(p2);
        GameStep();
    }
};

TEST_F(StepTest, NewGameSetsUpOneOrTwoSnakes) {
    StartGame();
    // The (0,0) is filler: a new snake has not moved, so it has no cell to erase yet.
    EXPECT_EQ(State.Snake[1], (TSnake{{36, 24}, {0, 0}}));
    EXPECT_EQ(State.Snake[2], Placeholder);
    EXPECT_EQ(CommandCode, CmdNone);
    // (0,0) stands for no frog, so this shows that one was placed.
    EXPECT_FALSE(State.Frog == (COORD{0, 0}));
    EXPECT_TRUE(twins.beeper.tones.empty()) << "a resting snake sounds no cue";

    // Starts over in the middle of a game. With two players the snakes begin five cells either
    // side of (36,24) on both axes.
    StartGame(2);
    EXPECT_EQ(State.Snake[1], (TSnake{{41, 29}, {0, 0}}));
    EXPECT_EQ(State.Snake[2], (TSnake{{31, 19}, {0, 0}}));
}

TEST_F(StepTest, EatingGrowsByThreeScoresAndSpeedsUp) {
    StartGame();
    State.Frog = {37, 24};
    Step(DirRight);
    EXPECT_EQ(State.Score[1], 1);
    EXPECT_EQ(State.SnakeLength[1], 5);
    // The snake moves first and then gains three (0,0) fillers, going from length 2 to 5. Each
    // later move pushes one filler out at the end, so the old tail cell stays until they are used
    // up.
    EXPECT_EQ(State.Snake[1], (TSnake{{37, 24}, {36, 24}, {0, 0}, {0, 0}, {0, 0}}));
    EXPECT_DOUBLE_EQ(State.StepInterval[1], 0.119);
    EXPECT_DOUBLE_EQ(State.StepInterval[2], 0.12);
    // The tail stays in place for the next three moves.
    for (int i = 0; i < 3; ++i) Step();
    EXPECT_EQ(State.Snake[1], (TSnake{{40, 24}, {39, 24}, {38, 24}, {37, 24}, {36, 24}}));
    Step();
    EXPECT_EQ(State.Snake[1].back(), (COORD{37, 24}));
}

TEST_F(StepTest, StepIntervalFloorsAtScoreSeventy) {
    // Each point takes 0.001 s off 0.12 s: a score of 69 gives 0.051 and 70 gives 0.05. Without
    // the floor a score of 200 would give a negative interval.
    for (auto [score, interval] :
         {std::pair{0, 0.12}, {1, 0.119}, {10, 0.11}, {50, 0.07}, {69, 0.051}, {70, 0.05}, {200, 0.05}})
        EXPECT_NEAR(IntervalForScore(score), interval, 1e-12) << score;
}

TEST_F(StepTest, FriendsBothScoreAndGrow) {
    StartGame(2, ModeFriends);
    // One cell above player 2's start. Player 1 moves elsewhere, so its point and growth come from
    // the partner's meal.
    State.Frog = {31, 18};
    Step(DirRight, DirUp);
    EXPECT_EQ(State.Score[1], 1);
    EXPECT_EQ(State.Score[2], 1);
    EXPECT_EQ(State.SnakeLength[1], 5);
    EXPECT_EQ(State.SnakeLength[2], 5);
    EXPECT_EQ(State.StepInterval[1], State.StepInterval[2]);
}

TEST_F(StepTest, RivalHeadsOnFrogCreditPlayerOneAndEnd) {
    StartGame(2);
    // The end of the game: player 1's name, the table, no again.
    twins.console.TypeText("P\r\x1bn");
    State.Snake[1] = {{12, 10}, {13, 10}};
    State.Snake[2] = {{10, 10}, {9, 10}};
    // Both heads enter this cell on the same step, from 12 and from 10.
    State.Frog = {11, 10};
    Step(DirLeft, DirRight);
    EXPECT_TRUE(State.Dead);
    EXPECT_EQ(State.Score[1], 1);
    EXPECT_EQ(State.Score[2], 0);
    ASSERT_GE(twins.beeper.tones.size(), 6u);
    EXPECT_EQ(twins.beeper.tones[3].frequency, 1000u) << "the eat cue follows the move cue";
}

TEST_F(StepTest, DeadGameStandsStill) {
    StartGame();
    twins.console.TypeText("nn");  // no again, at the end of each step while dead
    // One cell from the left frame, so the step puts the head on column 0 and ends the game.
    State.Snake[1] = {{1, 5}, {2, 5}};
    Step(DirLeft);
    ASSERT_TRUE(State.Dead);
    TSnake before = State.Snake[1];
    Step(DirDown);
    EXPECT_EQ(State.Snake[1], before);
    EXPECT_EQ(Global::DirectionQueueP1.Count(), 0u) << "queue entries are still consumed";
    EXPECT_EQ(twins.console.Cell(0, 5).Char, 17) << "the head is drawn on the frame";
}

TEST_F(StepTest, PlaceholderNeverEatsOrBlocks) {
    StartGame();
    State.Frog = {0, 0};
    State.Snake[2] = {{-1, -1}};
    EXPECT_FALSE(TryEatFrog(State.Snake[2]));
    for (int i = 0; i < 200; ++i) {
        // Cleared each round so that the position checked comes from this call to PlaceFrog.
        State.Frog = {0, 0};
        PlaceFrog();
        EXPECT_TRUE(State.Frog.X >= 1 && State.Frog.X <= 72 && State.Frog.Y >= 1 && State.Frog.Y <= 47);
    }
}

TEST_F(StepTest, FrogNeverOnHeadOrBody) {
    StartGame();
    // A snake covering every field cell but those of column 72 in rows 1-3.
    TSnake snake;
    // Covers 3381 of the 72 x 47 = 3384 field cells. The three left over include (72,1), which the
    // snake holds only as its erase cell and which therefore counts as free.
    for (int16_t y = 1; y <= 47; ++y)
        for (int16_t x = 1; x <= 72; ++x)
            if (!(x == 72 && y <= 3)) snake.push_back({x, y});
    snake.push_back({72, 1});  // the erase cell takes no part
    State.Snake[1] = snake;
    for (int i = 0; i < 20; ++i) {
        State.Frog = {0, 0};
        PlaceFrog();
        EXPECT_EQ(State.Frog.X, 72);
        EXPECT_TRUE(State.Frog.Y >= 1 && State.Frog.Y <= 3);
    }
}

TEST_F(StepTest, FullFieldLeavesNoFrog) {
    StartGame();
    TSnake snake;
    for (int16_t y = 1; y <= 47; ++y)
        for (int16_t x = 1; x <= 72; ++x) snake.push_back({x, y});
    // Takes the place of the erase cell; without it (72,47) would be last and count as free.
    snake.push_back({0, 0});
    State.Snake[1] = snake;
    State.Frog = {0, 0};
    PlaceFrog();  // must return
    EXPECT_EQ(State.Frog, (COORD{0, 0}));
    EXPECT_NE(twins.console.Cell(0, 0).Char, 234) << "no frog drawn on the corner";
}

// Counting the one inside each StartGame, three steps run here, and the flag reads true, false,
// true: it flips on every step, whether or not that step begins a new game.
TEST_F(StepTest, TwoPlayerOrderAlternatesAcrossSteps) {
    StartGame(2);
    EXPECT_TRUE(State.Player1First);
    Step();
    EXPECT_FALSE(State.Player1First);
    StartGame(2);
    EXPECT_TRUE(State.Player1First) << "not reset by a new game";
}

}  // namespace
