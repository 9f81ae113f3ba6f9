// Framed boxes: geometry and clamping, titles, nesting, the blink cycle.
#include <gtest/gtest.h>

#include "console/boxes.h"
#include "support/game_fixture.h"

namespace {

using ConsoleScreen::BlinkArea;
using ConsoleScreen::CloseBox;
using ConsoleScreen::OpenBox;
using platform::COORD;

// One call of OpenBox, with the size and title asked for, and the frame expected after clamping.
// `name` becomes part of the test's name, so it must be unique and hold no spaces.
struct BoxCase {
    const char* name;
    int width, height;
    std::string title;
    int left, right, top, bottom;  // the frame's cells
    std::string topBorder;         // from the left corner, in code page 437
};

// A line of the frame: `left`, `width` - 2 times `fill`, `right`.
std::string FrameLine(char left, char fill, char right, int width) {
    // `width` must be at least 1, since front() and back() need a character to overwrite; at 1 the
    // right corner would replace the left one.
    std::string line(static_cast<size_t>(width), fill);
    line.front() = left;
    line.back() = right;
    return line;
}
std::string Border(int width) { return FrameLine('\xC9', '\xCD', '\xBB', width); }
// `at` counts cells from the left corner, which is 0. The replaced stretch is as long as the
// enclosed title, so the line keeps its width; `at` plus the title plus 2 must stay below `width`
// or the right corner is lost.
std::string WithTitle(int width, int at, const std::string& title) {
    std::string line = Border(width);
    std::string enclosed = "\xB5" + title + "\xC6";
    return line.replace(static_cast<size_t>(at), enclosed.size(), enclosed);
}

class BoxGeometry : public GameFixture, public ::testing::WithParamInterface<BoxCase> {};

// Clearing first gives the whole screen attribute 0, so a neighbouring cell that still has 0 shows
// that the box did not spill over its edge.
TEST_P(BoxGeometry, FrameInteriorAndOrigin) {
    const BoxCase& c = GetParam();
    ConsoleScreen::ClearScreen();
    COORD inner = OpenBox(c.width, c.height, c.title, 14);
    EXPECT_EQ(inner, (COORD{static_cast<int16_t>(c.left + 1), static_cast<int16_t>(c.top + 1)}));
    // The width comes from the expected columns, not from c.width, which may be out of range: 100
    // is asked for where 80 cells are drawn.
    const int width = c.right - c.left + 1;
    EXPECT_EQ(twins.console.Text(c.left, c.top, width), c.topBorder);
    EXPECT_EQ(twins.console.Text(c.left, c.bottom, width), FrameLine('\xC8', '\xCD', '\xBC', width));
    for (int row = c.top + 1; row < c.bottom; ++row)
        ASSERT_EQ(twins.console.Text(c.left, row, width), FrameLine('\xBA', ' ', '\xBA', width));
    // A box that touches the screen's edge has no neighbour there; the guards keep the lookups
    // inside 80 columns and 50 rows.
    if (c.left > 0) {
        EXPECT_EQ(Cell(c.left - 1, c.top).Attributes, 0) << "nothing left of the box";
    }
    if (c.right < 79) {
        EXPECT_EQ(Cell(c.right + 1, c.top).Attributes, 0) << "nothing right of the box";
    }
    if (c.bottom < 49) {
        EXPECT_EQ(Cell(c.left, c.bottom + 1).Attributes, 0) << "nothing below the box";
    }
    EXPECT_EQ(Cell(c.left, c.top).Attributes, 14);
    EXPECT_EQ(twins.console.TextAttribute(), 14) << "the box's attribute stays in force";
}

// The expected cells follow from centring on column 40 and row 25. For 30 by 10, left is 40 - 15 =
// 25, right 25 + 30 - 1 = 54, top 25 - 5 = 20 and bottom 20 + 10 = 30, so the frame covers height
// + 1 rows. A title keeps at most width - 4 characters; cut to nothing it still shows its two end
// marks, whereas an empty title leaves the border plain.
INSTANTIATE_TEST_SUITE_P(
    Boxes, BoxGeometry,
    ::testing::Values(BoxCase{"WorkedExample", 30, 10, "F1-Help", 25, 54, 20, 30, WithTitle(30, 11, "F1-Help")},
                      BoxCase{"Width3Becomes4", 3, 5, "", 38, 41, 23, 28, Border(4)},
                      BoxCase{"Width4CutsTitleToNothing", 4, 5, "Title", 38, 41, 23, 28, "\xC9\xB5\xC6\xBB"},
                      BoxCase{"Width31", 31, 4, "", 25, 55, 23, 27, Border(31)},
                      BoxCase{"Width100Becomes80", 100, 4, "", 0, 79, 23, 27, Border(80)},
                      BoxCase{"Height0Becomes1", 20, 0, "", 30, 49, 25, 26, Border(20)},
                      BoxCase{"Height60Becomes48", 20, 60, "", 30, 49, 1, 49, Border(20)},
                      BoxCase{"TitleOfWidthMinus4StaysWhole", 10, 3, "abcdef", 35, 44, 24, 27,
                              WithTitle(10, 1, "abcdef")},
                      BoxCase{"LongTitleCut", 10, 3, "abcdefghij", 35, 44, 24, 27, WithTitle(10, 1, "abcdef")}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// With height 1 the top border is on row 25 and the bottom one on row 26, so no interior row
// exists and top + 1 is already the border. The title is cut to two characters on the screen, yet
// the caller's string must stay whole.
TEST_F(GameFixture, TitleIsTakenByValueAndHeightOneOriginOnBottomBorder) {
    std::string title = "a long title";
    COORD inner = OpenBox(6, 1, title, 7);
    EXPECT_EQ(title, "a long title");
    EXPECT_EQ(inner, (COORD{38, 26}));
    EXPECT_EQ(Cell(38, 26).Char, 0xCD) << "the origin lies on the bottom border";
}

TEST_F(GameFixture, NestedBoxesRestoreTheScreenExactly) {
    ConsoleScreen::PlaceText({0, 0}, "under the boxes");
    // 300 cells from row 20 colour three full rows and 60 cells of row 23, which the outer box, on
    // rows 20 to 31, partly covers. The comparisons thus prove that attributes come back as well
    // as characters.
    twins.console.FillAttributes(5, 300, {0, 20});
    const platform::ScreenImage before = twins.console.Cells();
    OpenBox(50, 11, "outer", 15);
    const platform::ScreenImage outer = twins.console.Cells();
    OpenBox(30, 4, "inner", 12);
    CloseBox();
    EXPECT_EQ(twins.console.Cells(), outer);
    CloseBox();
    EXPECT_EQ(twins.console.Cells(), before);
}

// Ten colours make the cycle, so the eleventh call shows 15 again. Both corners of the area belong
// to it.
TEST_F(GameFixture, BlinkCycleOrder) {
    ConsoleScreen::PlaceText({10, 10}, "ESC");
    std::vector<uint16_t> seen;
    for (int i = 0; i < 11; ++i) {
        BlinkArea({10, 10}, {12, 11});
        seen.push_back(Cell(12, 11).Attributes);
        EXPECT_EQ(Cell(10, 10).Attributes, Cell(12, 11).Attributes);
    }
    EXPECT_EQ(seen, (std::vector<uint16_t>{15, 5, 13, 6, 14, 3, 11, 4, 12, 1, 15}));
    EXPECT_EQ(twins.console.Text(10, 10, 3), "ESC") << "characters stay";
    EXPECT_EQ(Cell(13, 10).Attributes, 7) << "only the rectangle";
    // This twelfth call uses up colour 5 without drawing it, which is why the next one gives 13.
    BlinkArea({10, 12}, {12, 11});  // upside down: nothing recoloured, the cycle moves on
    EXPECT_EQ(Cell(10, 11).Attributes, 15);
    BlinkArea({10, 10}, {10, 10});
    EXPECT_EQ(Cell(10, 10).Attributes, 13);
}

}  // namespace
