// The in-memory console: a screen buffer to read back cell by cell, and an
// input buffer the test fills, directly or at scheduled times.
#pragma once

#include "platform/input_queue.h"
#include "platform/memory/fake_clock.h"
#include "platform/screen_buffer.h"

namespace platform::memory {

class MemoryConsole : public ScreenBuffer, public InputQueue {
public:
    explicit MemoryConsole(FakeClock& clock) : clock_(clock) {}

    // Queue a key press (down then up records), as a console reports one.
    void TypeKey(uint16_t virtualKey, uint8_t character = 0);
    void TypeText(std::string_view text);
    void PushRecord(const InputRecord& record) { Push(record); }
    int Peeks() const { return peeks_; }
    bool FullScreenAsked() const { return fullScreenAsked_; }
    bool SetFullScreen() override;

protected:
    // Each look at the input takes a moment, so polling loops move through time.
    void Pump() override;
    // A blocking read skips to the script's next action.
    void Wait() override { clock_.SkipToNextAction(); }

private:
    FakeClock& clock_;
    int peeks_ = 0;
    bool fullScreenAsked_ = false;
};

InputRecord KeyRecord(uint16_t virtualKey, uint8_t character, bool down);

}  // namespace platform::memory
