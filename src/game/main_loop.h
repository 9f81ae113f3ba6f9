// The main sequence: start-up of the game core, the loop that paces the
// game steps and the ticker with the performance counter, and the exit.
#pragma once

#include <cstdint>

#include "input/command_code.h"

namespace Vardelune {

extern int64_t CounterFrequency;
extern int64_t StepTimer;
extern int64_t TickerTimer;

// Everything before the first pass; raises when there is no performance counter.
void StartMainProgram();
// Passes until the command code asks to leave.
void MainLoop();
// Release the snakes after the loop.
void EndMainProgram();

}  // namespace Vardelune
