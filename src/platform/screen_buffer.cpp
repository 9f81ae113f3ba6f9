#include "platform/screen_buffer.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <string>

#include "platform/hot_path.h"

namespace platform {
namespace {

bool Inside(COORD at) { return at.X >= 0 && at.X < ScreenWidth && at.Y >= 0 && at.Y < ScreenHeight; }

// The cells a fill of `count` from `at` covers, clipped to the buffer.
std::pair<int, int> FillRange(int count, COORD at) {
    if (!Inside(at) || count <= 0) return {0, 0};
    int first = at.Y * ScreenWidth + at.X;
    // A fill runs on across row ends and stops at the last cell: 10 cells from (78, 49) start at
    // 3998 and end at 4000, so two are set.
    return {first, std::min(ScreenCells, first + count)};
}

// One test per byte of a run: the controls as bits of a mask.
inline bool IsControl(unsigned char byte) {
    constexpr uint32_t Controls = 1u << '\a' | 1u << '\b' | 1u << '\t' | 1u << '\n' | 1u << '\r';
    return byte < 32 && (Controls >> byte & 1) != 0;
}

// How many of the first `limit` bytes of `bytes` (at least one) come before a
// control byte. Eight at a time while none of them is below 32, as every
// control is: a word test with no branch per byte.
size_t GlyphsBeforeControl(std::string_view bytes, size_t limit) {
    constexpr uint64_t Ones = 0x0101010101010101, Highs = 0x8080808080808080;
    size_t count = 1;
    for (uint64_t word; count + sizeof word <= limit; count += sizeof word) {
        std::memcpy(&word, bytes.data() + count, sizeof word);
        if (((word - 32 * Ones) & ~word & Highs) != 0) break;  // some byte is below 32
    }
    while (count < limit && !IsControl(static_cast<unsigned char>(bytes[count]))) ++count;
    return count;
}

// A cell as one word, its padding byte zero: one store a cell, not one a
// member, and one test whether a cell already holds it.
static_assert(sizeof(CharInfo) == 4 && offsetof(CharInfo, Char) == 0 && offsetof(CharInfo, Attributes) == 2);
constexpr uint32_t CellMask = std::endian::native == std::endian::little ? 0xFFFF00FF : 0xFF00FFFF;

inline uint32_t CellWord(uint8_t glyph, uint16_t attribute) {
    return std::endian::native == std::endian::little ? glyph | uint32_t{attribute} << 16
                                                      : uint32_t{glyph} << 24 | attribute;
}

inline uint32_t GlyphWord(std::string_view glyphs, size_t at, uint16_t attribute) {
    return CellWord(static_cast<uint8_t>(glyphs[at]), attribute);
}

inline bool Holds(const CharInfo& cell, uint32_t word) {
    uint32_t held;
    std::memcpy(&held, &cell, sizeof held);
    return ((held ^ word) & CellMask) == 0;
}

inline void StoreCell(CharInfo& cell, uint32_t word) { std::memcpy(static_cast<void*>(&cell), &word, sizeof word); }

}  // namespace

ScreenBuffer::ScreenBuffer() {
    cells_.fill(CharInfo{' ', 7});
}

HOT_PATH void ScreenBuffer::MarkChanged(int firstCell, int endCell) {
    if (firstCell >= endCell) return;
    changes_.MarkCells(firstCell, endCell);
    ++version_;
}

template <typename Value>
void ScreenBuffer::Fill(Value CharInfo::*field, Value value, int count, COORD at) {
    auto [first, last] = FillRange(count, at);
    int changedFirst = last, changedEnd = first;
    for (int i = first; i < last; ++i) {
        if (cells_[i].*field == value) continue;
        cells_[i].*field = value;
        changedFirst = std::min(changedFirst, i);
        changedEnd = i + 1;
    }
    MarkChanged(changedFirst, changedEnd);
}

void ScreenBuffer::FillCharacters(uint8_t ch, int count, COORD at) { Fill(&CharInfo::Char, ch, count, at); }

void ScreenBuffer::FillAttributes(uint16_t attribute, int count, COORD at) {
    Fill(&CharInfo::Attributes, attribute, count, at);
}

bool ScreenBuffer::ReadScreen(ScreenImage& image) {
    image = cells_;
    return true;
}

bool ScreenBuffer::WriteScreen(const ScreenImage& image) {
    cells_ = image;
    MarkChanged(0, ScreenCells);
    return true;
}

HOT_PATH void ScreenBuffer::SetTextAttribute(uint16_t attribute) { attribute_ = attribute; }

HOT_PATH bool ScreenBuffer::SetCursorPosition(COORD at) {
    if (!Inside(at)) return false;
    cursor_ = at;
    cursorBelow_ = false;
    return true;
}

HOT_PATH void ScreenBuffer::Put(uint8_t glyph) {
    if (cursorBelow_) return;  // past the bottom-right cell: nothing scrolls, the rest is clipped
    const int at = cursor_.Y * ScreenWidth + cursor_.X;
    const uint32_t word = CellWord(glyph, attribute_);
    if (!Holds(cells_[at], word)) {
        StoreCell(cells_[at], word);
        MarkChanged(at, at + 1);
    }
    if (cursor_.X < ScreenWidth - 1) {
        ++cursor_.X;
    } else if (cursor_.Y < ScreenHeight - 1) {
        cursor_ = COORD{0, static_cast<int16_t>(cursor_.Y + 1)};
    } else {
        cursorBelow_ = true;
    }
}

// The leading glyphs of `glyphs` (at least one) up to a control byte that
// fit on the cursor's row, put as Put would put them one by one; how many
// were taken. How many is found first, then the cells at either end that
// already hold their glyph, so that the cells between are stored in one
// plain loop.
HOT_PATH size_t ScreenBuffer::PutRun(std::string_view glyphs) {
    const size_t room =
        cursorBelow_ ? glyphs.size() : std::min(static_cast<size_t>(ScreenWidth - cursor_.X), glyphs.size());
    const size_t count = GlyphsBeforeControl(glyphs, room);
    if (cursorBelow_) return count;  // past the bottom-right cell: clipped
    const int first = cursor_.Y * ScreenWidth + cursor_.X;
    CharInfo* const cells = &cells_[first];
    const uint16_t attribute = attribute_;  // read once, not after every store to a cell
    size_t changedFirst = 0, changedEnd = count - 1;  // the last glyph goes by Put
    while (changedFirst < changedEnd && Holds(cells[changedFirst], GlyphWord(glyphs, changedFirst, attribute)))
        ++changedFirst;
    while (changedEnd > changedFirst && Holds(cells[changedEnd - 1], GlyphWord(glyphs, changedEnd - 1, attribute)))
        --changedEnd;
    for (size_t i = changedFirst; i < changedEnd; ++i) StoreCell(cells[i], GlyphWord(glyphs, i, attribute));
    MarkChanged(first + static_cast<int>(changedFirst), first + static_cast<int>(changedEnd));
    cursor_.X = static_cast<int16_t>(cursor_.X + count - 1);
    Put(static_cast<uint8_t>(glyphs[count - 1]));  // the last one by Put: it moves the cursor on
    return count;
}

HOT_PATH void ScreenBuffer::Write(std::string_view bytes) {
    for (size_t at = 0; at < bytes.size();) {
        const auto byte = static_cast<unsigned char>(bytes[at]);
        if (!IsControl(byte)) {
            at += PutRun(bytes.substr(at));
            continue;
        }
        ++at;
        switch (byte) {
        case '\r':
            cursor_.X = 0;
            cursorBelow_ = false;
            break;
        case '\n':
            cursor_.X = 0;
            if (cursor_.Y < ScreenHeight - 1) ++cursor_.Y;
            cursorBelow_ = false;
            break;
        case '\b':
            if (cursor_.X > 0 && !cursorBelow_) --cursor_.X;
            break;
        case '\t':
            do Put(' ');
            while (cursor_.X % 8 != 0 && !cursorBelow_);
            break;
        case '\a': break;
        }
    }
}

void ScreenBuffer::WriteStdOut(std::string_view bytes) { Write(bytes); }

CursorInfo ScreenBuffer::GetCursorInfo() { return cursorInfo_; }

void ScreenBuffer::SetCursorInfo(CursorInfo info) { cursorInfo_ = info; }

bool ScreenBuffer::SetFullScreen() { return false; }

std::string ScreenBuffer::Text(int x, int y, int length) const {
    std::string text;
    for (int i = 0; i < length && x + i < ScreenWidth; ++i) text += static_cast<char>(Cell(x + i, y).Char);
    return text;
}

}  // namespace platform
