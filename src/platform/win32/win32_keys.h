// Asynchronous key state, as the system keeps it for the whole desktop.
#pragma once

#include "platform/keys.h"

namespace platform::win32 {

class Win32Keys : public Keys {
public:
    // Raises QuitRequest once the user has asked to quit: the main loop polls here.
    int16_t KeyState(int virtualKey) override;
};

}  // namespace platform::win32
