/*
 * Paints the playfield, the snakes, the frog and the scores on the console and sounds the cues of
 * a step. DrawBoard lays down the frame, and the other drawing functions overwrite single cells or
 * a short text on it, each setting its own text attribute before it writes. Both cues go through
 * one tone player that also samples the movement keys.
 */
#include "game/drawing.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/console_screen.h"
#include "console/frame_glyphs.h"
#include "input/keyboard_ctrl.h"
#include "platform/beeper.h"
#include "platform/hot_path.h"

namespace Vardelune {
namespace {

using ConsoleScreen::OutputHandle;

using namespace ConsoleScreen::Frame;

// The text of one row of the board: the playfield's frame, then the score panel.
std::string BoardRow(int row) {
    std::string line;
    if (row == 0) {
        // The parts add up to 80 columns: corner 0, field 1 to 72, joint 73, panel 74 to 78,
        // corner 79.
        line = TopLeft + std::string(72, Horizontal) + TopJoint + std::string(5, Horizontal) + TopRight;
    } else if (row == FieldBottom) {
        line = BottomLeft + std::string(72, Horizontal) + BottomRight;
    } else {
        line = Vertical + std::string(72, ' ');
        if (row == 1) line += Vertical + std::string("Score") + Vertical;
        else if (row < 4) line += Vertical + std::string(5, ' ') + Vertical;
        else if (row == 4) line += LeftJoint + std::string(5, Horizontal) + BottomRight;
        else line += Vertical + std::string(6, ' ');
    }
    return line;
}

uint8_t HeadGlyph(int32_t direction) {
    switch (direction) {
    case DirUp: return glyph::HeadUp;
    case DirDown: return glyph::HeadDown;
    case DirLeft: return glyph::HeadLeft;
    case DirRight: return glyph::HeadRight;
    default: return glyph::HeadResting;
    }
}

HOT_PATH void PutGlyph(COORD at, uint8_t g) {
    OutputHandle->SetCursorPosition(at);
    const char glyph = static_cast<char>(g);
    OutputHandle->Write(std::string_view(&glyph, 1));
}

// Three short tones, with the movement keys sampled after each.
HOT_PATH void PlayCue(uint32_t first, uint32_t second, uint32_t third) {
    if (!KeyboardCTRL::SoundOn) return;
    for (uint32_t frequency : {first, second, third}) {
        platform::beeper().Beep(frequency, CueToneMilliseconds);
        KeyboardCTRL::PollMovementKeys();
    }
}

// At least three digits, zeros in front, as "%03d" writes it.
std::string ScoreText(int32_t value) {
    // Widened to 64 bits because negating the lowest int32_t would overflow. A minus sign takes
    // one of the three places: 7 gives "007", -5 gives "-05". For 1234 the min below keeps the
    // unsigned subtraction from wrapping.
    const std::string digits = std::to_string(value < 0 ? -int64_t{value} : int64_t{value});
    const size_t width = value < 0 ? 2 : 3;
    return (value < 0 ? "-" : "") + std::string(width - std::min(width, digits.size()), '0') + digits;
}

}  // namespace

void DrawBoard() {
    ConsoleScreen::ClearScreen();
    OutputHandle->SetTextAttribute(FrameAttribute);
    for (int row = 0; row <= FieldBottom; ++row)
        ConsoleScreen::PlaceText({0, static_cast<int16_t>(row)}, BoardRow(row));
}

HOT_PATH void DrawSnake(int32_t direction, const TSnake& snake, uint16_t attribute) {
    OutputHandle->SetTextAttribute(attribute);
    // Runs from the erase cell to the head, so that the head is painted last and stays visible
    // when it has just entered the cell the tail left.
    for (std::size_t i = snake.size(); i-- > 0;) {
        // Cells added by growth still hold (0,0); painting them would overwrite the frame's
        // corner.
        if (snake[i] == COORD{0, 0}) continue;
        uint8_t g = i == snake.size() - 1 ? glyph::Blank : i != 0 ? glyph::Body : HeadGlyph(direction);
        PutGlyph(snake[i], g);
    }
}

HOT_PATH void DrawFrog() {
    OutputHandle->SetTextAttribute(FrogAttribute);
    PutGlyph(State.Frog, glyph::Frog);
}

void DrawScore(int player, int32_t value) {
    const std::string text = ScoreText(value);
    OutputHandle->SetTextAttribute(player == 1 ? Score1Attribute : Score2Attribute);
    // Player 1's score goes to row 2 and player 2's to row 3, the blank panel rows under the word
    // Score.
    ConsoleScreen::PlaceLine({75, static_cast<int16_t>(player + 1)}, text);
}

HOT_PATH void PlayMoveSound() { PlayCue(500, 100, 500); }

void PlayEatSound() { PlayCue(1000, 1500, 1000); }

}  // namespace Vardelune
