// The credits ticker on row 49: the credits line and the help hint scroll
// from right to left, pausing when each stands in view and after each pass.
#pragma once

#include <string>

namespace Vardelune {

extern const std::string CreditsText;
extern std::string TickerText;
extern int TickerPosition;     // 1-based index of the first character shown
extern double TickerInterval;  // seconds from this advance to the next

void InitTicker();
void ScrollTicker();
void FreeTicker();

}  // namespace Vardelune
