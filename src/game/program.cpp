#include "game/program.h"

#include <exception>
#include <functional>
#include <string_view>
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

const char* const UsageLine = "Usage: vardelune [--help | --version]\n";
const char* const HelpText =
    "Usage: vardelune [--help | --version]\n"
    "\n"
    "A snake game for one or two players on a terminal of at least 80 x 50.\n"
    "Started without arguments, it asks for the number of players and plays.\n"
    "\n"
    "  --help     show this text\n"
    "  --version  show the version\n"
    "\n"
    "Keys: arrows (player 1), W A S D or Z Q S D (player 2), F1 help, F3 keys,\n"
    "F5 high scores, F9 pause, F12 sound, Esc or N quits. See vardelune(6).\n";

Request ReadCommandLine(int argc, const char* const* argv) {
    if (argc <= 1) return Request::Play;
    if (argc == 2) {
        const std::string_view argument = argv[1];
        if (argument == "--help" || argument == "-h") return Request::Help;
        if (argument == "--version") return Request::Version;
    }
    return Request::WrongUsage;
}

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
