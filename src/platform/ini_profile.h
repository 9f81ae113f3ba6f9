// The profile service over INI files read and written through the system
// service, so the same code runs on real files and on the tests' temp files.
#pragma once

#include "platform/profile.h"

namespace platform {

class IniProfile : public Profile {
public:
    // An unreadable file gives `fallback`.
    std::string GetString(const std::string& path, const std::string& section, const std::string& key,
                          const std::string& fallback) override;
    // An existing file that cannot be read is never replaced: false.
    FileChange WriteString(const std::string& path, const std::string& section, const std::string& key,
                           const std::string& value) override;
};

}  // namespace platform
