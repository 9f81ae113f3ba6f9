/*
 * Starts the modules in table order and stops them in reverse, with one counter recording how far
 * start-up got.
 */
#include "game/modules.h"

#include <cstddef>

#include "console/console_screen.h"
#include "game/ticker.h"
#include "input/keyboard_ctrl.h"
#include "scores/global.h"

namespace Vardelune {
namespace {

struct Module {
    void (*startup)();
    void (*shutdown)();
};

// In dependency order; the main module's shut-down hook releases the ticker.
constexpr Module Modules[] = {
    {ConsoleScreen::Startup, ConsoleScreen::Shutdown},
    {Global::Startup, Global::Shutdown},
    {KeyboardCTRL::Startup, KeyboardCTRL::Shutdown},
    {[] {}, FreeTicker},
};

std::size_t Started = 0;

}  // namespace

void StartModules() {
    // The count rises only after a hook returns, so a module whose start-up raised is not shut
    // down.
    for (; Started < std::size(Modules); ++Started) Modules[Started].startup();
}

void StopModules() {
    while (Started > 0) Modules[--Started].shutdown();
}

}  // namespace Vardelune
