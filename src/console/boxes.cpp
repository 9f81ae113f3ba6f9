/*
 * Draws dialog frames over a saved copy of the screen and recolours a rectangle through a
 * ten-colour cycle. Each OpenBox pushes one saved screen and CloseBox pops one, so the calls must
 * be paired and boxes close in reverse order of opening. The cycle position is global, so a new
 * dialog's highlight goes on from the colour where the previous one stopped.
 */
#include "console/boxes.h"

#include <algorithm>

#include "console/console_screen.h"
#include "console/frame_glyphs.h"

namespace ConsoleScreen {

const uint16_t BlinkColours[10] = {15, 5, 13, 6, 14, 3, 11, 4, 12, 1};
int32_t BlinkIndex = 0;

namespace {

using namespace Frame;

std::string Line(char left, char fill, char right, int width) {
    return left + std::string(static_cast<size_t>(width - 2), fill) + right;
}

int16_t Short(int value) { return static_cast<int16_t>(value); }

}  // namespace

COORD OpenBox(int width, int height, std::string title, uint16_t attribute) {
    SaveScreen();
    OutputHandle->SetTextAttribute(attribute);
    // Width 80 gives x0 = 0; height 48 gives y0 = 1 and a bottom border on row 49, since a box
    // covers height + 1 rows.
    width = std::min(std::max(width, 4), 80);
    height = std::min(std::max(height, 1), 48);
    const int x0 = 40 - width / 2;
    const int y0 = 25 - height / 2;

    std::string top = Line(TopLeft, Horizontal, TopRight, width);
    if (!title.empty()) {
        if (static_cast<int>(title.size()) > width - 4) title.resize(static_cast<size_t>(width - 4));
        std::string enclosed = TitleOpen + title + TitleClose;
        // For "F1-Help" in a box 30 wide, the enclosed title has 9 characters and starts at 15 - 4
        // = 11.
        top.replace(static_cast<size_t>(width / 2 - static_cast<int>(enclosed.size()) / 2), enclosed.size(), enclosed);
    }
    PlaceText({Short(x0), Short(y0)}, top);
    const std::string interior = Line(Vertical, ' ', Vertical, width);
    for (int row = y0 + 1; row < y0 + height; ++row) PlaceText({Short(x0), Short(row)}, interior);
    PlaceText({Short(x0), Short(y0 + height)}, Line(BottomLeft, Horizontal, BottomRight, width));
    return {Short(x0 + 1), Short(y0 + 1)};
}

void CloseBox() { RestoreScreen(); }

void BlinkArea(COORD topLeft, COORD bottomRight) {
    // The index is left at 10 after the last colour, so it must wrap before it is used.
    if (BlinkIndex > 9) BlinkIndex = 0;
    const int count = bottomRight.X - topLeft.X + 1;
    for (int row = topLeft.Y; row <= bottomRight.Y; ++row)
        OutputHandle->FillAttributes(BlinkColours[BlinkIndex], count, {topLeft.X, Short(row)});
    BlinkIndex += 1;
}

}  // namespace ConsoleScreen
