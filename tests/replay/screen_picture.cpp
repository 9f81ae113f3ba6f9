/*
 * Reduces a screen image to a hash for comparing and to a text picture for reading when a
 * comparison fails.
 */
#include "replay/screen_picture.h"

#include <cstdio>

namespace replay {
namespace {

// Several glyphs share one sign, so two screens with different hashes can give the same picture.
char AsciiOf(uint8_t glyph) {
    switch (glyph) {
    case 205: return '=';
    case 186: return '|';
    case 187:
    case 188:
    case 200:
    case 201:
    case 203:
    case 204:
    case 181:
    case 198: return '+';
    case 219: return '#';
    case 234: return '@';
    case 16: return '>';
    case 17: return '<';
    case 30: return '^';
    case 31: return 'v';
    case 0: return ' ';
    default: return glyph >= 32 && glyph < 127 ? static_cast<char>(glyph) : '?';
    }
}

}  // namespace

std::string ScreenHash(const platform::ScreenImage& cells, bool colours) {
    // Recorded expectations hold these hashes: changing a constant or the order of the bytes means
    // recording all of them again.
    uint64_t hash = 14695981039346656037ull;
    auto mix = [&hash](uint8_t byte) {
        hash ^= byte;
        hash *= 1099511628211ull;
    };
    for (const platform::CharInfo& cell : cells) {
        mix(cell.Char);
        if (colours) {
            mix(static_cast<uint8_t>(cell.Attributes & 0xFF));
            mix(static_cast<uint8_t>(cell.Attributes >> 8));
        }
    }
    // Sixteen digits and the closing zero.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

std::string ScreenPicture(const platform::ScreenImage& cells) {
    std::string picture;
    for (int y = 0; y < platform::ScreenHeight; ++y) {
        // The trimming below stops at the previous row's line break, so a blank row becomes an
        // empty line.
        for (int x = 0; x < platform::ScreenWidth; ++x) picture += AsciiOf(cells[y * platform::ScreenWidth + x].Char);
        while (picture.ends_with(' ')) picture.pop_back();
        picture += '\n';
    }
    return picture;
}

}  // namespace replay
