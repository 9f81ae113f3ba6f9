/*
 * Hands console events over as the platform's own records, one at a time, and checks for a quit
 * before touching the buffer. Peek leaves the event in place and returns at once; Read removes it,
 * waiting for one if need be.
 */
#include "platform/win32/win32_console_input.h"

#include "platform/win32/quit_signal.h"
#include "platform/win32/windows_api.h"

namespace platform::win32 {
namespace {

InputRecord RecordOf(const INPUT_RECORD& native) {
    InputRecord record;
    record.EventType = native.EventType;
    // The native event is a union, so its key member is read only for key events; others pass on
    // just their type.
    if (native.EventType == KEY_EVENT) {
        const KEY_EVENT_RECORD& key = native.Event.KeyEvent;
        record.Key.KeyDown = key.bKeyDown != 0;
        record.Key.RepeatCount = key.wRepeatCount;
        record.Key.VirtualKeyCode = key.wVirtualKeyCode;
        record.Key.VirtualScanCode = key.wVirtualScanCode;
        record.Key.AsciiChar = static_cast<uint8_t>(key.uChar.AsciiChar);
        record.Key.ControlKeyState = key.dwControlKeyState;
    }
    return record;
}

}  // namespace

bool Win32ConsoleInput::Peek(InputRecord& record) {
    ThrowIfQuitRequested();
    INPUT_RECORD native{};
    DWORD count = 0;
    if (!PeekConsoleInputA(handle_, &native, 1, &count) || count == 0) return false;
    record = RecordOf(native);
    return true;
}

void Win32ConsoleInput::Read(InputRecord& record) {
    HANDLE waitFor[] = {handle_, QuitEvent()};
    while (true) {
        ThrowIfQuitRequested();
        INPUT_RECORD native{};
        DWORD count = 0;
        // Read only what is there, so the wait below is the one place that blocks.
        if (PeekConsoleInputA(handle_, &native, 1, &count) && count > 0 &&
            ReadConsoleInputA(handle_, &native, 1, &count) && count > 0) {
            record = RecordOf(native);
            return;
        }
        // Either handle wakes the loop, which then looks for a quit first, so a quit wins over
        // input that arrived with it.
        WaitForMultipleObjects(2, waitFor, FALSE, INFINITE);
    }
}

void Win32ConsoleInput::Flush() { FlushConsoleInputBuffer(handle_); }

}  // namespace platform::win32
