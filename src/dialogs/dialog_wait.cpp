#include "dialogs/dialog_wait.h"

#include <limits>

#include "platform/clock.h"

namespace Menu {

DialogWait::DialogWait() {
    int64_t frequency = 0;
    platform::clock().Frequency(frequency);
    step_ = frequency > 0 ? frequency / BlinkStepsPerSecond : 1;
}

bool DialogWait::BlinkDue() {
    const int64_t now = platform::clock().Counter();
    if (started_ && now < next_) return false;
    // From now on, so a dialog that was held up does not race through missed steps.
    next_ = now + step_;
    started_ = true;
    return true;
}

void DialogWait::Idle(bool blinking) {
    platform::clock().IdleUntil(blinking ? next_ : std::numeric_limits<int64_t>::max());
}

}  // namespace Menu
