/*
 * Time changes only in MoveTo, which readings, sleeps and jumps all go through, so a scheduled
 * action runs inside whichever call carries the clock past its time.
 */
#include "platform/memory/fake_clock.h"

namespace platform::memory {

bool FakeClock::Frequency(int64_t& frequency) {
    frequency = available_ ? TicksPerSecond : 0;
    return available_;
}

int64_t FakeClock::Counter() {
    MoveTo(now_ + ticksPerReading_);
    return now_;
}

void FakeClock::Sleep(uint32_t milliseconds) { Advance(milliseconds / 1000.0); }

void FakeClock::Advance(double seconds) { MoveTo(now_ + static_cast<int64_t>(seconds * TicksPerSecond)); }

void FakeClock::At(double seconds, std::function<void()> action) {
    actions_.emplace(static_cast<int64_t>(seconds * TicksPerSecond), std::move(action));
}

void FakeClock::SkipToNextAction() {
    if (actions_.empty()) throw ScriptEnded{};
    // An action may be overdue already, for instance one set for time 0; the clock must not turn
    // back for it.
    MoveTo(std::max(now_, actions_.begin()->first));
}

void FakeClock::MoveTo(int64_t ticks) {
    now_ = ticks;
    while (!actions_.empty() && actions_.begin()->first <= now_) {
        // Taken out of the map before it runs, because the action may schedule others or move the
        // clock itself.
        auto action = std::move(actions_.begin()->second);
        actions_.erase(actions_.begin());
        lastActionAt_ = now_;
        action();
    }
    if (actions_.empty() && now_ - lastActionAt_ > static_cast<int64_t>(IdleLimit * TicksPerSecond))
        throw ScriptEnded{};
}

}  // namespace platform::memory
