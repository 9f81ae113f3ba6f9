#include "game/program.h"

#include <exception>
#include <functional>
#include <vector>

#include "console/console_screen.h"
#include "game/main_loop.h"
#include "game/ticker.h"
#include "input/keyboard_ctrl.h"
#include "platform/quit.h"
#include "scores/global.h"

namespace Vardelune {
namespace {

struct Module {
    std::function<void()> startup;
    std::function<void()> shutdown;
};

// In dependency order; the main module's shut-down hook releases the ticker.
const std::vector<Module> Modules = {
    {ConsoleScreen::Startup, ConsoleScreen::Shutdown},
    {Global::Startup, Global::Shutdown},
    {KeyboardCTRL::Startup, KeyboardCTRL::Shutdown},
    {[] {}, FreeTicker},
};

}  // namespace

Outcome RunProgram() {
    Outcome outcome;
    std::size_t started = 0;
    auto shutDown = [&] {
        while (started > 0) Modules[--started].shutdown();
    };
    try {
        for (; started < Modules.size(); ++started) Modules[started].startup();
        StartMainProgram();
        MainLoop();
        EndMainProgram();
    } catch (const platform::QuitRequest& quit) {
        outcome.exitCode = quit.signal == 0 ? 0 : 128 + quit.signal;
    } catch (const std::exception& failure) {
        outcome.exitCode = 1;
        outcome.failure = failure.what();
    } catch (...) {
        shutDown();
        throw;
    }
    shutDown();
    outcome.problems = Global::Problems;
    if (Global::WriteFailed && outcome.exitCode == 0) outcome.exitCode = 1;
    return outcome;
}

}  // namespace Vardelune
