// The credits ticker: its text, the window it shows and its pauses.
#include <gtest/gtest.h>

#include "game/ticker.h"
#include "support/game_fixture.h"

using namespace Vardelune;

namespace {

// Scrolls the credits line one position at a time and reads what row 49 shows. InitTicker sets up
// the text and position 1, and each ScrollTicker redraws a 78-column window and sets the interval
// until the next. Positions run from 1 to 250 and then wrap, so AdvanceTo would loop forever on
// any other target.
class TickerTest : public GameFixture {
protected:
    TickerTest() { InitTicker(); }
    // Advance until the position is `position`, returning the interval then set.
    double AdvanceTo(int position) {
        while (TickerPosition != position) ScrollTicker();
        return TickerInterval;
    }
    std::string Row() const { return twins.console.Text(0, 49, 80); }
};

TEST_F(TickerTest, TextLayout) {
    EXPECT_EQ(CreditsText.size(), 74u);
    // Three runs of 80 blanks surround the credits and the hint: 331 characters in all.
    EXPECT_EQ(TickerText.size(), 240u + 74u + 17u);
    EXPECT_EQ(TickerText.substr(80, 74), CreditsText);
    EXPECT_EQ(TickerText.substr(80 + 74 + 80, 17), "Press F1 for Help");
    EXPECT_EQ(TickerPosition, 1);
    EXPECT_DOUBLE_EQ(TickerInterval, 0.075);
}

TEST_F(TickerTest, FirstAdvanceShowsBlanksAndLeavesLastColumns) {
    twins.console.FillCharacters('x', 80, {0, 49});
    ScrollTicker();
    EXPECT_EQ(TickerPosition, 2);
    EXPECT_EQ(Row(), std::string(78, ' ') + "xx");
    EXPECT_EQ(Cell(0, 49).Attributes, 7);
}

TEST_F(TickerTest, PausesAndWrap) {
    EXPECT_DOUBLE_EQ(AdvanceTo(79), 0.075);
    EXPECT_DOUBLE_EQ(AdvanceTo(80), 2.0);
    // The window starts one below the position: at 80 it begins at index 79, one blank before the
    // credits.
    EXPECT_EQ(Row().substr(0, 76), " " + CreditsText + " ");
    EXPECT_DOUBLE_EQ(AdvanceTo(81), 0.075);

    // Position 202 shows the text from index 201. The hint starts at 234, hence column 33.
    const int secondPause = 74 + 128;
    EXPECT_DOUBLE_EQ(AdvanceTo(secondPause), 2.0);
    EXPECT_EQ(Row().substr(33, 17), "Press F1 for Help");
    EXPECT_EQ(Row().substr(0, 33), std::string(33, ' '));

    const int wrap = static_cast<int>(TickerText.size()) - 80;
    AdvanceTo(wrap - 1);  // the last window: the hint's end at the left edge
    EXPECT_EQ(Row().substr(0, 78), "lp" + std::string(76, ' '));
    ScrollTicker();
    EXPECT_EQ(TickerPosition, 1);
    EXPECT_DOUBLE_EQ(TickerInterval, 2.0);
    EXPECT_EQ(Row().substr(0, 78), std::string(78, ' '));
    ScrollTicker();
    EXPECT_EQ(TickerPosition, 2);
    EXPECT_DOUBLE_EQ(TickerInterval, 0.075);
}

}  // namespace
