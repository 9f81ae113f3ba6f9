// The key held down, inferred from presses and auto-repeats alone.
#include "platform/linux/held_keys.h"

#include <gtest/gtest.h>

namespace {

using platform::linux_os::HeldKeys;
constexpr int Right = 39, Up = 38;

// Presses of one key as a terminal repeats it: first after `delay`, then every `interval`.
void HoldFor(HeldKeys& keys, int key, double from, double delay, double interval, int repeats) {
    keys.Press(key, from);
    for (int i = 0; i < repeats; ++i) keys.Press(key, from + delay + i * interval);
}

TEST(HeldKeys, RepeatsKeepTheKeyDownWithoutNewPresses) {
    // Start windows, then the learned ones: 30 repeats a second after 0.4 s.
    HeldKeys keys;
    EXPECT_TRUE(keys.Press(Right, 0.0).newPress);
    EXPECT_FALSE(keys.Press(Right, 0.4).newPress) << "the first repeat, within the first window";
    for (int i = 1; i <= 30; ++i) {
        const HeldKeys::Outcome repeat = keys.Press(Right, 0.4 + i / 30.0);
        EXPECT_FALSE(repeat.newPress) << "repeat " << i;
        EXPECT_EQ(repeat.released, HeldKeys::None);
        EXPECT_EQ(keys.Expire(0.4 + i / 30.0 + 0.02), HeldKeys::None);
    }
    EXPECT_EQ(keys.Held(), Right);
    EXPECT_NEAR(keys.FirstWindow(), 0.4 * 1.25 + 0.03, 1e-9);
    EXPECT_LT(keys.RepeatWindow(), 0.1) << "learned from repeats every 33 ms";
    EXPECT_GT(keys.RepeatWindow(), 1 / 30.0);
}

TEST(HeldKeys, AnotherKeyTappedWhileOneIsHeldReleasesIt) {
    HeldKeys keys;
    HoldFor(keys, Right, 0, 0.5, 1 / 30.0, 10);
    const HeldKeys::Outcome tap = keys.Press(Up, 0.9);
    EXPECT_TRUE(tap.newPress);
    EXPECT_EQ(tap.released, Right) << "terminals repeat only the last key pressed";
    EXPECT_EQ(keys.Held(), Up);
    const HeldKeys::Outcome back = keys.Press(Right, 0.95);
    EXPECT_TRUE(back.newPress) << "a key pressed again after another is a new press";
    EXPECT_EQ(back.released, Up);
}

TEST(HeldKeys, ReleaseInferredWhenNoRepeatComesWithinTheWindow) {
    struct Case {
        const char* what;
        int repeats;    // seen before the key is let go
        bool released;  // looked at just past its window, or just inside
    };
    const Case cases[] = {
        {"a tap, inside the first window", 0, false},
        {"a tap, past the first window", 0, true},
        {"held, inside the repeat window", 5, false},
        {"held, past the repeat window", 5, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HeldKeys keys;
        keys.Press(Right, 10.0);
        double last = 10.0;
        for (int i = 0; i < c.repeats; ++i) keys.Press(Right, last = 10.5 + i * 0.1);
        const double window = keys.Window();
        EXPECT_DOUBLE_EQ(window, c.repeats == 0 ? HeldKeys::StartFirstWindow : 0.1 * 1.25 + 0.03);
        const int expired = keys.Expire(last + (c.released ? window + 0.001 : window - 0.001));
        EXPECT_EQ(expired, c.released ? Right : HeldKeys::None);
        EXPECT_EQ(keys.Held(), c.released ? HeldKeys::None : Right);
    }
}

TEST(HeldKeys, FirstRepeatLaterThanTheWindowIsLearnedForTheNextHold) {
    // A keyboard set to 900 ms before the first repeat, then 25 repeats a second.
    HeldKeys keys;
    keys.Press(Right, 0);
    EXPECT_EQ(keys.Expire(0.8), Right) << "let go by the start window";
    EXPECT_TRUE(keys.Press(Right, 0.9).newPress) << "back as a new press: no way to tell yet";
    for (int i = 1; i <= 5; ++i) EXPECT_FALSE(keys.Press(Right, 0.9 + i * 0.04).newPress);
    EXPECT_GT(keys.FirstWindow(), 0.9) << "the train of repeats showed the first came late";

    keys.Press(Up, 2.0);
    EXPECT_EQ(keys.Expire(2.89), HeldKeys::None) << "the next hold waits for the learned first window";
    EXPECT_FALSE(keys.Press(Up, 2.9).newPress);
}

TEST(HeldKeys, DoubleTapDoesNotShortenTheFirstWindow) {
    HeldKeys keys;
    keys.Press(Right, 0);
    keys.Press(Right, 0.15);  // tapped again: looks like a repeat
    EXPECT_EQ(keys.Expire(0.8), Right);
    EXPECT_DOUBLE_EQ(keys.FirstWindow(), HeldKeys::StartFirstWindow) << "no repeat train confirmed it";
}

}  // namespace
