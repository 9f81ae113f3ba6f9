/*
 * Gives a pending quit request the chance to throw before the key state is read.
 */
#include "platform/win32/win32_keys.h"

#include "platform/win32/quit_signal.h"
#include "platform/win32/windows_api.h"

namespace platform::win32 {

int16_t Win32Keys::KeyState(int virtualKey) {
    ThrowIfQuitRequested();
    return GetAsyncKeyState(virtualKey);
}

}  // namespace platform::win32
