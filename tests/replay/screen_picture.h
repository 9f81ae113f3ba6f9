// The 80 x 50 screen as a stable hash, and as text for a reader.
#pragma once

#include <cstdint>
#include <string>

#include "platform/types.h"

namespace replay {

// FNV-1a (64 bits) over the cells row by row: each cell's character and, with
// `colours`, its attribute's two bytes (low first). Written as 16 hex digits.
std::string ScreenHash(const platform::ScreenImage& cells, bool colours);

// The screen's characters, one line a row, with the game's code page 437
// glyphs drawn in ASCII: frames "=", "|" and "+", blocks "#", the frog "@",
// heads "<", ">", "^" and "v".
std::string ScreenPicture(const platform::ScreenImage& cells);

}  // namespace replay
