// The game's own credits ticker run on a screen in memory, for the programs
// that keep its pace: the row after each advance, the interval to the next,
// and the length of one whole cycle with its pauses.
#pragma once

#include <string>

#include "console/console_screen.h"
#include "game/ticker.h"
#include "platform/screen_buffer.h"

namespace bench {

class TickerRow {
public:
    TickerRow() {
        ConsoleScreen::OutputHandle = &screen_;
        Vardelune::InitTicker();
    }
    // The row's 78 characters after the next advance.
    std::string Advance() {
        Vardelune::ScrollTicker();
        return screen_.Text(0, 49, 78);
    }
    double Interval() const { return Vardelune::TickerInterval; }

private:
    platform::ScreenBuffer screen_;
};

// Seconds from one advance to the same advance a cycle later.
inline double TickerCycleSeconds() {
    TickerRow ticker;
    double seconds = ticker.Interval();
    ticker.Advance();
    const int first = Vardelune::TickerPosition;
    do {
        seconds += ticker.Interval();
        ticker.Advance();
    } while (Vardelune::TickerPosition != first);
    return seconds;
}

}  // namespace bench
