#include "platform/linux/held_keys.h"

#include <algorithm>

#include "platform/hot_path.h"

namespace platform::linux_os {
namespace {

// Presses read together arrive together: their gap says nothing of the terminal.
constexpr double SameRead = 0.005;
// The longest delay to the first repeat that a keyboard setting gives.
constexpr double LongestFirstDelay = 1.0;

// A window that a repeat `observed` after the last one comes well within.
double WindowFor(double observed) { return observed * 1.25 + 0.03; }

}  // namespace

HeldKeys::Outcome HeldKeys::Press(int key, double now) {
    const int expired = Expire(now);
    if (key == held_) {
        Learn(now - lastSeen_);
        lastSeen_ = now;
        ++repeats_;
        return {};
    }
    Outcome outcome{true, held_ != None ? held_ : expired == key ? None : expired};
    // The same key back soon after the first window let it go: perhaps a late first repeat.
    lateCandidate_ = key == lateKey_ && now - latePressAt_ <= LongestFirstDelay;
    lateDelay_ = now - latePressAt_;
    lateKey_ = None;
    held_ = key;
    pressedAt_ = lastSeen_ = now;
    repeats_ = 0;
    firstGap_ = 0;
    return outcome;
}

HOT_PATH int HeldKeys::Expire(double now) {
    if (held_ == None || now - lastSeen_ <= Window()) return None;
    const int released = held_;
    if (repeats_ == 0) {
        lateKey_ = held_;
        latePressAt_ = pressedAt_;
    }
    held_ = None;
    return released;
}

// A first repeat's delay is taken once a repeat at the repeat rate follows it,
// so a double tap is not mistaken for one.
void HeldKeys::Learn(double gap) {
    if (repeats_ == 0) {
        const bool cameBackLate = lateCandidate_ && gap <= repeatWindow_;
        lateCandidate_ = false;
        if (!cameBackLate) {
            firstGap_ = gap;
            return;
        }
        firstGap_ = lateDelay_;  // the key let go came back as its own first repeat
    }
    if (firstGap_ > 0) firstWindow_ = WindowFor(firstGap_);
    firstGap_ = 0;
    if (gap < SameRead) return;
    repeatInterval_ = repeatInterval_ == 0 ? gap : repeatInterval_ * 0.75 + gap * 0.25;
    repeatWindow_ = WindowFor(repeatInterval_);
}

}  // namespace platform::linux_os
