// ConsoleScreen: the console handles, the set-up of the console, clearing,
// the stack of saved screens, and the ways of placing text.
#pragma once

#include <string_view>

#include "platform/console.h"
#include "platform/types.h"

namespace ConsoleScreen {

using platform::COORD;

extern platform::ConsoleOutput* OutputHandle;
extern platform::ConsoleInput* InputHandle;

void SetFullScreen();
void ClearScreen();
void HideCursor();
void ParkMouse();
// Push a copy of the whole screen; pop it back onto the screen.
void SaveScreen();
void RestoreScreen();
int SavedScreens();

// Place a text at a position with the console write, in the current attribute.
void PlaceText(COORD at, std::string_view text);
// Place a text at a position through the standard output, followed by a line break.
void PlaceLine(COORD at, std::string_view text);

void Startup();
void Shutdown();

}  // namespace ConsoleScreen
