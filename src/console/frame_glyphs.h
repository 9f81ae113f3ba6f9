// The double-line frame glyphs of code page 437 that the playfield and the
// dialog boxes are drawn with.
#pragma once

namespace ConsoleScreen::Frame {

constexpr char TopLeft = '\xC9', TopRight = '\xBB', BottomLeft = '\xC8', BottomRight = '\xBC';
constexpr char Horizontal = '\xCD', Vertical = '\xBA';
constexpr char TopJoint = '\xCB', LeftJoint = '\xCC';
// The brackets around a box's title.
constexpr char TitleOpen = '\xB5', TitleClose = '\xC6';

}  // namespace ConsoleScreen::Frame
