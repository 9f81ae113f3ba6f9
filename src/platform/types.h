// Value types shared by the game and the platform layer, shaped after the
// console records the game was designed around.
#pragma once

#include <array>
#include <cstdint>

namespace platform {

// A console cell position: X is the column, Y the row, origin top left.
struct COORD {
    int16_t X = 0;
    int16_t Y = 0;
    friend bool operator==(COORD, COORD) = default;
};

constexpr int ScreenWidth = 80;
constexpr int ScreenHeight = 50;
constexpr int ScreenCells = ScreenWidth * ScreenHeight;

// One screen cell: a code page 437 byte and a colour attribute
// (foreground blue 1, green 2, red 4, intensity 8; background the same << 4).
struct CharInfo {
    uint8_t Char = ' ';
    uint16_t Attributes = 0;
    friend bool operator==(CharInfo, CharInfo) = default;
};

// A whole 80 x 50 screen image, row after row.
using ScreenImage = std::array<CharInfo, ScreenCells>;

struct CursorInfo {
    uint32_t Size = 25;
    bool Visible = true;
};

enum EventType : uint16_t {
    KeyEvent = 1,
    MouseEvent = 2,
    WindowBufferSizeEvent = 4,
    MenuEvent = 8,
    FocusEvent = 16,
};

struct KeyEventRecord {
    bool KeyDown = false;
    uint16_t RepeatCount = 1;
    uint16_t VirtualKeyCode = 0;
    uint16_t VirtualScanCode = 0;
    uint8_t AsciiChar = 0;  // the key's character in code page 437, 0 for none
    uint32_t ControlKeyState = 0;
};

// One console input event. Only key events carry data the game reads.
struct InputRecord {
    uint16_t EventType = KeyEvent;
    KeyEventRecord Key;
};

// Virtual-key codes the game and the terminal decoder share.
namespace vk {
constexpr uint16_t Back = 8, Tab = 9, Return = 13, Shift = 16, Control = 17, Menu = 18, Escape = 27, Space = 32,
                   Prior = 33, Next = 34, End = 35, Home = 36, Left = 37, Up = 38, Right = 39, Down = 40, Insert = 45,
                   Delete = 46, F1 = 112, F12 = 123;
constexpr uint16_t F(int n) { return static_cast<uint16_t>(F1 + n - 1); }
}  // namespace vk

}  // namespace platform
