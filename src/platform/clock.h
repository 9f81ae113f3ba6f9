// Clock service: a high-resolution counter and sleeping.
#pragma once

#include <cstdint>

namespace platform {

class Clock {
public:
    virtual ~Clock() = default;
    // Counts per second; false when no high-resolution counter exists.
    virtual bool Frequency(int64_t& frequency) = 0;
    virtual int64_t Counter() = 0;
    virtual void Sleep(uint32_t milliseconds) = 0;
    // Nothing is due before the counter reaches `counter`: wait for that, or
    // return as soon as input arrives, so a polling loop leaves the processor free.
    virtual void IdleUntil(int64_t counter) = 0;
};

Clock& clock();

}  // namespace platform
