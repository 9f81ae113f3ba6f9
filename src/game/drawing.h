// Drawing of the playfield, the snakes, the frog and the scores, and the
// sound cues of a step.
#pragma once

#include <cstdint>

#include "game/game_state.h"

namespace Vardelune {

// Glyphs and attributes of the playfield (code page 437 bytes).
namespace glyph {
constexpr uint8_t Blank = 32, Body = 219, HeadUp = 30, HeadDown = 31, HeadLeft = 17, HeadRight = 16, HeadResting = 42,
                  Frog = 234;
}
constexpr uint16_t FrameAttribute = 15, Snake1Attribute = 1, Snake2Attribute = 4, FrogAttribute = 10,
                   Score1Attribute = 9, Score2Attribute = 12;

// Each cue is three tones of this length.
constexpr uint32_t CueToneMilliseconds = 10;

// Clear the screen and draw the frame and the score panel.
void DrawBoard();
void DrawSnake(int32_t direction, const TSnake& snake, uint16_t attribute);
void DrawFrog();
void DrawScore(int player, int32_t value);
void PlayMoveSound();
void PlayEatSound();

}  // namespace Vardelune
