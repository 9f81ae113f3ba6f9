// A beeper without sound for the tests: each tone waits its length on the
// steady clock, as the real beepers do.
#pragma once

#include <chrono>
#include <cstdint>
#include <thread>

#include "platform/beeper.h"

namespace beeper_test {

class SilentBeeper : public platform::Beeper {
public:
    void Beep(uint32_t, uint32_t milliseconds) override {
        std::this_thread::sleep_until(std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds));
    }
};

}  // namespace beeper_test
