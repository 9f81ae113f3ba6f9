// Clearing, the stack of saved screens, cursor and mouse set-up.
#include <gtest/gtest.h>

#include "support/game_fixture.h"

namespace {

using ConsoleScreen::RestoreScreen;
using ConsoleScreen::SaveScreen;

// The 4000 cells are the whole screen of 80 by 50. Blank cells must get attribute 0, not the
// current attribute 12, which itself has to survive for later text.
TEST_F(GameFixture, ClearScreenBlanksEveryCellKeepsCursorAndAttribute) {
    twins.console.SetTextAttribute(12);
    twins.console.FillCharacters('x', 4000, {0, 0});
    twins.console.FillAttributes(0x1F, 4000, {0, 0});
    twins.console.SetCursorPosition({5, 6});
    ConsoleScreen::ClearScreen();
    for (const platform::CharInfo& cell : twins.console.Cells()) ASSERT_EQ(cell, (platform::CharInfo{' ', 0}));
    EXPECT_EQ(twins.console.Cursor(), (platform::COORD{5, 6}));
    EXPECT_EQ(twins.console.TextAttribute(), 12);
}

// Saved screens form a stack: the second save comes back first. A restore with nothing saved must
// do nothing, both before the first save and after the last one has been used up. The attribute is
// not part of a saved screen, so the 13 set in between stays.
TEST_F(GameFixture, NestedSavesComeBackInReverseOrder) {
    RestoreScreen();  // nothing saved: no change, no failure
    ConsoleScreen::PlaceText({0, 0}, "first");
    platform::ScreenImage first = twins.console.Cells();
    SaveScreen();
    ConsoleScreen::PlaceText({0, 1}, "second");
    platform::ScreenImage second = twins.console.Cells();
    SaveScreen();
    ConsoleScreen::ClearScreen();
    twins.console.SetTextAttribute(13);
    RestoreScreen();
    EXPECT_EQ(twins.console.Cells(), second);
    RestoreScreen();
    EXPECT_EQ(twins.console.Cells(), first);
    EXPECT_EQ(twins.console.TextAttribute(), 13) << "restoring leaves the attribute";
    RestoreScreen();
    EXPECT_EQ(twins.console.Cells(), first);
}

// Shutdown must empty the stack without putting a saved screen back. The last check makes sure
// that the dialog text did change the screen; otherwise the comparison after Shutdown would prove
// nothing.
TEST_F(GameFixture, ShutdownReleasesSavedScreensWithoutDrawing) {
    platform::ScreenImage before = twins.console.Cells();
    SaveScreen();
    ConsoleScreen::PlaceText({3, 3}, "dialog");
    platform::ScreenImage during = twins.console.Cells();
    ConsoleScreen::Shutdown();
    EXPECT_EQ(twins.console.Cells(), during);
    ConsoleScreen::Startup();
    EXPECT_EQ(ConsoleScreen::SavedScreens(), 0);
    EXPECT_NE(before, during);
}

TEST_F(GameFixture, SetUpHidesCursorAndParksMouse) {
    twins.console.SetCursorInfo({42, true});
    ConsoleScreen::HideCursor();
    EXPECT_FALSE(twins.console.GetCursorInfo().Visible);
    // Hiding has to carry the size over, here 42, rather than set one of its own.
    EXPECT_EQ(twins.console.GetCursorInfo().Size, 42u);
    ConsoleScreen::SetFullScreen();
    EXPECT_TRUE(twins.console.FullScreenAsked());
    ConsoleScreen::ParkMouse();
    EXPECT_EQ(twins.system.mouseParks, 1);
}

}  // namespace
