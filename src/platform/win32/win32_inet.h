// FTP over WinINet, synchronous: every connection an Internet session of its
// own, active mode (passive when the server asks for it), binary transfers,
// each wait cut to the deadline. WinINet has no FTP over TLS: a server that
// asks for it is never reached. A quit
// request is heeded between the library's calls and between the pieces of a
// download; a call of the library itself runs to its own time limit.
#pragma once

#include "platform/inet.h"

namespace platform::win32 {

class Win32Inet : public Inet {
public:
    std::unique_ptr<FtpConnection> Connect(const FtpServer& server, FtpDeadline deadline) override;
    std::string FailureToTell() const override { return failure_; }

private:
    std::string failure_;
};

}  // namespace platform::win32
