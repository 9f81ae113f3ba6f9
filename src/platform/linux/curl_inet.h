// The internet service on libcurl: every connection is a login of its own on
// a fresh handle, transfers are binary in active mode (the client offers the
// data port, and takes the data connection only from the server's address)
// unless the server asks for passive mode or TLS, names are plain names in the login directory, and every wait on the
// server is bounded, each step by its limit and the whole connection by its deadline, so a dead, silent or slow server
// costs seconds only.
#pragma once

#include <chrono>
#include <functional>

#include "platform/inet.h"

namespace platform::linux_os {

// How long the server may keep the program waiting at each step.
struct FtpTimeLimits {
    // Name lookup, TCP connection and login.
    std::chrono::milliseconds connect{3000};
    // Each reply of the server to a command (curl counts whole seconds).
    std::chrono::seconds reply{3};
    // The server's connection to the offered data port.
    std::chrono::milliseconds accept{3000};
    // One command with its transfer, for the small files the game exchanges.
    std::chrono::milliseconds command{15000};
};

class CurlInet : public Inet {
public:
    // `checkQuit` is called often while a command waits on the server and
    // raises QuitRequest when the user asked to quit; the wait then ends at
    // once, and the connection is dropped.
    explicit CurlInet(FtpTimeLimits limits = {}, std::function<void()> checkQuit = {});

    // Null at once for an empty host; otherwise null when the server cannot
    // be reached or refuses the login, which is checked before returning.
    std::unique_ptr<FtpConnection> Connect(const FtpServer& server, FtpDeadline deadline) override;

    const FtpTimeLimits& Limits() const { return limits_; }

    // Why the last Connect failed when TLS was asked for and could not be had.
    std::string FailureToTell() const override { return failure_; }

private:
    FtpTimeLimits limits_;
    std::function<void()> checkQuit_;
    std::string failure_;
};

}  // namespace platform::linux_os
