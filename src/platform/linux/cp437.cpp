/*
 * Converts between code page 437 bytes and Unicode through one 256-entry table, from which a UTF-8
 * array and a reverse map are each built on first use and then kept.
 */
#include "platform/linux/cp437.h"

#include <array>
#include <string>
#include <unordered_map>

namespace platform::linux_os {
namespace {

constexpr std::array<char32_t, 256> CodePoints = {
#include "platform/cp437_table.inc"
};

std::string EncodeUtf8(char32_t c) {
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        // Three bytes reach only U+FFFF, so table entries must not exceed it.
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

const std::array<std::string, 256>& Utf8Glyphs() {
    static const std::array<std::string, 256> glyphs = [] {
        std::array<std::string, 256> table;
        for (int i = 0; i < 256; ++i) table[i] = EncodeUtf8(CodePoints[i]);
        return table;
    }();
    return glyphs;
}

}  // namespace

// The view points into the static array, so callers may keep it.
std::string_view Cp437ToUtf8(uint8_t byte) { return Utf8Glyphs()[byte]; }

int Cp437FromUnicode(char32_t codePoint) {
    static const std::unordered_map<char32_t, int> bytes = [] {
        std::unordered_map<char32_t, int> table;
        // Counting down lets the lowest byte win when entries share a code point; byte 0 is left
        // out and never returned.
        for (int i = 255; i >= 1; --i) table[CodePoints[i]] = i;
        return table;
    }();
    if (codePoint >= 0x20 && codePoint < 0x7F) return static_cast<int>(codePoint);
    auto found = bytes.find(codePoint);
    return found == bytes.end() ? -1 : found->second;
}

}  // namespace platform::linux_os
