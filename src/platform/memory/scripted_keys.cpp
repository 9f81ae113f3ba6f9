/*
 * Keeps a down flag and a pressed-since-query flag for 256 keys; a query reports both and clears
 * the second.
 */
#include "platform/memory/scripted_keys.h"

namespace platform::memory {

int16_t ScriptedKeys::KeyState(int virtualKey) {
    ++queries_;
    if (virtualKey < 0 || virtualKey > 255) return 0;
    State& state = states_[virtualKey];
    // A key pressed and held gives 0x8001, then 0x8000; a tapped one gives 1, then 0.
    int16_t result = static_cast<int16_t>((state.down ? 0x8000 : 0) | (state.pressedSinceQuery ? 1 : 0));
    state.pressedSinceQuery = false;
    return result;
}

void ScriptedKeys::Press(int virtualKey) {
    if (!states_.at(virtualKey).down) states_[virtualKey].pressedSinceQuery = true;
    states_[virtualKey].down = true;
}

void ScriptedKeys::Release(int virtualKey) { states_.at(virtualKey).down = false; }

void ScriptedKeys::Tap(int virtualKey) { states_.at(virtualKey).pressedSinceQuery = true; }

}  // namespace platform::memory
