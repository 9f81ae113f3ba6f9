// Key states the test sets, reported as the asynchronous key-state call does.
#pragma once

#include <array>

#include "platform/keys.h"

namespace platform::memory {

class ScriptedKeys : public Keys {
public:
    int16_t KeyState(int virtualKey) override;

    void Press(int virtualKey);    // goes down and stays down
    void Release(int virtualKey);  // goes up
    void Tap(int virtualKey);      // down and up again before the next query
    int Queries() const { return queries_; }

private:
    struct State {
        bool down = false;
        bool pressedSinceQuery = false;
    };
    std::array<State, 256> states_{};
    int queries_ = 0;
};

}  // namespace platform::memory
