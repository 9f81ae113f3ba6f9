// The internet service of the FTP client module, loaded at the first
// connection and kept for the life of the program. Without the module every
// connection fails, and the user is told why.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/inet.h"

namespace platform::linux_os {

class LoadedInet : public Inet {
public:
    // `modulePath`: the module's file; `checkQuit` as for CurlInet.
    LoadedInet(std::string modulePath, std::function<void()> checkQuit)
        : modulePath_(std::move(modulePath)), checkQuit_(std::move(checkQuit)) {}

    std::unique_ptr<FtpConnection> Connect(const FtpServer& server, FtpDeadline deadline) override;
    std::string FailureToTell() const override;

private:
    std::string modulePath_;
    std::function<void()> checkQuit_;
    std::unique_ptr<Inet> client_;
    std::string loadFailure_;  // why the module could not be loaded; then it is not tried again
};

// Where the program in `programDirectory` finds the module: beside itself
// in its build folder, below the install prefix when installed.
std::string FtpModulePath(const std::string& programDirectory);

}  // namespace platform::linux_os
