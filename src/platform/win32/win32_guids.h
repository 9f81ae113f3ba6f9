// New GUIDs from COM, in their registry string form.
#pragma once

#include "platform/guid.h"

namespace platform::win32 {

class Win32Guids : public Guids {
public:
    bool NewGuidString(std::string& text) override;
};

}  // namespace platform::win32
