/*
 * Scrolls the credits and a help hint through the bottom row, one character per call of
 * ScrollTicker. InitTicker must come first, as it builds the text and works out where to pause;
 * TickerInterval tells the main loop how long to wait before the next call.
 */
#include "game/ticker.h"

#include <string_view>

#include "console/console_screen.h"
#include "platform/hot_path.h"

namespace Vardelune {

const std::string CreditsText = "Vardelune: steer your snake, catch the frogs, and keep off walls and tails";

std::string TickerText;
int TickerPosition = 1;
double TickerInterval = 0.075;

namespace {

const std::string Hint = "Press F1 for Help";
constexpr double StepSeconds = 0.075;
constexpr double PauseSeconds = 2.0;
constexpr int Shown = 78;  // characters of the text in view, columns 0 to 77

int WrapPosition = 0;
int FirstPausePosition = 80;
int SecondPausePosition = 0;

}  // namespace

void InitTicker() {
    const std::string gap(80, ' ');
    TickerText = gap + CreditsText + gap + Hint + gap;
    TickerPosition = 1;
    TickerInterval = StepSeconds;
    // The text has 331 characters, so the wrap comes at 251, and the 78 characters in view never
    // run past its end.
    WrapPosition = static_cast<int>(TickerText.size()) - 80;
    FirstPausePosition = 80;
    // Comes to 74 + 80 + 40 + 8 = 202, which shows the hint from column 33, about mid-row.
    SecondPausePosition = static_cast<int>(CreditsText.size() + 80 + 40 + Hint.size() / 2);
}

HOT_PATH void ScrollTicker() {
    TickerPosition += 1;
    TickerInterval = StepSeconds;
    if (TickerPosition == WrapPosition) {
        TickerPosition = 1;
        TickerInterval = PauseSeconds;
    }
    if (TickerPosition == FirstPausePosition) TickerInterval = PauseSeconds;
    if (TickerPosition == SecondPausePosition) TickerInterval = PauseSeconds;
    ConsoleScreen::OutputHandle->SetCursorPosition({0, 49});
    ConsoleScreen::OutputHandle->SetTextAttribute(7);
    ConsoleScreen::OutputHandle->Write(std::string_view(TickerText).substr(TickerPosition - 1, Shown));
}

void FreeTicker() { TickerText.clear(); }

}  // namespace Vardelune
