// Score tables as the end-to-end tests write and look for them: the text of a
// table, and the names games upload theirs under.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace e2e {

// Every line followed by CR LF, as the game writes a score file.
inline std::string Table(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

// A GUID name in braces, as a game's upload has.
inline bool IsUpload(std::string_view name) { return name.size() == 38 && name.front() == '{' && name.back() == '}'; }

}  // namespace e2e
