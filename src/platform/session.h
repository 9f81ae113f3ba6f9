// Start-up and shut-down of the real system backends.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace platform {

// Holds the system services for the life of the program; its destruction
// gives the terminal (or console) back as it was.
class Session {
public:
    virtual ~Session() = default;
};

// Installs the system's backends for every service. On failure returns null
// and sets `error` to a message for the user.
std::unique_ptr<Session> StartSession(std::string& error);

// The services of a command that prints and ends, in any terminal or none,
// its output piped or not: the files, the settings, the network, the clock
// and GUIDs, but no screen, keys or sound (what is drawn goes nowhere). The
// quit signals end a wait on the network as they do in the game.
class PrintingSession : public Session {
public:
    // Text in the console's code page, lines ending in "\n", to the standard
    // output as the system shows it (UTF-8 on Linux).
    virtual void Print(std::string_view text) = 0;
    // A private folder of the session's own for temporary files, removed
    // with all in it when the session ends.
    virtual const std::string& ScratchDirectory() const = 0;
};

std::unique_ptr<PrintingSession> StartPrintingSession(std::string& error);

}  // namespace platform
