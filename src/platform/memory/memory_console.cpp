/*
 * Fills the input queue with scripted key records and ties each look at it to the fake clock, so a
 * polling loop reaches the actions that queue more input.
 */
#include "platform/memory/memory_console.h"

#include <cctype>

namespace platform::memory {

InputRecord KeyRecord(uint16_t virtualKey, uint8_t character, bool down) {
    InputRecord record;
    record.EventType = KeyEvent;
    record.Key.KeyDown = down;
    record.Key.VirtualKeyCode = virtualKey;
    record.Key.AsciiChar = character;
    return record;
}

void MemoryConsole::TypeKey(uint16_t virtualKey, uint8_t character) {
    Push(KeyRecord(virtualKey, character, true));
    Push(KeyRecord(virtualKey, character, false));
}

void MemoryConsole::TypeText(std::string_view text) {
    for (unsigned char c : text) {
        // Letters use their upper-case code as the key: 'a' gives key 65 with character 97.
        uint16_t key = std::isalpha(c) ? static_cast<uint16_t>(std::toupper(c)) : c;
        if (c == '\r') key = vk::Return;
        TypeKey(key, c);
    }
}

bool MemoryConsole::SetFullScreen() {
    fullScreenAsked_ = true;
    return false;
}

void MemoryConsole::Pump() {
    ++peeks_;
    clock_.Counter();
}

}  // namespace platform::memory
