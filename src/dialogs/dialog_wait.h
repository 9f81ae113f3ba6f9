// The pace of a dialog's waiting loop: the highlight steps to its next colour
// by the clock, and between steps the loop waits for input instead of
// spinning (a loop that spins costs a whole core and floods the terminal).
#pragma once

#include <cstdint>

namespace Menu {

class DialogWait {
public:
    // Colours per second: the ten-colour cycle goes round about once a second,
    // quick enough to stay lively, each colour long enough to be seen.
    static constexpr int BlinkStepsPerSecond = 12;

    DialogWait();
    // Whether the highlight's next colour is due now; true at the first call.
    bool BlinkDue();
    // Wait for input, or until the highlight's next step when the dialog has one.
    void Idle(bool blinking = true);

private:
    int64_t step_ = 0;  // counter ticks per blink step
    int64_t next_ = 0;  // counter reading of the next step
    bool started_ = false;
};

}  // namespace Menu
