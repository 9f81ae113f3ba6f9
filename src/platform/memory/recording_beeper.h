// A beeper that records each tone and lets the fake clock run through it.
#pragma once

#include <vector>

#include "platform/beeper.h"
#include "platform/memory/fake_clock.h"

namespace platform::memory {

struct Tone {
    uint32_t frequency;
    uint32_t milliseconds;
    friend bool operator==(const Tone&, const Tone&) = default;
};

class RecordingBeeper : public Beeper {
public:
    explicit RecordingBeeper(FakeClock& clock) : clock_(clock) {}
    void Beep(uint32_t frequency, uint32_t milliseconds) override {
        tones.push_back({frequency, milliseconds});
        startTimes.push_back(clock_.Now());
        clock_.Sleep(milliseconds);
    }
    std::vector<Tone> tones;
    std::vector<double> startTimes;  // fake-clock seconds at which each tone began

private:
    FakeClock& clock_;
};

}  // namespace platform::memory
