// The performance counter, the system's sleep, and idle waits that end when
// console input arrives.
#pragma once

#include "platform/clock.h"

namespace platform::win32 {

class Win32Clock : public Clock {
public:
    // `input`: the console input handle whose events end an idle wait (none: null).
    explicit Win32Clock(void* input);
    ~Win32Clock() override;

    Win32Clock(const Win32Clock&) = delete;
    Win32Clock& operator=(const Win32Clock&) = delete;

    bool Frequency(int64_t& frequency) override;
    int64_t Counter() override;
    // Both raise QuitRequest when the user asked to quit before or during the wait.
    void Sleep(uint32_t milliseconds) override;
    void IdleUntil(int64_t counter) override;

private:
    void* input_;
    int64_t frequency_ = 0;
};

}  // namespace platform::win32
