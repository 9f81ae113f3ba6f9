// Framed boxes centred on the screen, and the blinking highlight of dialogs.
#pragma once

#include <cstdint>
#include <string>

#include "platform/types.h"

namespace ConsoleScreen {

using platform::COORD;

// The colours a highlight cycles through, one per call.
extern const uint16_t BlinkColours[10];
extern int32_t BlinkIndex;

// Save the screen and draw an opaque double-line box of `width` x `height`
// (clamped to the screen) centred on column 40 and row 25, with the title
// set into its top border; returns the first cell inside the frame.
COORD OpenBox(int width, int height, std::string title, uint16_t attribute);
// Bring back the screen saved by the latest open box.
void CloseBox();
// Recolour the rectangle, both corners included, with the next blink colour.
void BlinkArea(COORD topLeft, COORD bottomRight);

}  // namespace ConsoleScreen
