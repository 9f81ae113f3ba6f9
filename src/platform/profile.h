// Profile service: keys and values in the sections of an INI file, as the
// private-profile calls of the system read and write them.
#pragma once

#include <cstddef>
#include <string>

#include "platform/system.h"

namespace platform {

// A settings file is a few lines: one larger than this is not a settings
// file the program wrote, and is neither read nor written.
inline constexpr std::size_t MaxSettingsFileBytes = 64 * 1024;
inline const char* const SettingsFileTooLarge = "larger than 64 KiB, the most a settings file may hold";

class Profile {
public:
    virtual ~Profile() = default;
    // The value of `key` in `section` of the file at `path`; `fallback` when
    // the file, the section or the key is missing, or the file is too large.
    virtual std::string GetString(const std::string& path, const std::string& section, const std::string& key,
                                  const std::string& fallback) = 0;
    // Set `key` in `section`, creating the file, section or key when missing
    // and keeping the rest of the file as it stands; fails for a file too
    // large to be one.
    virtual FileChange WriteString(const std::string& path, const std::string& section, const std::string& key,
                                   const std::string& value) = 0;
};

Profile& profile();

}  // namespace platform
