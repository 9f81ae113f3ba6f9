// Keys service: asynchronous key state by virtual-key code.
#pragma once

#include <cstdint>

namespace platform {

class Keys {
public:
    virtual ~Keys() = default;
    // Bit 15: the key is down now. Bit 0: it went down since the previous query.
    virtual int16_t KeyState(int virtualKey) = 0;
};

Keys& keys();

}  // namespace platform
