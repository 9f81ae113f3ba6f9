// The terminal console: the in-memory screen buffer shown on the terminal by
// diffed presents, and the terminal's input decoded into console input
// records and key states.
#pragma once

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/input_queue.h"
#include "platform/keys.h"
#include "platform/linux/held_keys.h"
#include "platform/linux/input_decoder.h"
#include "platform/linux/linux_clock.h"
#include "platform/linux/terminal_renderer.h"
#include "platform/screen_buffer.h"

namespace platform::linux_os {

class Terminal : public InputQueue, public Keys {
public:
    // Takes over the terminal on standard input and output: raw input,
    // alternate screen, hidden cursor, no auto-wrap, the kitty keyboard
    // protocol where offered. Null with `error` set when there is no terminal
    // or it cannot be set so.
    static std::unique_ptr<Terminal> Open(std::string& error);
    ~Terminal() override;  // gives the terminal back as it was

    ScreenBuffer& Screen() { return screen_; }
    // Send what changed on the screen since the last present.
    void Present();
    // Present, then run what waits on the screen being shown (the queued
    // tones), as every wait does before it begins.
    void PresentForWait();
    // Run `action` after each such present; empty for none.
    void SetAfterPresentForWait(std::function<void()> action) { afterPresentForWait_ = std::move(action); }
    // Present, then wait `milliseconds` while still taking in input.
    void Pause(uint32_t milliseconds);
    // Time a tone takes while the program goes on: owed, and waited out by
    // the next wait, which takes in input meanwhile. The tones of a step thus
    // cost no wait of their own.
    void OweTime(uint32_t milliseconds);
    // The monotonic counter, read as if the owed time had passed already.
    // The first call after a reading of the clock (a look at the terminal, a
    // wait) takes that reading; a later one reads the clock, so that time
    // moves on for a caller that only asks the counter.
    int64_t Counter() {
        if (readingServed_) ReadClock();
        readingServed_ = true;
        return std::max(now_, owedUntil_);
    }
    // Present, then wait until the monotonic counter reaches `until` unless
    // input comes first, or input is waiting that came or was taken since
    // the last idle wait (records nobody takes do not cut the wait short).
    // The owed time is waited out in the same wait, or what is left of it
    // when input comes stays owed.
    void IdleUntil(int64_t until);
    // Take in what the terminal sent, without waiting, and raise QuitRequest
    // when a quit signal came, Ctrl+C was typed or the terminal hung up.
    void PollQuit();

    int16_t KeyState(int virtualKey) override;
    // One look at the terminal and one reading of the clock serve all the keys.
    void KeyStates(std::span<const int32_t> virtualKeys, std::span<int16_t> states) override;

protected:
    void Pump() override;
    void Wait() override;

private:
    Terminal() = default;
    bool Setup(std::string& error);
    void Negotiate();
    // Read what the terminal has sent, waiting up to `timeout` seconds for
    // the first byte (negative: as long as it takes).
    void ReadInput(double timeout) { ReadInputFrom(ReadClock(), timeout); }
    // The same from `start`, a reading of the clock taken just before.
    void ReadInputFrom(int64_t start, double timeout);
    // The clock read now, kept as the latest reading.
    int64_t ReadClock() {
        readingServed_ = false;
        return now_ = MonotonicCounter();
    }
    void Take(const DecodedEvent& event);
    // Before keys are sampled: what is due shown, the terminal looked at
    // unless it just was, and a held key let go once its window is over;
    // nothing of it while tones' time is owed.
    void LookForKeys();
    // A key's state bits, its press since the last query taken.
    int16_t TakeKeyState(int virtualKey) {
        if (static_cast<unsigned>(virtualKey) >= keyStates_.size()) return 0;
        KeyLatch& state = keyStates_[static_cast<size_t>(virtualKey)];
        const int16_t result = static_cast<int16_t>((state.down ? 0x8000 : 0) | (state.pressedSinceQuery ? 1 : 0));
        state.pressedSinceQuery = false;
        return result;
    }
    void CheckQuit();
    void EnsureLargeEnough();
    void ShowTooSmall(int columns, int rows);
    // Before the keyboard flags are popped: take in the releases of keys
    // still down, so none lands in the shell, for 50 ms at most.
    void DrainReleases();
    // Pop the keyboard flags and take in what the terminal sent until it
    // has read the pop, for 0.5 s at most: a late release is ours, not the shell's.
    void PopKeyboardFlags();
    void SetKeyDown(int virtualKey, bool down);
    // Wait out the owed time, taking in input meanwhile.
    void WaitOutOwedTime();
    void Send(const std::string& bytes);

    ScreenBuffer screen_;
    TerminalRenderer renderer_;
    InputDecoder decoder_;
    std::vector<DecodedEvent> events_;
    uint64_t presented_ = ~0ull;
    bool kitty_ = false;
    bool kittyReplied_ = false;
    bool attributesReplied_ = false;
    bool escapeSeen_ = false;
    int64_t now_ = 0;               // the latest reading of the clock
    bool readingServed_ = false;    // Counter() has given it out
    int64_t lastPump_ = 0;          // the reading at the end of the latest look or wait
    bool lookUnused_ = false;       // no Pump has come since that look or wait
    uint64_t idleChanges_ = ~0ull;  // the input buffer's changes at the end of the last idle wait
    HeldKeys held_;                 // without the kitty protocol
    int64_t owedUntil_ = 0;         // the clock reading the owed tones run to; 0 when none is owed
    double quietSince_ = -1;        // when the last wait ended with nothing to read; -1 after input
    std::function<void()> afterPresentForWait_;

    struct KeyLatch {
        bool down = false;
        bool pressedSinceQuery = false;
    };
    std::array<KeyLatch, 256> keyStates_{};
};

}  // namespace platform::linux_os
