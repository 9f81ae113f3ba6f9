// The modules' start-up and shut-down hooks, in one list of dependency
// order: the program, the test fixtures and the benchmarks all run them so.
#pragma once

namespace Vardelune {

// Runs the start-up hooks in order. When one raises, the modules started so
// far stay started (StopModules shuts them down) and the failure goes on.
void StartModules();
// Runs the shut-down hooks of the started modules in reverse order.
void StopModules();

}  // namespace Vardelune
