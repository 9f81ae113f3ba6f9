// The program's entry point: start the system's services, run the game,
// give the terminal back, then report an uncaught failure.
#include <iostream>

#include "game/program.h"
#include "platform/session.h"

int main() {
    std::string error;
    std::unique_ptr<platform::Session> session = platform::StartSession(error);
    if (!session) {
        std::cerr << "vardelune: " << error << '\n';
        return 1;
    }
    Vardelune::Outcome outcome = Vardelune::RunProgram();
    session.reset();
    for (const std::string& problem : outcome.problems) std::cerr << "vardelune: " << problem << '\n';
    if (!outcome.failure.empty()) std::cerr << "vardelune: " << outcome.failure << '\n';
    return outcome.exitCode;
}
