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
};

Outcome RunProgram();

// What the command line asks for. The game takes no arguments: it only
// answers --help and --version.
enum class Request { Play, Help, Version, WrongUsage };
Request ReadCommandLine(int argc, const char* const* argv);

extern const char* const UsageLine;  // "Usage: vardelune [--help | --version]"
extern const char* const HelpText;   // the usage line and what the game is

}  // namespace Vardelune
