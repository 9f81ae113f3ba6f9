// FTP over WinINet, synchronous: every connection an Internet session of its
// own, active mode, binary transfers, each wait cut to the deadline. A quit
// request is heeded between the library's calls and between the pieces of a
// download; a call of the library itself runs to its own time limit.
#pragma once

#include "platform/inet.h"

namespace platform::win32 {

class Win32Inet : public Inet {
public:
    std::unique_ptr<FtpConnection> Connect(const FtpServer& server, FtpDeadline deadline) override;
};

}  // namespace platform::win32
