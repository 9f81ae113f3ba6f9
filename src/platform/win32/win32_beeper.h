// The system beeper: a tone that returns when it has ended.
#pragma once

#include "platform/beeper.h"

namespace platform::win32 {

class Win32Beeper : public Beeper {
public:
    void Beep(uint32_t frequency, uint32_t milliseconds) override;
};

}  // namespace platform::win32
