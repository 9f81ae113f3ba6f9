// A libvterm terminal of 80 x 50 that takes the bytes a program writes and
// is read back cell by cell, and the cells a screen image should give on it.
#pragma once

#include <vterm.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/linux/cp437.h"
#include "platform/types.h"

namespace term_test {

// What a terminal cell shows. Colours are ANSI indices 0-15, or -1 for the
// terminal's default colour or any colour outside those sixteen.
struct TermCell {
    char32_t ch = U' ';
    int fg = -1;
    int bg = -1;
    bool styled = false;  // bold, underline, italic, blink, reverse, strike or a font
    friend bool operator==(const TermCell&, const TermCell&) = default;
};

inline std::string Describe(const TermCell& cell) {
    char text[96];
    std::snprintf(text, sizeof text, "U+%04X fg %d bg %d%s", static_cast<unsigned>(cell.ch), cell.fg, cell.bg,
                  cell.styled ? " styled" : "");
    return text;
}

// How GoogleTest prints a cell.
inline void PrintTo(const TermCell& cell, std::ostream* out) { *out << Describe(cell); }

class VirtualTerminal {
public:
    explicit VirtualTerminal(int cols = platform::ScreenWidth, int rows = platform::ScreenHeight)
        : vt_(vterm_new(rows, cols)), cols_(cols), rows_(rows) {
        vterm_set_utf8(vt_, 1);
        vterm_output_set_callback(vt_, &VirtualTerminal::CollectOutput, this);
        screen_ = vterm_obtain_screen(vt_);
        vterm_screen_enable_altscreen(screen_, 1);
        vterm_screen_reset(screen_, 1);
    }
    ~VirtualTerminal() { vterm_free(vt_); }
    VirtualTerminal(const VirtualTerminal&) = delete;
    VirtualTerminal& operator=(const VirtualTerminal&) = delete;

    void Feed(std::string_view bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }

    TermCell Cell(int col, int row) const {
        VTermScreenCell cell{};
        vterm_screen_get_cell(screen_, VTermPos{row, col}, &cell);
        const VTermScreenCellAttrs& a = cell.attrs;
        return TermCell{
            cell.chars[0] == 0 ? U' ' : static_cast<char32_t>(cell.chars[0]),
            PaletteIndex(cell.fg),
            PaletteIndex(cell.bg),
            a.bold || a.underline || a.italic || a.blink || a.reverse || a.strike || a.font,
        };
    }

    // The top-left 80 x 50 cells, row after row.
    std::vector<TermCell> Cells() const {
        std::vector<TermCell> cells;
        cells.reserve(platform::ScreenCells);
        for (int row = 0; row < platform::ScreenHeight; ++row) {
            for (int col = 0; col < platform::ScreenWidth; ++col) cells.push_back(Cell(col, row));
        }
        return cells;
    }

    // The UTF-8 text of `length` cells from (col, row) along the row.
    std::string Text(int col, int row, int length) const {
        std::string text;
        for (int x = col; x < col + length; ++x) AppendUtf8(text, Cell(x, row).ch);
        return text;
    }

    VTermPos Cursor() const {
        VTermPos pos{};
        vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
        return pos;
    }

    // What the terminal wrote back (answers to queries) since the last call.
    std::string TakeOutput() { return std::exchange(output_, {}); }

    int Cols() const { return cols_; }
    int Rows() const { return rows_; }

private:
    static void CollectOutput(const char* bytes, size_t length, void* self) {
        static_cast<VirtualTerminal*>(self)->output_.append(bytes, length);
    }

    // libvterm 0.1.4 keeps SGR 30-37/90-97 as palette indices; RGB colours
    // are matched back to the palette, the default colours stay -1.
    int PaletteIndex(VTermColor colour) const {
        if (VTERM_COLOR_IS_DEFAULT_FG(&colour) || VTERM_COLOR_IS_DEFAULT_BG(&colour)) return -1;
        if (VTERM_COLOR_IS_INDEXED(&colour)) {
            return colour.indexed.idx < 16 ? colour.indexed.idx : -1;
        }
        for (int index = 0; index < 16; ++index) {
            VTermColor entry;
            vterm_state_get_palette_color(vterm_obtain_state(vt_), index, &entry);
            vterm_screen_convert_color_to_rgb(screen_, &entry);
            if (entry.rgb.red == colour.rgb.red && entry.rgb.green == colour.rgb.green &&
                entry.rgb.blue == colour.rgb.blue) {
                return index;
            }
        }
        return -1;
    }

    static void AppendUtf8(std::string& out, char32_t c) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }

    VTerm* vt_;
    ::VTermScreen* screen_;
    int cols_;
    int rows_;
    std::string output_;
};

// The code point of the glyph a code page 437 byte shows.
inline char32_t Cp437CodePoint(uint8_t byte) {
    static const std::array<char32_t, 256> codePoints = [] {
        std::array<char32_t, 256> table{};
        for (int i = 0; i < 256; ++i) {
            std::string_view utf8 = platform::linux_os::Cp437ToUtf8(static_cast<uint8_t>(i));
            auto unit = [&](size_t k) { return char32_t{static_cast<uint8_t>(utf8[k])}; };
            if (utf8.size() == 1) {
                table[i] = unit(0);
            } else if (utf8.size() == 2) {
                table[i] = (unit(0) & 0x1F) << 6 | (unit(1) & 0x3F);
            } else if (utf8.size() == 3) {
                table[i] = (unit(0) & 0x0F) << 12 | (unit(1) & 0x3F) << 6 | (unit(2) & 0x3F);
            } else {
                table[i] = 0xFFFD;
            }
        }
        return table;
    }();
    return codePoints[byte];
}

// ANSI index of a console colour nibble (blue 1, green 2, red 4, intensity 8).
inline int AnsiColour(int nibble) {
    int red = (nibble >> 2) & 1, green = (nibble >> 1) & 1, blue = nibble & 1;
    return red | green << 1 | blue << 2 | (nibble & 8);
}

inline TermCell ExpectedCell(platform::CharInfo cell) {
    return TermCell{Cp437CodePoint(cell.Char), AnsiColour(cell.Attributes & 0xF),
                    AnsiColour((cell.Attributes >> 4) & 0xF), false};
}

inline std::vector<TermCell> ExpectedCells(const platform::ScreenImage& image) {
    std::vector<TermCell> cells;
    cells.reserve(image.size());
    for (const platform::CharInfo& cell : image) cells.push_back(ExpectedCell(cell));
    return cells;
}

// Whole 80 x 50 screens compared; a failure names the first differing cell.
inline ::testing::AssertionResult SameCells(const std::vector<TermCell>& expected,
                                            const std::vector<TermCell>& actual) {
    if (expected.size() != actual.size()) {
        return ::testing::AssertionFailure()
               << "screen sizes differ: " << expected.size() << " vs " << actual.size() << " cells";
    }
    int differing = 0, first = -1;
    for (size_t i = 0; i < expected.size(); ++i) {
        if (expected[i] == actual[i]) continue;
        if (first < 0) first = static_cast<int>(i);
        ++differing;
    }
    if (first < 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << differing << " cells differ, first at column "
                                         << first % platform::ScreenWidth << " row " << first / platform::ScreenWidth
                                         << ": expected " << Describe(expected[first]) << ", terminal shows "
                                         << Describe(actual[first]);
}

}  // namespace term_test
