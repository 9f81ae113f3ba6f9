// The whole program on the in-memory twins, driven by the fake clock: steps
// paced by the interval, restart on Y, the end on Esc, the start-up failure.
#include <gtest/gtest.h>

#include "game/drawing.h"
#include "game/game_state.h"
#include "game/main_loop.h"
#include "game/program.h"
#include "game/ticker.h"
#include "platform/memory/twins.h"

using namespace Vardelune;
using platform::memory::FakeClock;

namespace {

class ProgramTest : public ::testing::Test {
protected:
    // One player (Enter at the first question), then Esc closes the first table.
    ProgramTest() {
        twins.console.TypeKey(platform::vk::Return, 13);
        twins.console.TypeKey(platform::vk::Escape, 27);
    }

    // Press and release a movement key at a time.
    void KeyAt(double seconds, int key) {
        twins.clock.At(seconds, [this, key] { twins.keys.Press(key); });
        twins.clock.At(seconds + 0.03, [this, key] { twins.keys.Release(key); });
    }
    void TypeAt(double seconds, uint16_t key, uint8_t character = 0) {
        twins.clock.At(seconds, [this, key, character] { twins.console.TypeKey(key, character); });
    }
    platform::memory::Twins twins;
};

TEST_F(ProgramTest, EscEndsWithExitCodeZero) {
    twins.keys.Press(platform::vk::Right);  // held from the start: no press edge before the first game
    TypeAt(0.5, platform::vk::Escape, 27);
    Outcome outcome = RunProgram();
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_TRUE(outcome.failure.empty());
    EXPECT_NEAR(twins.clock.Now(), 0.5, 0.01) << "Esc ends the program at once";
    EXPECT_TRUE(State.Snake[1].empty()) << "snakes released at exit";
    EXPECT_TRUE(twins.beeper.tones.empty()) << "a held key gave no press edge";
}

TEST_F(ProgramTest, StepsPacedByIntervalWithoutCatchUp) {
    KeyAt(0.2, platform::vk::Right);
    // A long stop of the whole program (a dialog in the full game).
    twins.clock.At(1.0, [this] { twins.clock.Advance(0.5); });
    TypeAt(2.0, platform::vk::Escape, 27);
    ASSERT_EQ(RunProgram().exitCode, 0);

    // Each moving step starts its cue (three 10-ms tones); the period is the
    // interval plus the step's own time, the cue included.
    std::vector<double> periods;
    for (std::size_t i = 3; i < twins.beeper.startTimes.size(); i += 3)
        periods.push_back(twins.beeper.startTimes[i] - twins.beeper.startTimes[i - 3]);
    ASSERT_GE(periods.size(), 8u);
    int stops = 0;
    for (double period : periods) {
        if (period > 0.4) {
            ++stops;
            continue;
        }
        EXPECT_GT(period, 0.15);
        EXPECT_LT(period, 0.152);
    }
    EXPECT_EQ(stops, 1) << "after the stop one step runs, then the normal pace: missed steps are not caught up";
    EXPECT_EQ(State.Snake[1][0].X - 36, static_cast<int>(periods.size()) + 1) << "one cell per step";
}

TEST_F(ProgramTest, StepWaitsForElapsedTimeToExceedTheInterval) {
    // Each counter reading moves on 0.06 s. After the timers start at T0 the
    // first pass reads 0.06 s for the ticker and exactly 0.12 s for the step,
    // which does not yet trigger; the next pass's step check at T0 + 0.30 does.
    twins.clock.SetTicksPerReading(FakeClock::TicksPerSecond * 6 / 100);
    StepTimer = 0;  // set again when the timers start
    double timersStarted = -1;
    int looksBeforeFirstStep = 0;
    for (double t = 0.01; t < 2.0; t += 0.06)
        twins.clock.At(t, [&] {
            if (timersStarted < 0 && StepTimer != 0)
                timersStarted = static_cast<double>(StepTimer) / FakeClock::TicksPerSecond;
            double since = twins.clock.Now() - timersStarted;
            if (timersStarted >= 0 && since > 0.121 && since < 0.299) {
                EXPECT_NE(twins.console.Cell(0, 0).Char, 201) << "stepped at " << since << " s";
                ++looksBeforeFirstStep;
            }
        });
    TypeAt(2.0, platform::vk::Escape, 27);
    ASSERT_EQ(RunProgram().exitCode, 0);
    EXPECT_GT(looksBeforeFirstStep, 0);
    EXPECT_EQ(twins.console.Cell(0, 0).Char, 201) << "the first step ran on the next pass";
}

TEST_F(ProgramTest, IdleWaitsNeverPastTheNextTimer) {
    KeyAt(0.2, platform::vk::Right);
    TypeAt(4.0, platform::vk::Escape, 27);
    ASSERT_EQ(RunProgram().exitCode, 0);
    ASSERT_FALSE(twins.clock.idleWaits.empty());
    const int64_t longestStep = FakeClock::TicksPerSecond * 12 / 100 + 1;
    int64_t longest = 0;
    for (auto wait : twins.clock.idleWaits) {
        ASSERT_LE(wait.until - wait.at, longestStep);
        longest = std::max(longest, wait.until - wait.at);
    }
    EXPECT_GT(longest, FakeClock::TicksPerSecond / 20) << "the loop does offer the time to wait";
}

// The fake clock, with what the loop's timers stood at when each idle wait was offered.
class WatchedClock : public platform::Clock {
public:
    explicit WatchedClock(FakeClock& clock) : clock_(clock) {}
    bool Frequency(int64_t& frequency) override { return clock_.Frequency(frequency); }
    int64_t Counter() override { return clock_.Counter(); }
    void Sleep(uint32_t milliseconds) override { clock_.Sleep(milliseconds); }
    void IdleUntil(int64_t counter) override {
        const int64_t ticker = TickerTimer + static_cast<int64_t>(TickerInterval * FakeClock::TicksPerSecond) + 1;
        const int64_t step = StepTimer + static_cast<int64_t>(State.StepInterval[1] * FakeClock::TicksPerSecond) + 1;
        if (StepTimer != 0)
            waits.push_back({counter, ticker, step, StepChangesNothing()});  // the loop's, not a question's
        clock_.IdleUntil(counter);
    }
    struct Wait {
        int64_t until, tickerDue, stepDue;
        bool resting;
    };
    std::vector<Wait> waits;

private:
    FakeClock& clock_;
};

// On a new board before the first key the steps change nothing: the loop
// offers to wait for the ticker alone, while the steps themselves keep their
// instants (they run at the passes) and the first key still moves the snake.
TEST_F(ProgramTest, RestingStepsOfferNoWakeButMovingStepsDo) {
    WatchedClock watched(twins.clock);
    platform::Services services = platform::InstalledServices();
    services.clock = &watched;
    platform::InstallServices(services);
    KeyAt(1.0, platform::vk::Right);
    TypeAt(2.0, platform::vk::Escape, 27);
    ASSERT_EQ(RunProgram().exitCode, 0);
    int resting = 0, movingOnTheStep = 0;
    for (const auto& wait : watched.waits) {
        if (wait.resting) {
            ++resting;
            ASSERT_EQ(wait.until, wait.tickerDue);
        } else {
            ASSERT_EQ(wait.until, std::min(wait.tickerDue, wait.stepDue));
            movingOnTheStep += wait.until == wait.stepDue && wait.stepDue < wait.tickerDue;
        }
    }
    EXPECT_GT(resting, 0);
    EXPECT_GT(movingOnTheStep, 0);
    EXPECT_GT(State.Snake[1][0].X, 36) << "the snake moved after the key";
}

TEST_F(ProgramTest, YRestartsAndCollisionStandsStill) {
    KeyAt(0.2, platform::vk::Left);  // the snake runs into the left frame after 35 steps
    int restartedAt = -1;
    twins.clock.At(6.0, [this] {
        EXPECT_TRUE(State.Dead);
        EXPECT_EQ(State.Snake[1][0].X, 0);
    });
    TypeAt(6.0, 'Y', 'y');
    twins.clock.At(6.3, [&] {
        restartedAt = State.Snake[1][0].X;
        EXPECT_FALSE(State.Dead);
    });
    TypeAt(6.5, 'N', 'n');
    Outcome outcome = RunProgram();
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(restartedAt, 36) << "a new game at the next step, the snake resting";
}

TEST_F(ProgramTest, NoCounterFailsAfterClearingTheScreen) {
    twins.clock.SetAvailable(false);
    twins.console.FillCharacters('x', 4000, {0, 0});
    Outcome outcome = RunProgram();
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(outcome.failure, "No high-resolution performance counter availaible!");
    EXPECT_EQ(twins.console.Text(0, 0, 80), std::string(80, ' '));
    EXPECT_EQ(twins.console.Cell(40, 25).Attributes, 0);
}

TEST_F(ProgramTest, TickerRunsAlongsideTheGame) {
    TypeAt(7.0, platform::vk::Escape, 27);
    RunProgram();
    EXPECT_NE(twins.console.Text(0, 49, 78), std::string(78, ' ')) << "the credits stand in view after 6 s";
    EXPECT_EQ(twins.console.Text(1, 49, 9), "Vardelune");
}

}  // namespace
