// The monotonic clock: the one clock of the Linux backends, in nanoseconds,
// and the performance counter the game reads.
#pragma once

#include <cstdint>

#include "platform/clock.h"

namespace platform::linux_os {

class Terminal;

inline constexpr int64_t MonotonicFrequency = 1'000'000'000;  // counts per second
int64_t MonotonicCounter();
// The same clock in seconds.
double MonotonicSeconds();

class LinuxClock : public Clock {
public:
    // Sleeping and idling are the terminal's waits, which keep taking input.
    explicit LinuxClock(Terminal& terminal) : terminal_(terminal) {}
    bool Frequency(int64_t& frequency) override;
    int64_t Counter() override;
    void Sleep(uint32_t milliseconds) override;
    void IdleUntil(int64_t counter) override;

private:
    Terminal& terminal_;
};

}  // namespace platform::linux_os
