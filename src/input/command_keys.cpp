/*
 * Turns one console key event into a command code; the virtual key decides first, and the typed
 * character counts only where that key has no command.
 */
#include "console/console_screen.h"
#include "input/keyboard_ctrl.h"
#include "platform/console.h"
#include "platform/hot_path.h"

namespace KeyboardCTRL {

bool SoundOn = true;

namespace {

int32_t CommandOfCharacter(uint8_t character) {
    switch (character) {
    case 'N':
    case 'n': return CmdEscape;
    case 'Y':
    case 'y': return CmdYes;
    case '?': return CmdHelp;  // for terminals that keep F1 for their own help
    default: return CmdNone;
    }
}

}  // namespace

HOT_PATH int32_t ReadCommandKey() {
    platform::InputRecord record;
    // Read is reached only once Peek has found a record, so an empty queue never holds up the
    // caller.
    if (!ConsoleScreen::InputHandle->Peek(record)) return CmdNone;
    ConsoleScreen::InputHandle->Read(record);
    // The event is already consumed here, so CmdNone does not mean that the queue is empty.
    if (record.EventType != platform::KeyEvent || !record.Key.KeyDown) return CmdNone;

    int32_t command = CommandOfCharacter(record.Key.AsciiChar);
    switch (record.Key.VirtualKeyCode) {
    case platform::vk::Escape: return CmdEscape;
    case platform::vk::F(1): return CmdHelp;
    case platform::vk::F(3): return CmdControls;
    case platform::vk::F(5): return CmdScores;
    case platform::vk::F(9): return CmdPause;
    // The flip happens during the read itself, so callers get no command code for it.
    case platform::vk::F(12): SoundOn = !SoundOn; return command;
    default: return command;
    }
}

}  // namespace KeyboardCTRL
