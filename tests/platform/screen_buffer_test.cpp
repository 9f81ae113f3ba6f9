// The screen buffer clips every write to the 80 x 50 cells and never scrolls.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <random>
#include <vector>

#include "platform/screen_buffer.h"

namespace {

using platform::COORD;
using platform::ScreenBuffer;

// Follows one string through the wrap and the controls. "ab" fills columns 78 and 79 of row 3, so
// byte 0x10 lands at column 0 of row 4, and "\r\n" leads to row 5. There 'c' takes column 0, the
// tab blanks up to column 8, X goes there, and the backspace lets Y overwrite it, which leaves the
// cursor at column 9.
TEST(ScreenBuffer, ConsoleWriteControlsAndWrap) {
    ScreenBuffer screen;
    screen.SetTextAttribute(9);
    screen.SetCursorPosition({78, 3});
    screen.Write("ab\x10\r\nc\tX\bY");
    EXPECT_EQ(screen.Text(78, 3, 2), "ab");
    EXPECT_EQ(screen.Cell(0, 4).Char, 0x10) << "a byte below 32 other than the controls is a glyph";
    EXPECT_EQ(screen.Text(0, 5, 10), "c       Y ");
    EXPECT_EQ(screen.Cell(8, 5).Attributes, 9);
    EXPECT_EQ(screen.Cursor(), (COORD{9, 5}));
}

TEST(ScreenBuffer, BottomRightCellWithoutScrolling) {
    ScreenBuffer screen;
    screen.SetCursorPosition({78, 49});
    // 'x' and 'y' take the last two cells of the last row. 'z' and 'w' have no cell left and are
    // dropped, without overwriting 'y', and the line feeds leave the cursor on row 49.
    screen.Write("xyzw\r\n\n");
    EXPECT_EQ(screen.Text(78, 49, 2), "xy");
    EXPECT_EQ(screen.Text(0, 0, 4), "    ") << "nothing wrapped to the top, nothing scrolled";
    EXPECT_EQ(screen.Cursor().Y, 49);
}

TEST(ScreenBuffer, RefusedPositionsAndClippedFills) {
    ScreenBuffer screen;
    screen.SetCursorPosition({10, 10});
    // Valid columns are 0 to 79 and rows 0 to 49. A position outside is refused as a whole and not
    // moved to the nearest edge, so the cursor stays at 10, 10.
    for (COORD bad : {COORD{-1, 0}, COORD{80, 0}, COORD{0, 50}, COORD{0, -1}, COORD{32767, 32767}})
        EXPECT_FALSE(screen.SetCursorPosition(bad));
    EXPECT_EQ(screen.Cursor(), (COORD{10, 10}));
    // Starts on the last cell with a huge count, so just that one cell may be written. The next
    // fill would reach column 0 if its start at -5 were counted through, but it must write
    // nothing, and neither may the negative count after it.
    screen.FillCharacters('#', 1 << 30, {79, 49});
    screen.FillCharacters('#', 100, {-5, 0});
    screen.FillAttributes(3, -7, {0, 0});
    EXPECT_EQ(screen.Cell(79, 49).Char, '#');
    EXPECT_EQ(screen.Cell(0, 0).Char, ' ');
    EXPECT_EQ(screen.Cell(0, 0).Attributes, 7);
}

TEST(ScreenBuffer, RandomCallsStayInside) {
    ScreenBuffer screen;
    std::mt19937 random(1);
    std::uniform_int_distribution<int> coord(-100, 200), count(-10, 5000), byte(0, 255);
    for (int i = 0; i < 20000; ++i) {
        COORD at{static_cast<int16_t>(coord(random)), static_cast<int16_t>(coord(random))};
        switch (i % 4) {
        case 0: screen.FillCharacters(static_cast<uint8_t>(byte(random)), count(random), at); break;
        case 1: screen.FillAttributes(static_cast<uint16_t>(byte(random)), count(random), at); break;
        case 2: screen.SetCursorPosition(at); break;
        default: {
            // The count may be as low as -10, and C++ keeps the sign in -10 % 300. Adding 10 gives
            // lengths from 0 to 309, so the cast to size_t never sees a negative number.
            std::string text(static_cast<size_t>(count(random) % 300 + 10), ' ');
            for (char& c : text) c = static_cast<char>(byte(random));
            screen.Write(text);
        }
        }
        ASSERT_TRUE(screen.Cursor().X >= 0 && screen.Cursor().X < 80 && screen.Cursor().Y >= 0 &&
                    screen.Cursor().Y < 50);
    }
}

// A change marks just the cells it changed, and counts as one; storing what
// cells already hold marks nothing, so the terminal is not sent a redraw.
TEST(ScreenBuffer, MarksOnlyTheCellsAChangeChanged) {
    using platform::ChangedCells;
    // Every case writes over "frog" at columns 10 to 13 of row 3, in colour 10 on a screen of
    // colour 7. A mark is one span per row, from the first changed cell to the last, with the end
    // column not included: "brogs" changes columns 10 and 14, so 10 to 15 is marked although "rog"
    // is the same. The tab marks 14 and 15 because its blanks take colour 10.
    struct Case {
        const char* name;
        std::function<void(ScreenBuffer&)> change;
        std::vector<std::array<int, 3>> marked;  // row, first column, end column
    };
    const Case cases[] = {
        {"the same glyph again", [](ScreenBuffer& s) { s.Write("frog"); }, {}},
        {"one glyph of a run", [](ScreenBuffer& s) { s.Write("frag"); }, {{3, 12, 13}}},
        {"the ends of a run", [](ScreenBuffer& s) { s.Write("brogs"); }, {{3, 10, 15}}},
        {"a run over two rows", [](ScreenBuffer& s) { s.Write("frog\r\nxy"); }, {{4, 0, 2}}},
        {"a new colour", [](ScreenBuffer& s) { s.SetTextAttribute(12); s.Write("fr"); }, {{3, 10, 12}}},
        {"a tab to column 16", [](ScreenBuffer& s) { s.Write("frog\t"); }, {{3, 14, 16}}},
        {"a fill of what is there", [](ScreenBuffer& s) { s.FillCharacters('o', 1, {12, 3}); }, {}},
        {"a fill across rows",
         [](ScreenBuffer& s) { s.FillAttributes(7, 300, {0, 2}); },  // only the frog's cells have another colour
         {{3, 10, 14}}},
    };
    for (const Case& c : cases) {
        ScreenBuffer screen;
        screen.SetTextAttribute(10);
        screen.SetCursorPosition({10, 3});
        screen.Write("frog");
        screen.SetTextAttribute(10);
        screen.SetCursorPosition({10, 3});
        // Writing the frog marked cells too. They are forgotten, and the version is read, after
        // the last step of the setup, so both checks see the case's own change alone.
        screen.ForgetChanges();
        const uint64_t version = screen.Version();
        c.change(screen);
        ChangedCells expected;
        for (auto [row, first, end] : c.marked) expected.Mark(row, first, end);
        EXPECT_TRUE(screen.Changes() == expected) << c.name;
        EXPECT_EQ(screen.Version() != version, !c.marked.empty()) << c.name;
    }
}

// A text written at once lands as it does byte by byte: runs of glyphs
// that end at a row's end, at the bottom-right cell, or at a control byte.
TEST(ScreenBuffer, WriteAtOnceEqualsWriteByteByByte) {
    std::mt19937 random(7);
    const std::string controls = "\r\n\b\t\a";
    for (int i = 0; i < 3000; ++i) {
        ScreenBuffer atOnce, byByte;
        // Odd cases start in the last six rows. Texts run to 399 bytes, almost five rows, so many
        // of these reach the bottom-right cell.
        const COORD at{static_cast<int16_t>(random() % 80),
                       static_cast<int16_t>(i % 2 ? 44 + random() % 6 : random() % 50)};
        // Any bytes, or long stretches of printable text with a rare control
        // or low glyph byte anywhere in an eight-byte word.
        const bool mostlyText = i % 3 == 2;
        std::string text(random() % 400, ' ');
        for (char& c : text) {
            if (random() % (mostlyText ? 40 : 12) == 0) c = controls[random() % controls.size()];
            else if (mostlyText && random() % 40 == 0) c = static_cast<char>(random() % 32);
            else c = static_cast<char>(mostlyText ? 32 + random() % 224 : random());
        }
        const auto attribute = static_cast<uint16_t>(random());
        for (ScreenBuffer* screen : {&atOnce, &byByte}) {
            screen->SetTextAttribute(attribute);
            screen->SetCursorPosition(at);
            screen->ForgetChanges();
        }
        atOnce.Write(text);
        // One byte per call means no run is longer than a single glyph, which makes this the plain
        // result to compare with. The marks of many small calls must also add up to those of the
        // one large call.
        for (char c : text) byByte.Write(std::string_view(&c, 1));
        ASSERT_EQ(atOnce.Cells(), byByte.Cells()) << "case " << i;
        ASSERT_EQ(atOnce.Cursor(), byByte.Cursor()) << "case " << i;
        ASSERT_TRUE(atOnce.Changes() == byByte.Changes()) << "case " << i;
    }
}

}  // namespace
