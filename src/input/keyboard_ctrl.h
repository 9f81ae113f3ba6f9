// KeyboardCTRL: the movement-key latches, the player-2 key codes, the
// sampling of the movement keys into the direction queues, and the command
// keys read from console key events.
#pragma once

#include <cstdint>

#include "input/codes.h"

namespace KeyboardCTRL {

// Player 2's keys (virtual-key codes); 0 until the layout is applied.
extern int32_t KeyUpP2, KeyDownP2, KeyLeftP2, KeyRightP2;
// Whether the movement and eating cues sound; F12 flips it.
extern bool SoundOn;

// Sample all eight movement keys and feed both players' queues.
void PollMovementKeys();
// Take at most one console input event, without waiting, as a command code.
int32_t ReadCommandKey();

void Startup();
void Shutdown();

}  // namespace KeyboardCTRL
