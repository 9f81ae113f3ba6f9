#include "game/main_loop.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "console/console_screen.h"
#include "dialogs/menu.h"
#include "game/game_state.h"
#include "game/play_flow.h"
#include "game/ticker.h"
#include "input/keyboard_ctrl.h"
#include "platform/clock.h"
#include "platform/hot_path.h"

namespace Vardelune {

int64_t CounterFrequency = 0;
int64_t StepTimer = 0;
int64_t TickerTimer = 0;

namespace {

HOT_PATH double SecondsSince(int64_t timer) {
    int64_t elapsed = platform::clock().Counter() - timer;
    return static_cast<double>(elapsed) / static_cast<double>(CounterFrequency);
}

// The counter reading past which a timer's interval has run out.
int64_t Expiry(int64_t timer, double interval) {
    // One tick more because MainLoop tests with >: at 1000 ticks a second, 0.12 s is due at 121
    // ticks, not 120.
    return timer + static_cast<int64_t>(interval * static_cast<double>(CounterFrequency)) + 1;
}

}  // namespace

void StartMainProgram() {
    CommandCode = CmdNone;
    State = GameState{};
    ConsoleScreen::ClearScreen();
    if (!platform::clock().Frequency(CounterFrequency) || CounterFrequency <= 0)
        throw std::runtime_error("No high-resolution performance counter availaible!");
    InitTicker();
    SeedRandom(static_cast<uint64_t>(platform::clock().Counter()));
    Menu::ApplyPlayer2Layout();
    PrepareGames();
    // Makes the first GameStep call NewGame.
    CommandCode = CmdYes;
    State.Dead = false;
    ConsoleScreen::InputHandle->Flush();
    State.SnakeLength[1] = State.SnakeLength[2] = 2;
    State.StepInterval[1] = State.StepInterval[2] = StartInterval;
    // Set last, so that time spent in the opening dialogs does not count towards the first step.
    StepTimer = TickerTimer = platform::clock().Counter();
}

HOT_PATH void MainLoop() {
    do {
        KeyboardCTRL::PollMovementKeys();
        if (SecondsSince(TickerTimer) > TickerInterval) {
            ScrollTicker();
            KeyboardCTRL::PollMovementKeys();
            TickerTimer = platform::clock().Counter();
        }
        double elapsed = SecondsSince(StepTimer);
        if (elapsed > State.StepInterval[1] || elapsed > State.StepInterval[2]) {
            GameStep();
            StepTimer = platform::clock().Counter();
        }
        // Nothing falls due before the earlier timer runs out: the system may
        // wait for it, or for input, instead of spinning. A step that would
        // change nothing is no reason to wake; it runs at the next pass.
        const int64_t stepDue = StepChangesNothing()
                                    ? std::numeric_limits<int64_t>::max()
                                    : Expiry(StepTimer, std::min(State.StepInterval[1], State.StepInterval[2]));
        platform::clock().IdleUntil(std::min(Expiry(TickerTimer, TickerInterval), stepDue));
        if (CommandCode != CmdYes && CommandCode != CmdEscape) CommandCode = KeyboardCTRL::ReadCommandKey();
        DispatchCommand();
    } while (CommandCode != CmdEscape);
}

void EndMainProgram() {
    State.Snake[1].clear();
    State.Snake[2].clear();
}

}  // namespace Vardelune
