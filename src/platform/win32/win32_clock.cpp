#include "platform/win32/win32_clock.h"

#include "platform/win32/quit_signal.h"
#include "platform/win32/windows_api.h"

#include <timeapi.h>

namespace platform::win32 {

// Timed waits end on the system's timer tick, 15.6 ms by default: far too
// coarse for a game step of 50 to 120 ms. The finest tick is asked for while
// the clock is in use.
Win32Clock::Win32Clock(void* input) : input_(input) {
    Frequency(frequency_);
    timeBeginPeriod(1);
}

Win32Clock::~Win32Clock() { timeEndPeriod(1); }

bool Win32Clock::Frequency(int64_t& frequency) {
    LARGE_INTEGER value{};
    bool available = QueryPerformanceFrequency(&value) != 0 && value.QuadPart != 0;
    frequency = available ? value.QuadPart : 0;
    return available;
}

int64_t Win32Clock::Counter() {
    LARGE_INTEGER value{};
    QueryPerformanceCounter(&value);
    return value.QuadPart;
}

void Win32Clock::Sleep(uint32_t milliseconds) {
    ThrowIfQuitRequested();
    ::Sleep(milliseconds);
    ThrowIfQuitRequested();
}

void Win32Clock::IdleUntil(int64_t counter) {
    ThrowIfQuitRequested();
    int64_t remaining = counter - Counter();
    if (remaining <= 0 || frequency_ == 0) return;
    // Rounded up, so the wait does not end just before the time and leave a
    // spin; whole seconds first, so that a far time ("no limit") cannot
    // overflow, and is waited for without a limit.
    const int64_t seconds = remaining / frequency_;
    DWORD milliseconds = INFINITE;
    if (seconds < (INFINITE - 1) / 1000 - 1)
        milliseconds =
            static_cast<DWORD>(seconds * 1000 + ((remaining % frequency_) * 1000 + frequency_ - 1) / frequency_);
    HANDLE events[] = {QuitEvent(), input_};
    DWORD count = input_ != nullptr ? 2 : 1;
    WaitForMultipleObjects(count, events, FALSE, milliseconds);
    ThrowIfQuitRequested();
}

}  // namespace platform::win32
