// Small text helpers shared by every layer: ASCII blanks and case, control
// characters, whole-text numbers and path joins. Bytes above 127 are taken as
// they are: no locale is consulted.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::text {

// A space or a tab: the blanks of a settings file.
bool IsSpaceOrTab(char c);
// A byte from 0 to 32: the space and every control character below it.
bool IsSpaceOrBelow(char c);

// `text` without the characters `isBlank` accepts at either end.
std::string_view Trim(std::string_view text, bool (*isBlank)(char) = IsSpaceOrTab);

// "A" to "Z" as "a" to "z"; any other byte as it is.
char AsciiLower(char c);
// Equal, or ordered, with ASCII letters compared without regard to case.
bool EqualNoCase(std::string_view a, std::string_view b);
bool LessNoCase(std::string_view a, std::string_view b);

// A byte below 32, or DEL: what could end or split a line of a protocol.
bool HasControlCharacter(std::string_view text);

// The whole text as a signed 32-bit decimal number, an optional "+" or "-"
// before its digits; none for anything else (blanks, "+-", out of range).
std::optional<int32_t> ParseInt32(std::string_view text);

// `name` in `directory`, with a "/" between them unless the directory ends in
// "/" or "\"; the name alone for an empty directory.
std::string JoinPath(std::string_view directory, std::string_view name);

}  // namespace platform::text
