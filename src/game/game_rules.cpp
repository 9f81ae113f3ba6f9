/*
 * Advances the game held in State by one step at a time. A step starts a new game if one is due,
 * makes sure a frog is placed, takes one turn per player from the direction queues, moves and
 * draws the snakes, and then judges collisions and catches on the new positions. A catch raises
 * the score, the length and the speed; a death ends the step in FinishGame. The cell (0,0) serves
 * throughout as the mark for "not there", for the frog as well as for snake cells.
 */
#include <algorithm>
#include <random>

#include "console/console_screen.h"
#include "game/drawing.h"
#include "game/game_state.h"
#include "game/main_loop.h"
#include "game/play_flow.h"
#include "input/keyboard_ctrl.h"
#include "platform/hot_path.h"
#include "scores/global.h"

namespace Vardelune {

GameState State;

namespace {

std::mt19937 Random;

// Gives 0 to bound - 1, so bound must be at least 1.
int RandomBelow(int bound) { return std::uniform_int_distribution<int>(0, bound - 1)(Random); }

// The left and top edges are tested for equality, which is enough for a head that moves one cell a
// step. It also lets the absent second snake, parked at (-1,-1), count as inside, so that it does
// not end a one-player game.
bool OutOfField(COORD head) { return head.X == 0 || head.X >= FieldRight || head.Y == 0 || head.Y >= FieldBottom; }

// Body cells are elements 1 to length - 2: neither head nor erase cell.
HOT_PATH bool BodyHits(const TSnake& snake, COORD cell) {
    // Written as i + 1 < size() because size() - 1 would wrap around for an empty snake.
    for (std::size_t i = 1; i + 1 < snake.size(); ++i)
        if (snake[i] == cell) return true;
    return false;
}

// Head and body cells are elements 0 to length - 2.
bool Covers(const TSnake& snake, COORD cell) {
    for (std::size_t i = 0; i + 1 < snake.size(); ++i)
        if (snake[i] == cell) return true;
    return false;
}

// Where the random search keeps missing, take a free cell directly; with none
// left the field stays without a frog until the game ends.
void PlaceFrogOnFreeCell() {
    std::vector<COORD> free;
    for (int16_t y = 1; y < FieldBottom; ++y)
        for (int16_t x = 1; x < FieldRight; ++x)
            if (!Covers(State.Snake[1], {x, y}) && !Covers(State.Snake[2], {x, y})) free.push_back({x, y});
    State.Frog = free.empty() ? COORD{0, 0} : free[RandomBelow(static_cast<int>(free.size()))];
}

HOT_PATH void MoveAndDraw(int player) {
    MoveSnake(State.Direction[player], State.Snake[player]);
    DrawSnake(State.Direction[player], State.Snake[player], player == 1 ? Snake1Attribute : Snake2Attribute);
}

}  // namespace

void SeedRandom(uint64_t seed) { Random.seed(static_cast<std::mt19937::result_type>(seed)); }

// A score of 20 gives 0.10 seconds; from 70 on the interval stays at 0.05.
double IntervalForScore(int32_t score) { return std::max(StartInterval - score / 1000.0, FastestInterval); }

void NewGame() {
    ConsoleScreen::InputHandle->Flush();
    Global::DirectionQueueP1.Clear();
    Global::DirectionQueueP2.Clear();
    DrawBoard();
    State.Dead = false;
    State.Score[1] = State.Score[2] = 0;
    State.SnakeLength[1] = 2;
    State.Snake[1] = {{36, 24}, {0, 0}};
    // In a one-player game the second snake is a single cell off the field: HasCollided and
    // TryEatFrog read its element 0, so it must not be empty, and at (-1,-1) it meets neither a
    // head nor a frog.
    State.Snake[2] = {{-1, -1}};
    if (State.PlayerCount == 2) {
        State.SnakeLength[2] = 2;
        State.Snake[2] = {{31, 19}, {0, 0}};
        State.Snake[1][0] = {41, 29};
    }
    State.Frog = {0, 0};
    State.StepInterval[1] = State.StepInterval[2] = StartInterval;
    // Uses up the CmdYes that asked for this game; left in place, it would make GameStep start
    // over at every step.
    CommandCode = CmdNone;
    State.Direction[1] = State.Direction[2] = DirNone;
    State.PreviousDirection[1] = State.PreviousDirection[2] = DirNone;
    DrawScore(1, 0);
    if (State.PlayerCount == 2) DrawScore(2, 0);
}

HOT_PATH void GameStep() {
    if (CommandCode == CmdYes) NewGame();
    PlaceFrog();
    NextDirection(Global::DirectionQueueP1, State.Direction[1], State.PreviousDirection[1], State.SnakeLength[1]);
    NextDirection(Global::DirectionQueueP2, State.Direction[2], State.PreviousDirection[2], State.SnakeLength[2]);

    if (!State.Dead) {
        if (State.PlayerCount == 1) {
            MoveAndDraw(1);
        } else {
            // The players take turns at being moved and drawn first; 3 - first is the other one.
            State.Player1First = !State.Player1First;
            int first = State.Player1First ? 1 : 2;
            MoveAndDraw(first);
            MoveAndDraw(3 - first);
        }
        if (State.Direction[1] != DirNone || State.Direction[2] != DirNone) PlayMoveSound();
    }
    KeyboardCTRL::PollMovementKeys();

    // Judged after both snakes have moved, so the order of the moves does not decide who collides.
    if (HasCollided(State.Snake[1], State.Snake[2])) State.Dead = true;

    PerPlayer<bool> eaten;
    // The first catch takes the frog away, so when both heads reach it in one step player 1 gets
    // it.
    eaten[1] = TryEatFrog(State.Snake[1]);
    eaten[2] = TryEatFrog(State.Snake[2]);
    // Friends share each catch, which keeps their scores and lengths equal.
    if (State.GameMode == ModeFriends) eaten[1] = eaten[2] = eaten[1] || eaten[2];
    for (int p = 1; p <= 2; ++p) {
        if (!eaten[p]) continue;
        State.Score[p] += 1;
        DrawScore(p, State.Score[p]);
        State.SnakeLength[p] += 3;
        // The new cells wait at (0,0) behind the old ones. The first frog takes a snake from 2
        // elements to 5; each move shifts one (0,0) off the end, and until the third move has
        // dropped the last of them no cell is erased, so the snake grows visibly.
        State.Snake[p].resize(State.SnakeLength[p], COORD{0, 0});
        State.StepInterval[p] = IntervalForScore(State.Score[p]);
    }
    if (eaten[1] || eaten[2]) {
        PlayEatSound();
        KeyboardCTRL::PollMovementKeys();
    }

    if (State.Dead) FinishGame();
}

HOT_PATH bool StepChangesNothing() {
    // NextDirection never returns a moving snake to DirNone, so this holds just while the snakes
    // wait for their first key after NewGame.
    return CommandCode != CmdYes && State.Frog != COORD{0, 0} && State.Direction[1] == DirNone &&
           State.Direction[2] == DirNone && Global::DirectionQueueP1.Count() == 0 &&
           Global::DirectionQueueP2.Count() == 0;
}

HOT_PATH void PlaceFrog() {
    if (State.Frog == COORD{0, 0}) {
        // A free cell is nearly always found at once; a snake must cover most
        // of the field before the direct search is needed.
        constexpr int RandomTries = 10000;
        int tries = 0;
        do {
            State.Frog.X = static_cast<int16_t>(RandomBelow(72) + 1);
            // FrogOnSnake puts the frog back to (0,0) on a miss, so after the last failed try the
            // test below sees that no cell was found.
            State.Frog.Y = static_cast<int16_t>(RandomBelow(47) + 1);
        } while (FrogOnSnake(State.Snake[1], State.Snake[2]) && ++tries < RandomTries);
        if (State.Frog == COORD{0, 0}) PlaceFrogOnFreeCell();
        if (State.Frog == COORD{0, 0}) return;
    }
    DrawFrog();
}

HOT_PATH void NextDirection(DirectionQueue& queue, int32_t& direction, int32_t& previousDirection, int32_t lengthCounter) {
    previousDirection = direction;
    direction = queue.TakeFront();
    // Two opposite directions are recognised by their combined bits: a snake going up that is told
    // to go down keeps going up, since it would run into its own body. With a length of 2 there is
    // no body cell yet, and it may turn back.
    if ((direction | previousDirection) == (DirUp | DirDown) && lengthCounter != 2) direction = previousDirection;
    if ((direction | previousDirection) == (DirLeft | DirRight) && lengthCounter != 2) direction = previousDirection;
    if (direction == DirNone) direction = previousDirection;
}

HOT_PATH void MoveSnake(int32_t direction, TSnake& snake) {
    if (direction == DirNone || snake.empty()) return;
    // Shifts each cell one place towards the tail and drops the old erase cell. Copying from the
    // back keeps the overlapping cells intact, and element 0 still holds the old head to step
    // from: {(36,24),(0,0)} going up becomes {(36,23),(36,24)}.
    std::copy_backward(snake.begin(), snake.end() - 1, snake.end());
    COORD& head = snake[0];
    switch (direction) {
    case DirUp: head.Y = static_cast<int16_t>(head.Y - 1); break;
    case DirDown: head.Y = static_cast<int16_t>(head.Y + 1); break;
    case DirLeft: head.X = static_cast<int16_t>(head.X - 1); break;
    case DirRight: head.X = static_cast<int16_t>(head.X + 1); break;
    default: break;
    }
}

HOT_PATH bool HasCollided(const TSnake& snake1, const TSnake& snake2) {
    // Friends may cross each other and even share a cell; for them just the walls and their own
    // bodies count.
    bool rivals = State.GameMode == ModeRivals;
    COORD head1 = snake1[0], head2 = snake2[0];
    bool hit = OutOfField(head1);
    hit = BodyHits(snake1, head1) || (rivals && BodyHits(snake1, head2)) || hit;
    hit = OutOfField(head2) || hit;
    hit = BodyHits(snake2, head2) || (rivals && BodyHits(snake2, head1)) || hit;
    return (rivals && head1 == head2) || hit;
}

HOT_PATH bool TryEatFrog(const TSnake& snake) {
    if (snake[0] != State.Frog) return false;
    State.Frog = {0, 0};
    return true;
}

bool FrogOnSnake(const TSnake& snake1, const TSnake& snake2) {
    if (Covers(snake1, State.Frog) || Covers(snake2, State.Frog)) {
        State.Frog = {0, 0};
        return true;
    }
    return false;
}

}  // namespace Vardelune
