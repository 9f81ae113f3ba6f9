// Which key is held down, inferred on a terminal that reports presses only,
// its auto-repeat included: a press makes a key down; a repeat of it keeps it
// down and is never a new press; the press of another key, or no repeat
// within the repeat window, lets it go. The windows are learned from the
// repeats seen. Pure code: the terminal passes each press with its arrival time.
#pragma once

namespace platform::linux_os {

class HeldKeys {
public:
    static constexpr int None = -1;
    // Windows before any repeat was seen: press to first repeat (keyboard
    // settings wait 500 to 660 ms), and between repeats (they come every 25 to 50 ms).
    static constexpr double StartFirstWindow = 0.7;
    static constexpr double StartRepeatWindow = 0.1;

    struct Outcome {
        bool newPress = false;  // false: a repeat of the key already down
        int released = None;    // the key that the press let go, if any
    };
    // A press of `key` that arrived at `now` (seconds, any monotonic origin).
    Outcome Press(int key, double now);
    // Lets the held key go when no repeat of it came within its window;
    // returns the key let go, or None.
    int Expire(double now);

    int Held() const { return held_; }
    // The window the held key is in now: the first before its first repeat.
    double Window() const { return repeats_ == 0 ? firstWindow_ : repeatWindow_; }
    double FirstWindow() const { return firstWindow_; }
    double RepeatWindow() const { return repeatWindow_; }

private:
    void Learn(double gap);

    int held_ = None;
    double lastSeen_ = 0;   // the held key's latest press or repeat
    double pressedAt_ = 0;  // its first press
    int repeats_ = 0;
    double firstWindow_ = StartFirstWindow;
    double repeatWindow_ = StartRepeatWindow;
    double repeatInterval_ = 0;  // running mean of the intervals seen, 0 before any
    double firstGap_ = 0;        // the held key's first repeat delay, until a repeat confirms it

    // A key let go by the first window may come back as its own late first
    // repeat: noted, and learned once a repeat follows at the repeat rate.
    int lateKey_ = None;
    double latePressAt_ = 0;
    double lateDelay_ = 0;
    bool lateCandidate_ = false;
};

}  // namespace platform::linux_os
