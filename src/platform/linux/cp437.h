// Code page 437, the console's glyph set, and Unicode.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform::linux_os {

// UTF-8 for the glyph of a code page 437 byte (the control range shows its
// graphic glyphs, 0 shows as a blank).
std::string_view Cp437ToUtf8(uint8_t byte);

// The lowest byte whose glyph is that of `byte`: two bytes look the same
// exactly when these are equal.
uint8_t Cp437SameGlyph(uint8_t byte);

// The code page 437 byte for a code point, or -1 when the page has none.
int Cp437FromUnicode(char32_t codePoint);

}  // namespace platform::linux_os
