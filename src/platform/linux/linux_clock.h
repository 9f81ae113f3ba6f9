// The monotonic clock as the performance counter.
#pragma once

#include <functional>

#include "platform/clock.h"

namespace platform::linux_term {

class LinuxClock : public Clock {
public:
    // `pause` waits the given milliseconds (the terminal keeps taking input meanwhile).
    explicit LinuxClock(std::function<void(uint32_t)> pause) : pause_(std::move(pause)) {}
    bool Frequency(int64_t& frequency) override;
    int64_t Counter() override;
    void Sleep(uint32_t milliseconds) override { pause_(milliseconds); }

private:
    std::function<void(uint32_t)> pause_;
};

}  // namespace platform::linux_term
