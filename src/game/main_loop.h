// The main sequence: start-up of the game core, the busy loop that paces the
// game steps and the ticker with the performance counter, and the exit.
#pragma once

#include <cstdint>

namespace Vardelune {

// The last command (a command code).
extern int32_t CommandCode;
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
