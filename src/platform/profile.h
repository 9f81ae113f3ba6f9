// Profile service: keys and values in the sections of an INI file, as the
// private-profile calls of the system read and write them.
#pragma once

#include <string>

#include "platform/system.h"

namespace platform {

class Profile {
public:
    virtual ~Profile() = default;
    // The value of `key` in `section` of the file at `path`; `fallback` when
    // the file, the section or the key is missing.
    virtual std::string GetString(const std::string& path, const std::string& section, const std::string& key,
                                  const std::string& fallback) = 0;
    // Set `key` in `section`, creating the file, section or key when missing
    // and keeping the rest of the file as it stands.
    virtual FileChange WriteString(const std::string& path, const std::string& section, const std::string& key,
                                   const std::string& value) = 0;
};

Profile& profile();

}  // namespace platform
