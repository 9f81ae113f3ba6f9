// The monotonic clock as the performance counter.
#pragma once

#include <functional>

#include "platform/clock.h"

namespace platform::linux_term {

class LinuxClock : public Clock {
public:
    // `pause` waits the given milliseconds (the terminal keeps taking input
    // meanwhile); `idle` waits until a monotonic time in seconds or for input.
    LinuxClock(std::function<void(uint32_t)> pause, std::function<void(double)> idle)
        : pause_(std::move(pause)), idle_(std::move(idle)) {}
    bool Frequency(int64_t& frequency) override;
    int64_t Counter() override;
    void Sleep(uint32_t milliseconds) override { pause_(milliseconds); }
    void IdleUntil(int64_t counter) override { idle_(static_cast<double>(counter) * 1e-9); }

private:
    std::function<void(uint32_t)> pause_;
    std::function<void(double)> idle_;
};

}  // namespace platform::linux_term
