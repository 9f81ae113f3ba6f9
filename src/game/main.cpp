// The program's entry point: answer --help and --version, print the table for --scores, or start the system's services,
// run the game, give the terminal back, then report an uncaught failure.
#include <iostream>

#include "game/program.h"
#include "platform/session.h"

namespace {

// Writes to the standard error, so that the score table on the standard output stays free of
// messages.
void Tell(const Vardelune::Outcome& outcome) {
    for (const std::string& problem : outcome.problems) std::cerr << "vardelune: " << problem << '\n';
    if (!outcome.failure.empty()) std::cerr << "vardelune: " << outcome.failure << '\n';
}

int PrintScores() {
    std::string error;
    std::unique_ptr<platform::PrintingSession> session = platform::StartPrintingSession(error);
    if (!session) {
        std::cerr << "vardelune: " << error << '\n';
        return 1;
    }
    const Vardelune::Outcome outcome = Vardelune::ListScores(session->ScratchDirectory());
    session->Print(outcome.printed);
    // The session ends before the messages are written; the outcome is a value of its own and
    // outlives it.
    session.reset();
    Tell(outcome);
    return outcome.exitCode;
}

}  // namespace

int main(int argc, char** argv) {
    // Help, version and wrong usage are answered before any session starts, so they do not depend
    // on one. The exit code is 2 for wrong usage and 1 when a session cannot start.
    switch (Vardelune::ReadCommandLine(argc, argv)) {
    case Vardelune::Request::Help: std::cout << Vardelune::HelpText; return 0;
    case Vardelune::Request::Version: std::cout << "vardelune " VARDELUNE_VERSION "\n"; return 0;
    case Vardelune::Request::WrongUsage: std::cerr << Vardelune::UsageLine; return 2;
    case Vardelune::Request::Scores: return PrintScores();
    case Vardelune::Request::Play: break;
    }
    std::string error;
    std::unique_ptr<platform::Session> session = platform::StartSession(error);
    if (!session) {
        std::cerr << "vardelune: " << error << '\n';
        return 1;
    }
    // Failures derived from std::exception and quit requests come back inside the outcome, so the
    // lines below still run after them.
    Vardelune::Outcome outcome = Vardelune::RunProgram();
    session.reset();
    Tell(outcome);
    return outcome.exitCode;
}
