// Beeper service: a tone that returns when it has ended.
#pragma once

#include <cstdint>

namespace platform {

class Beeper {
public:
    virtual ~Beeper() = default;
    virtual void Beep(uint32_t frequency, uint32_t milliseconds) = 0;
};

Beeper& beeper();

}  // namespace platform
