// Code page 437, the console's glyph set, and Unicode.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace platform::linux_os {

namespace cp437 {

inline constexpr std::array<char32_t, 256> CodePoints = {
#include "platform/cp437_table.inc"
};

// A glyph's UTF-8 bytes: every code point of the page takes at most three.
struct Utf8Glyph {
    char bytes[3];
    uint8_t length;
};
static_assert(sizeof(Utf8Glyph) == 4);

constexpr Utf8Glyph EncodeUtf8(char32_t c) {
    if (c < 0x80) return {{static_cast<char>(c)}, 1};
    if (c < 0x800) return {{static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))}, 2};
    return {{static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
             static_cast<char>(0x80 | (c & 0x3F))},
            3};
}

// Both tables are built at compile time and looked up inline: the renderer
// consults them for every cell it compares or draws.
inline constexpr std::array<Utf8Glyph, 256> Utf8Glyphs = [] {
    std::array<Utf8Glyph, 256> table{};
    for (size_t i = 0; i < table.size(); ++i) table[i] = EncodeUtf8(CodePoints[i]);
    return table;
}();

inline constexpr std::array<uint8_t, 256> SameGlyphs = [] {
    std::array<uint8_t, 256> table{};
    for (size_t i = 0; i < table.size(); ++i) {
        size_t first = 0;
        while (CodePoints[first] != CodePoints[i]) ++first;
        table[i] = static_cast<uint8_t>(first);
    }
    return table;
}();

}  // namespace cp437

// UTF-8 for the glyph of a code page 437 byte (the control range shows its
// graphic glyphs, 0 shows as a blank).
inline std::string_view Cp437ToUtf8(uint8_t byte) {
    const cp437::Utf8Glyph& glyph = cp437::Utf8Glyphs[byte];
    return {glyph.bytes, glyph.length};
}

// The lowest byte whose glyph is that of `byte`: two bytes look the same
// exactly when these are equal.
inline uint8_t Cp437SameGlyph(uint8_t byte) { return cp437::SameGlyphs[byte]; }

// The code page 437 byte for a code point, or -1 when the page has none.
int Cp437FromUnicode(char32_t codePoint);

}  // namespace platform::linux_os
