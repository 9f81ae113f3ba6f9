#include "platform/linux/linux_clock.h"

#include <time.h>

namespace platform::linux_term {

bool LinuxClock::Frequency(int64_t& frequency) {
    timespec resolution{};
    if (clock_getres(CLOCK_MONOTONIC, &resolution) != 0 || resolution.tv_sec != 0 || resolution.tv_nsec > 1000) {
        frequency = 0;
        return false;
    }
    frequency = 1'000'000'000;
    return true;
}

int64_t LinuxClock::Counter() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

}  // namespace platform::linux_term
