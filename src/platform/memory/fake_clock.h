// A clock the test drives: it moves on a little at every reading, runs the
// test's scheduled actions when their time comes, and ends a run that would
// otherwise go on for ever.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "platform/clock.h"

namespace platform::memory {

// Thrown when a scripted run has nothing left to do: the script is over but
// the program still waits or polls.
struct ScriptEnded {};

class FakeClock : public Clock {
public:
    static constexpr int64_t TicksPerSecond = 10'000'000;  // 0.1 microsecond ticks

    bool Frequency(int64_t& frequency) override;
    int64_t Counter() override;
    void Sleep(uint32_t milliseconds) override;
    // Only noted: the twin's time moves on with the readings alone.
    void IdleUntil(int64_t counter) override { idleWaits.push_back({now_, counter}); }
    struct IdleWait {
        int64_t at;     // the counter when the wait was offered
        int64_t until;  // the counter it could have waited for
    };
    std::vector<IdleWait> idleWaits;

    // Make the counter unavailable, as on a system without one.
    void SetAvailable(bool available) { available_ = available; }
    // Ticks the counter moves on at every reading (a pass of a polling loop).
    void SetTicksPerReading(int64_t ticks) { ticksPerReading_ = ticks; }

    double Now() const { return static_cast<double>(now_) / TicksPerSecond; }
    void Advance(double seconds);
    // Run `action` once the clock reaches `seconds` from its start.
    void At(double seconds, std::function<void()> action);
    // Run `action` `seconds` from now.
    void After(double seconds, std::function<void()> action) { At(Now() + seconds, std::move(action)); }
    // Jump to the next scheduled action and run it; ScriptEnded when none is left.
    void SkipToNextAction();

private:
    void MoveTo(int64_t ticks);

    bool available_ = true;
    int64_t now_ = 0;
    int64_t ticksPerReading_ = 1000;  // 0.1 ms
    int64_t lastActionAt_ = 0;
    static constexpr double IdleLimit = 60;  // a run still going this long after its last action has hung
    std::multimap<int64_t, std::function<void()>> actions_;
};

}  // namespace platform::memory
