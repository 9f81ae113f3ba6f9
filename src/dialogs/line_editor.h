// The line editor and the two start-up questions.
#pragma once

#include <cstdint>
#include <string>

#include "platform/types.h"

namespace Menu {

// Blocking single-line entry at `at`, at most `maxLength` characters; Enter
// returns the text, Esc an empty one.
std::string EditLine(platform::COORD at, int maxLength);
// Whether the editor takes the character: space to "z", but never "=".
bool IsAcceptedCharacter(uint8_t character);
// The number of players, 1 or 2.
int32_t AskPlayerCount();
// ModeRivals (1) or ModeFriends (2).
int32_t AskGameMode();

}  // namespace Menu
