// The internet service of a machine off the network: no server can be
// reached. Tests that need a server install a real one on the loopback.
#pragma once

#include "platform/inet.h"

namespace platform::memory {

class OfflineInet : public Inet {
public:
    std::unique_ptr<FtpConnection> Connect(const FtpServer&, FtpDeadline) override {
        ++connects;
        return nullptr;
    }

    int connects = 0;  // how many connections were tried
};

}  // namespace platform::memory
