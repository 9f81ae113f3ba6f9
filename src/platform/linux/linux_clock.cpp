/*
 * Turns the kernel's monotonic clock into one count of nanoseconds and hands the clock interface's
 * counting and waiting to the terminal, so that deadlines and waits share one scale.
 */
#include "platform/linux/linux_clock.h"

#include <time.h>

#include "platform/hot_path.h"
#include "platform/linux/terminal.h"

namespace platform::linux_os {

HOT_PATH int64_t MonotonicCounter() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Widened first, so the product is 64-bit: 2 s and 5 ns give 2,000,000,005.
    return static_cast<int64_t>(now.tv_sec) * MonotonicFrequency + now.tv_nsec;
}

double MonotonicSeconds() { return static_cast<double>(MonotonicCounter()) / MonotonicFrequency; }

bool LinuxClock::Frequency(int64_t& frequency) {
    timespec resolution{};
    // A resolution of 1000 ns still passes; 1001 ns, a whole second or a failed query gives
    // frequency 0.
    if (clock_getres(CLOCK_MONOTONIC, &resolution) != 0 || resolution.tv_sec != 0 || resolution.tv_nsec > 1000) {
        frequency = 0;
        return false;
    }
    frequency = MonotonicFrequency;
    return true;
}

// The tones' owed time has passed by any reading; it is waited out by the next wait.
HOT_PATH int64_t LinuxClock::Counter() { return terminal_.Counter(); }

void LinuxClock::Sleep(uint32_t milliseconds) { terminal_.Pause(milliseconds); }

HOT_PATH void LinuxClock::IdleUntil(int64_t counter) { terminal_.IdleUntil(counter); }

}  // namespace platform::linux_os
