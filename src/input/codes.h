// Direction and command codes shared by the keyboard input and the game.
#pragma once

#include <cstdint>

// Directions are bits: up with down gives 3, left with right gives 12.
enum Direction : int32_t { DirNone = 0, DirUp = 1, DirDown = 2, DirLeft = 4, DirRight = 8 };

enum Command : int32_t {
    CmdNone = 0,
    CmdEscape = 85,     // Esc, N or n
    CmdYes = 86,        // Y or y
    CmdHelp = 101,      // F1
    CmdControls = 102,  // F3
    CmdScores = 103,    // F5
    CmdPause = 104,     // F9
};
