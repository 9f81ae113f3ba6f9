// Keys service: asynchronous key state by virtual-key code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace platform {

class Keys {
public:
    virtual ~Keys() = default;
    // Bit 15: the key is down now. Bit 0: it went down since the previous query.
    virtual int16_t KeyState(int virtualKey) = 0;
    // KeyState of each of `virtualKeys` into `states`, in order, sampled
    // together at one instant.
    virtual void KeyStates(std::span<const int32_t> virtualKeys, std::span<int16_t> states) {
        for (size_t i = 0; i < virtualKeys.size() && i < states.size(); ++i) states[i] = KeyState(virtualKeys[i]);
    }
};

Keys& keys();

}  // namespace platform
