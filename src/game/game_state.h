// The state of one game: both snakes, the frog, directions, scores, lengths,
// step intervals and the dead flag, and the rules that advance it.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "input/direction_queue.h"
#include "platform/hot_path.h"
#include "platform/types.h"

namespace Vardelune {

using platform::COORD;

// Element 0 is the head, the last element the erase cell the snake has just
// left; an element of (0,0) has not yet entered the playfield.
using TSnake = std::vector<COORD>;

enum GameModeCode : int32_t { ModeRivals = 1, ModeFriends = 2 };

// A per-player field, indexed by player number 1 or 2.
template <typename T>
struct PerPlayer {
    std::array<T, 2> values{};
    HOT_PATH T& operator[](int player) { return values.at(player - 1); }
    HOT_PATH const T& operator[](int player) const { return values.at(player - 1); }
};

struct GameState {
    PerPlayer<TSnake> Snake;
    COORD Frog{};  // (0,0): no frog placed
    PerPlayer<int32_t> Direction;
    PerPlayer<int32_t> PreviousDirection;
    PerPlayer<int32_t> Score;
    PerPlayer<int32_t> SnakeLength;
    PerPlayer<double> StepInterval;
    bool Dead = false;
    bool Player1First = false;
    int32_t PlayerCount = 1;
    int32_t GameMode = ModeRivals;
};

extern GameState State;

// The playfield's free cells are columns 1..72 of rows 1..47.
constexpr int FieldRight = 73;   // the frame column right of the field
constexpr int FieldBottom = 48;  // the frame row below the field
constexpr double StartInterval = 0.12;
constexpr double FastestInterval = 0.05;

// The step interval of a player with the given score.
double IntervalForScore(int32_t score);

void NewGame();
void GameStep();
// Whether a step now would leave everything as it is: no new game due, the
// frog placed, both snakes standing with no turn queued.
bool StepChangesNothing();
void PlaceFrog();
void NextDirection(DirectionQueue& queue, int32_t& direction, int32_t& previousDirection, int32_t lengthCounter);
void MoveSnake(int32_t direction, TSnake& snake);
bool HasCollided(const TSnake& snake1, const TSnake& snake2);
bool TryEatFrog(const TSnake& snake);
bool FrogOnSnake(const TSnake& snake1, const TSnake& snake2);

// Seed the frog's random cells.
void SeedRandom(uint64_t seed);

}  // namespace Vardelune
