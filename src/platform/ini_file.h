// INI text, read and edited as the system's private-profile calls do it:
// "[section]" header lines, "key=value" lines, any other lines kept as they are.
// Section and key names match without regard to case, blanks around names and
// values do not count, and the first section of a name is the one used.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::ini {

// The value of `key` in `section`, without the blanks around it and without
// one pair of enclosing quotes; nullopt when the section or the key is missing.
std::optional<std::string> Lookup(std::string_view text, std::string_view section, std::string_view key);

// `text` with `key` in `section` set to `value`. Every other line stays as it
// stands. A missing key is added after the last line of its section, a missing
// section at the end. New lines take the file's line break (CR LF in a file
// without one).
std::string WithValue(std::string_view text, std::string_view section, std::string_view key, std::string_view value);

}  // namespace platform::ini
