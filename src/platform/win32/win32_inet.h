// FTP over WinINet, synchronous: every connection an Internet session of its
// own, active mode, binary transfers.
#pragma once

#include "platform/inet.h"

namespace platform::win32 {

class Win32Inet : public Inet {
public:
    std::unique_ptr<FtpConnection> Connect(const FtpServer& server) override;
};

}  // namespace platform::win32
