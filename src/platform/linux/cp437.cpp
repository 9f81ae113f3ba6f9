#include "platform/linux/cp437.h"

#include <array>
#include <unordered_map>

namespace platform::linux_os {
namespace {

constexpr std::array<char32_t, 256> CodePoints = {
#include "platform/cp437_table.inc"
};

// A glyph's UTF-8 bytes: every code point of the page takes at most three.
struct Utf8Glyph {
    char bytes[3];
    uint8_t length;
};

constexpr Utf8Glyph EncodeUtf8(char32_t c) {
    if (c < 0x80) return {{static_cast<char>(c)}, 1};
    if (c < 0x800) return {{static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))}, 2};
    return {{static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
             static_cast<char>(0x80 | (c & 0x3F))},
            3};
}

// Built at compile time: the renderer looks a glyph up for every cell it compares.
constexpr std::array<Utf8Glyph, 256> Utf8Glyphs = [] {
    std::array<Utf8Glyph, 256> table{};
    for (size_t i = 0; i < table.size(); ++i) table[i] = EncodeUtf8(CodePoints[i]);
    return table;
}();

// Built at compile time, for the same reason.
constexpr std::array<uint8_t, 256> SameGlyphs = [] {
    std::array<uint8_t, 256> table{};
    for (size_t i = 0; i < table.size(); ++i) {
        size_t first = 0;
        while (CodePoints[first] != CodePoints[i]) ++first;
        table[i] = static_cast<uint8_t>(first);
    }
    return table;
}();

}  // namespace

uint8_t Cp437SameGlyph(uint8_t byte) { return SameGlyphs[byte]; }

std::string_view Cp437ToUtf8(uint8_t byte) {
    const Utf8Glyph& glyph = Utf8Glyphs[byte];
    return {glyph.bytes, glyph.length};
}

int Cp437FromUnicode(char32_t codePoint) {
    static const std::unordered_map<char32_t, int> bytes = [] {
        std::unordered_map<char32_t, int> table;
        for (int i = 255; i >= 1; --i) table[CodePoints[i]] = i;
        return table;
    }();
    if (codePoint >= 0x20 && codePoint < 0x7F) return static_cast<int>(codePoint);
    auto found = bytes.find(codePoint);
    return found == bytes.end() ? -1 : found->second;
}

}  // namespace platform::linux_os
