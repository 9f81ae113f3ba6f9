// GUIDs on libuuid: random (version 4) identifiers, so that none tells the
// machine or the time it was made on.
#pragma once

#include "platform/guid.h"

namespace platform::linux_os {

class UuidGuids : public Guids {
public:
    bool NewGuidString(std::string& text) override;
};

}  // namespace platform::linux_os
