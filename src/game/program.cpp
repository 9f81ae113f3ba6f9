/*
 * Runs the game or prints the score table, and turns however that ends into an Outcome for the
 * caller to report. Both ways catch quit requests and standard exceptions, shut down what they
 * started, and copy the problems collected in Global last.
 */
#include "game/program.h"

#include <exception>
#include <string_view>

#include "console/console_screen.h"
#include "dialogs/info_dialogs.h"
#include "game/main_loop.h"
#include "game/modules.h"
#include "platform/quit.h"
#include "scores/global.h"
#include "scores/internet_scores.h"

namespace Vardelune {

const char* const UsageLine = "Usage: vardelune [--help | --version | --scores]\n";
const char* const HelpText =
    "Usage: vardelune [--help | --version | --scores]\n"
    "\n"
    "A snake game for one or two players on a terminal of at least 80 x 50.\n"
    "Started without arguments, it asks for the number of players and plays.\n"
    "\n"
    "  --help     show this text\n"
    "  --version  show the version\n"
    "  --scores   print the high-score table the game would show at start-up\n"
    "             (the shared one when a server is set and answers) and exit\n"
    "\n"
    "Keys: arrows (player 1), W A S D or Z Q S D (player 2), F1 or ? help,\n"
    "F3 keys, F5 high scores, F9 pause, F12 sound, Esc or N quits. See vardelune(6).\n";

Request ReadCommandLine(int argc, const char* const* argv) {
    if (argc <= 1) return Request::Play;
    if (argc == 2) {
        const std::string_view argument = argv[1];
        if (argument == "--help") return Request::Help;
        if (argument == "--version") return Request::Version;
        if (argument == "--scores") return Request::Scores;
    }
    // Reached by an unknown argument and by two or more, even when each is known.
    return Request::WrongUsage;
}

Outcome RunProgram() {
    Outcome outcome;
    try {
        StartModules();
        StartMainProgram();
        MainLoop();
        EndMainProgram();
    } catch (const platform::QuitRequest& quit) {
        // A quit without a signal is a normal end; otherwise the shell's convention applies, so
        // signal 15 gives 143.
        outcome.exitCode = quit.signal == 0 ? 0 : 128 + quit.signal;
    } catch (const std::exception& failure) {
        outcome.exitCode = 1;
        outcome.failure = failure.what();
    } catch (...) {
        // An exception of another type is passed on, but the modules are shut down first because
        // the call below is skipped.
        StopModules();
        throw;
    }
    StopModules();
    // Copied after the shut-down hooks, so that problems they add are included.
    outcome.problems = Global::Problems;
    // A failed write turns success into 1 but does not hide an earlier exit code.
    if (Global::WriteFailed && outcome.exitCode == 0) outcome.exitCode = 1;
    return outcome;
}

Outcome ListScores(const std::string& scratchDirectory) {
    Outcome outcome;
    // StartModules does not run on this path, so the list is emptied and the screen started here.
    Global::Problems.clear();
    ConsoleScreen::Startup();  // the exchange's wait message lands on a screen no one sees
    try {
        Global::LocateFiles(false);
        Global::LoadScoreTable();
        HighScore::FetchInternetScores(scratchDirectory);
        // Title and table are read after the fetch, so that they show its result.
        outcome.printed = Menu::HighScoreTitle() + "\n";
        for (const std::string& line : Global::ScoreTable) outcome.printed += line + "\n";
    } catch (const platform::QuitRequest& quit) {
        outcome.exitCode = 128 + quit.signal;
    } catch (const std::exception& failure) {
        outcome.exitCode = 1;
        outcome.failure = failure.what();
    }
    ConsoleScreen::Shutdown();
    outcome.problems = Global::Problems;
    return outcome;
}

}  // namespace Vardelune
