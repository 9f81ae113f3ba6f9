// Start-up and shut-down of the real system backends.
#pragma once

#include <memory>
#include <string>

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

}  // namespace platform
