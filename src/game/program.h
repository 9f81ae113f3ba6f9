// The whole program on the installed services: the modules' start-up hooks,
// the main program, the shut-down hooks in reverse order.
#pragma once

#include <string>
#include <vector>

namespace Vardelune {

struct Outcome {
    int exitCode = 0;
    std::string failure;                // the report of an uncaught failure, empty after a quit
    std::vector<std::string> problems;  // what went wrong with the files, for the user
    std::string printed;                // the text for the standard output, in the console's code page
};

Outcome RunProgram();

// The table the game would show at start-up, as text: a title line that
// says whether it is the shared one, then its lines. With a shared table
// set, it is fetched under the start-up bounds, its temporary copy kept in
// `scratchDirectory`; nothing is written where the game keeps its files.
Outcome ListScores(const std::string& scratchDirectory);

// What the command line asks for. The game takes no arguments to play: it
// answers --help and --version, and --scores prints the table.
enum class Request { Play, Help, Version, Scores, WrongUsage };
Request ReadCommandLine(int argc, const char* const* argv);

extern const char* const UsageLine;  // "Usage: vardelune [--help | --version | --scores]"
extern const char* const HelpText;   // the usage line and what the game is

}  // namespace Vardelune
