#include "platform/linux/terminal_renderer.h"

#include <gtest/gtest.h>

#include <bitset>
#include <cstdint>
#include <deque>
#include <iterator>
#include <random>
#include <string>
#include <utility>

#include "platform/screen_buffer.h"
#include "support/vterm_screen.h"

namespace {

using platform::CharInfo;
using platform::ScreenCells;
using platform::ScreenHeight;
using platform::ScreenImage;
using platform::ScreenWidth;
using platform::linux_os::TerminalRenderer;
using term_test::ExpectedCells;
using term_test::SameCells;
using term_test::VirtualTerminal;

// Console attributes: the low four bits are the text colour and the next four the background, so
// all of these draw on black.
constexpr uint16_t Blank = 0x07, Frame = 0x0B, SnakeHead = 0x0E, SnakeBody = 0x0A;

// Cells lie row by row: column 5 of row 2 is index 2 * 80 + 5 = 165. Both col and row must already
// lie inside the image.
CharInfo& At(ScreenImage& image, int col, int row) { return image[row * ScreenWidth + col]; }

// Random cells and changes: some of the few glyphs and colours the game
// draws with, so that neighbouring cells often share a colour, some anything.
class CellSource {
public:
    // A fixed seed makes a run repeatable, so the step number in a failure message can be reached
    // again.
    explicit CellSource(unsigned seed) : engine_(seed) {}

    // Both ends are included, so Below(9) gives 0 to 8; n must be at least 1.
    int Below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(engine_); }

    CharInfo AnyCell() { return {static_cast<uint8_t>(Below(256)), static_cast<uint16_t>(Below(256))}; }

    CharInfo GameCell() {
        // Byte 0 and the space are both listed, so changes between two blanks that look alike come
        // up often.
        static constexpr uint8_t Glyphs[] = {' ', 0, 219, 16, 31, 205, 186, 'A', 'z', 234};
        static constexpr uint16_t Colours[] = {Blank, Frame, SnakeHead, SnakeBody, 0x00, 0x1F};
        return {Glyphs[Below(std::size(Glyphs))], Colours[Below(std::size(Colours))]};
    }

    CharInfo MixedCell() { return Below(3) == 0 ? AnyCell() : GameCell(); }

    ScreenImage RandomImage() {
        ScreenImage image;
        for (CharInfo& cell : image) cell = AnyCell();
        return image;
    }

    // One random change of the kinds a game frame makes, and some it does not.
    void Mutate(ScreenImage& image) {
        // Both are drawn for every change, even where the chosen case uses neither or just the
        // row.
        int row = Below(ScreenHeight), col = Below(ScreenWidth);
        switch (Below(9)) {
        case 0: Set(image, col, row, MixedCell()); break;
        case 1:  // a run that may go on into the next rows
            // The run is 1 to 90 cells long and stops at the last cell. From column 75 of row 3
            // (index 315), ten cells end at index 324, column 4 of row 4.
            for (int i = row * ScreenWidth + col, end = i + 1 + Below(90); i < end && i < ScreenCells; ++i) {
                Set(image, i % ScreenWidth, i / ScreenWidth, MixedCell());
            }
            break;
        case 2:
            for (int x = 0; x < ScreenWidth; ++x) Set(image, x, row, MixedCell());
            break;
        // The bottom right cell is the hard one with auto-wrap on: a character printed there
        // leaves a wrap pending, and the next one would scroll the screen.
        case 3: Set(image, ScreenWidth - 1, ScreenHeight - 1, MixedCell()); break;
        case 4: Set(image, ScreenWidth - 1, row, MixedCell()); break;
        case 5:  // colours only
            for (int x = col, end = col + 1 + Below(6); x < end && x < ScreenWidth; ++x) {
                // Keeps the glyph and takes just the colours of a random cell, which the renderer
                // must still notice as a change.
                Set(image, x, row, {At(image, x, row).Char, MixedCell().Attributes});
            }
            break;
        case 6:  // a few scattered cells
            for (int n = 2 + Below(4); n > 0; --n) {
                Set(image, Below(ScreenWidth), Below(ScreenHeight), GameCell());
            }
            break;
        case 7: {  // next to the last change, where the cursor was left
            // Up to three columns and one row away from the last change. A position off the screen
            // is dropped, so such a step renders an unchanged image.
            int x = lastCol_ + Below(7) - 3, y = lastRow_ + Below(3) - 1;
            if (x >= 0 && x < ScreenWidth && y >= 0 && y < ScreenHeight) {
                Set(image, x, y, GameCell());
            }
            break;
        }
        default: {  // a blank that looks the same
            CharInfo cell = At(image, col, row);
            // A space becomes byte 0 and anything else becomes a space, so a cell that showed a
            // glyph is erased here in its own colours.
            uint8_t sameLook = cell.Char == ' ' ? 0 : ' ';
            Set(image, col, row, {sameLook, cell.Attributes});
        }
        }
    }

private:
    // Changes go through here rather than through At, because case 7 of Mutate needs the position
    // of the last one.
    void Set(ScreenImage& image, int col, int row, CharInfo cell) {
        At(image, col, row) = cell;
        lastCol_ = col;
        lastRow_ = row;
    }

    std::mt19937 engine_;
    int lastCol_ = 0, lastRow_ = 0;
};

ScreenImage GameScreen() {
    ScreenImage image;
    image.fill({' ', Blank});
    // The frame starts at row 1; row 0 above it stays blank.
    for (int x = 0; x < ScreenWidth; ++x) {
        At(image, x, 1) = At(image, x, ScreenHeight - 1) = {205, Frame};
    }
    for (int y = 1; y < ScreenHeight; ++y) {
        At(image, 0, y) = At(image, ScreenWidth - 1, y) = {186, Frame};
    }
    // The corners come last because both loops above have written edge glyphs into them.
    At(image, 0, 1) = {201, Frame};
    At(image, ScreenWidth - 1, 1) = {187, Frame};
    At(image, 0, ScreenHeight - 1) = {200, Frame};
    At(image, ScreenWidth - 1, ScreenHeight - 1) = {188, Frame};
    return image;
}

// A terminal as the glue sets it up, and a renderer drawing into it.
struct Replay {
    explicit Replay(bool autoWrap = false, int cols = ScreenWidth, int rows = ScreenHeight) : terminal(cols, rows) {
        // "?25l" hides the cursor and "?7l" turns auto-wrap off; with autoWrap the second is not
        // sent and the terminal keeps its own setting.
        terminal.Feed(autoWrap ? "\x1b[?25l" : "\x1b[?25l\x1b[?7l");
    }
    // Draws and feeds in one step, so that the terminal and the renderer's memory of it stay
    // alike. The bytes are returned for tests that measure them.
    std::string Show(const ScreenImage& image) {
        std::string bytes = renderer.Render(image);
        terminal.Feed(bytes);
        return bytes;
    }
    VirtualTerminal terminal;
    TerminalRenderer renderer;
};

// The glue turns auto-wrap off; the bytes must not depend on it either way.
class RendererReplay : public ::testing::TestWithParam<bool> {};

INSTANTIATE_TEST_SUITE_P(AutoWrap, RendererReplay, ::testing::Values(false, true),
                         [](const auto& wrap) { return wrap.param ? "On" : "Off"; });

TEST_P(RendererReplay, FullRepaintShowsRandomScreens) {
    CellSource source(1);
    for (int screen = 0; screen < 10; ++screen) {
        // A new renderer for each screen has nothing to compare with, so each Show is a full
        // repaint.
        Replay replay(GetParam());
        ScreenImage image = source.RandomImage();
        replay.Show(image);
        ASSERT_TRUE(SameCells(ExpectedCells(image), replay.terminal.Cells())) << "screen " << screen;
    }
}

TEST_P(RendererReplay, DiffedRendersFollowRandomChanges) {
    CellSource source(2);
    // One renderer lives through all the steps, so an error in its remembered cells or cursor
    // position carries on into later ones.
    Replay replay(GetParam());
    ScreenImage image = GameScreen();
    replay.Show(image);
    for (int step = 0; step < 1000; ++step) {
        source.Mutate(image);
        replay.Show(image);
        ASSERT_TRUE(SameCells(ExpectedCells(image), replay.terminal.Cells())) << "step " << step;
        // Every hundredth step also checks that the chain of small updates has left the same cells
        // as one full repaint would.
        if (step % 100 == 0) {
            Replay fresh(GetParam());
            fresh.Show(image);
            ASSERT_TRUE(SameCells(fresh.terminal.Cells(), replay.terminal.Cells())) << "step " << step;
        }
    }
}

// The screen buffer names the cells each change may have touched; a render
// that looks only at those must send what a look at every cell sends.
TEST(TerminalRenderer, ChangedCellsOfTheScreenBufferGiveTheBytesOfAFullLook) {
    CellSource source(3);
    platform::ScreenBuffer screen;
    TerminalRenderer byRows, whole;
    for (int step = 0; step < 2000; ++step) {
        const platform::COORD at{static_cast<int16_t>(source.Below(ScreenWidth)),
                                 static_cast<int16_t>(source.Below(ScreenHeight))};
        const CharInfo cell = source.GameCell();
        switch (source.Below(5)) {
        case 0: screen.FillCharacters(cell.Char, source.Below(300), at); break;
        case 1: screen.FillAttributes(cell.Attributes, source.Below(300), at); break;
        case 2: {
            ScreenImage image = screen.Cells();
            source.Mutate(image);
            screen.WriteScreen(image);
            break;
        }
        default:
            screen.SetCursorPosition(at);
            screen.SetTextAttribute(cell.Attributes);
            screen.Write(std::string(static_cast<size_t>(source.Below(120)), static_cast<char>(cell.Char)) + "\r\nx");
        }
        if (source.Below(3) != 0) continue;  // several changes between renders now and then
        ASSERT_EQ(byRows.Render(screen.Cells(), screen.Changes()), whole.Render(screen.Cells())) << "step " << step;
        screen.ForgetChanges();
    }
}

// Marked cells are compared two at a time: a change in any column, at either
// end of the row or either side of a pair, is found and drawn once, whether
// the whole row is marked or the cell alone.
TEST(TerminalRenderer, FindsAChangeInAnyColumnOfAMarkedRow) {
    Replay replay;
    ScreenImage image = GameScreen();
    replay.Show(image);
    constexpr int Row = 20;
    for (bool alone : {false, true}) {
        for (int col = 0; col < ScreenWidth; ++col) {
            platform::ChangedCells marked;
            if (alone) marked.Mark(Row, col, col + 1);
            else marked.Mark(Row, 0, ScreenWidth);
            for (CharInfo cell : {CharInfo{'#', Blank}, CharInfo{'#', SnakeHead}}) {  // the glyph, then the colour
                At(image, col, Row) = cell;
                replay.terminal.Feed(replay.renderer.Render(image, marked));
                ASSERT_TRUE(SameCells(ExpectedCells(image), replay.terminal.Cells())) << "column " << col;
                ASSERT_EQ(replay.renderer.Render(image, marked), "") << "column " << col;
            }
        }
    }
}

TEST(TerminalRenderer, SendsNothingWhenNothingLooksDifferent) {
    struct Case {
        const char* name;
        CharInfo before, after;
    };
    const Case cases[] = {
        {"same cell", {'x', 0x1F}, {'x', 0x1F}},
        {"byte 0 and space are both blank", {' ', Blank}, {0, Blank}},
        {"attribute bits above the colours", {'x', 0x1F}, {'x', 0x801F}},
    };
    for (const Case& c : cases) {
        TerminalRenderer renderer;
        ScreenImage image = GameScreen();
        At(image, 79, 49) = c.before;
        // The first render paints everything and its bytes are dropped; the one after the change
        // is the one that must be empty.
        renderer.Render(image);
        At(image, 79, 49) = c.after;
        EXPECT_EQ(renderer.Render(image), "") << c.name;
    }
}

TEST(TerminalRenderer, InvalidateRepaintsOverAnyTerminalState) {
    // The terminal is 90 x 55, larger than the image, so that the clearing of the cells outside
    // the image can be seen too.
    Replay replay(false, ScreenWidth + 10, ScreenHeight + 5);
    ScreenImage image = GameScreen();
    replay.Show(image);
    At(image, 5, 0) = {'x', Blank};  // the renderer's cursor ends up on the top row
    replay.Show(image);
    // The terminal loses its content: styles, colours, junk in and beyond
    // the image, the cursor anywhere.
    for (int row = 0; row < replay.terminal.Rows(); ++row) {
        // Row numbers count from 1 here. The styles are never reset, so they are still in force
        // when the repaint begins and it has to replace them.
        replay.terminal.Feed("\x1b[" + std::to_string(row + 1) + "H\x1b[1;4;7;35;46m" +
                             std::string(static_cast<size_t>(replay.terminal.Cols()), '#'));
    }
    replay.terminal.Feed("\x1b[20;30H");

    EXPECT_EQ(replay.renderer.Render(image), "") << "the renderer cannot know without Invalidate";
    replay.renderer.Invalidate();
    replay.Show(image);

    EXPECT_TRUE(SameCells(ExpectedCells(image), replay.terminal.Cells()));
    // Cleared with the colours of the image's first cell.
    const term_test::TermCell cleared{U' ', 7, 0, false};
    for (int row = 0; row < replay.terminal.Rows(); ++row) {
        // Beside the image the check starts at column 80; in the rows below it, at column 0.
        for (int col = row < ScreenHeight ? ScreenWidth : 0; col < replay.terminal.Cols(); ++col) {
            ASSERT_EQ(replay.terminal.Cell(col, row), cleared) << "column " << col << " row " << row;
        }
    }
}

// A snake step redraws three scattered cells: the new head, the old head
// turned into body, the tail cleared. Walk a snake around turns.
TEST(TerminalRenderer, SnakeStepCostsAtMost40Bytes) {
    struct Move {
        int dx, dy, steps;
        uint8_t headGlyph;
    };
    // From (40, 10) the head turns at (52, 10), (52, 19), (32, 19), (32, 13) and (35, 13) and
    // stops at (35, 43), inside the frame all the way.
    const Move path[] = {{1, 0, 12, 16}, {0, 1, 9, 31}, {-1, 0, 20, 17}, {0, -1, 6, 30}, {1, 0, 3, 16}, {0, 1, 30, 31}};
    Replay replay;
    ScreenImage image = GameScreen();
    std::deque<std::pair<int, int>> snake;  // head first
    // Seven cells, x from 40 down to 34; the first becomes the front of the deque, the head.
    for (int x = 40; x > 33; --x) {
        snake.emplace_back(x, 10);
        At(image, x, 10) = {219, SnakeBody};
    }
    At(image, 40, 10) = {16, SnakeHead};
    replay.Show(image);

    int step = 0;
    for (const Move& move : path) {
        for (int i = 0; i < move.steps; ++i, ++step) {
            // The pair is copied, so x and y stay valid when the deque changes below.
            auto [x, y] = snake.front();
            At(image, x, y) = {219, SnakeBody};
            snake.emplace_front(x + move.dx, y + move.dy);
            At(image, x + move.dx, y + move.dy) = {move.headGlyph, SnakeHead};
            auto [tailX, tailY] = snake.back();
            At(image, tailX, tailY) = {' ', Blank};
            snake.pop_back();

            // Show must run on each step even if the size check fails, as the next step's bytes
            // build on this one.
            EXPECT_LE(replay.Show(image).size(), 40u) << "step " << step;
            ASSERT_TRUE(SameCells(ExpectedCells(image), replay.terminal.Cells())) << "step " << step;
        }
    }
}

}  // namespace

// A text row written again shifted, as the scrolling ticker is: the cells
// that happen to look the same in between are re-sent when that is shorter
// than any move over them, and moved over otherwise.
TEST(TerminalRenderer, ShiftedTextRowResendsOnlyShortGaps) {
    struct Case {
        const char* name;
        const char* before;
        const char* after;
        int otherColourCol;  // a column of unchanged cells in another colour, or -1
        std::string bytes;
    };
    const Case cases[] = {
        {"one-cell gaps are re-sent", "Hello  world", "ello  world ", -1, "\rello  world "},
        {"a three-byte gap is re-sent", "abXXXcd", "baXXXdc", -1, "\rbaXXXdc"},
        {"a four-byte gap is moved over", "abXXXXcd", "baXXXXdc", -1, "\rba\x1b[7Gdc"},
        {"a one-cell gap of a three-byte glyph is moved over", "ab\333cd", "ba\333dc", -1, "\rba\x1b[Cdc"},
        {"a gap in another colour is moved over", "abXcd", "baXdc", 2, "\rba\x1b[Cdc"},
    };
    constexpr int Row = ScreenHeight - 1;
    for (const Case& c : cases) {
        Replay replay;
        ScreenImage image;
        image.fill({' ', Blank});
        auto write = [&](std::string_view text) {
            for (size_t col = 0; col < text.size(); ++col) {
                At(image, static_cast<int>(col), Row) = {static_cast<uint8_t>(text[col]),
                                                         static_cast<int>(col) == c.otherColourCol ? Frame : Blank};
            }
        };
        write(c.before);
        replay.Show(image);  // ends past the bottom-right cell with the pen on Blank
        write(c.after);
        EXPECT_EQ(replay.Show(image), c.bytes) << c.name;
        EXPECT_TRUE(SameCells(ExpectedCells(image), replay.terminal.Cells())) << c.name;
    }
}
