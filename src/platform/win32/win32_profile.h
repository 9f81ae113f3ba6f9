// The profile service on the system's private-profile calls.
#pragma once

#include "platform/profile.h"

namespace platform::win32 {

class Win32Profile : public Profile {
public:
    // Both take the path as a full path: given a bare name, the system would
    // look in the Windows directory instead.
    std::string GetString(const std::string& path, const std::string& section, const std::string& key,
                          const std::string& fallback) override;
    FileChange WriteString(const std::string& path, const std::string& section, const std::string& key,
                           const std::string& value) override;
};

}  // namespace platform::win32
