#include "game/main_loop.h"

#include <stdexcept>

#include "console/console_screen.h"
#include "dialogs/menu.h"
#include "game/game_state.h"
#include "game/play_flow.h"
#include "game/ticker.h"
#include "input/keyboard_ctrl.h"
#include "platform/clock.h"

namespace Vardelune {

int32_t CommandCode = CmdNone;
int64_t CounterFrequency = 0;
int64_t StepTimer = 0;
int64_t TickerTimer = 0;

namespace {

double SecondsSince(int64_t timer) {
    int64_t elapsed = platform::clock().Counter() - timer;
    return static_cast<double>(elapsed) / static_cast<double>(CounterFrequency);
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
    CommandCode = CmdYes;
    State.Dead = false;
    ConsoleScreen::InputHandle->Flush();
    State.SnakeLength[1] = State.SnakeLength[2] = 2;
    State.StepInterval[1] = State.StepInterval[2] = StartInterval;
    StepTimer = TickerTimer = platform::clock().Counter();
}

void MainLoop() {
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
        if (CommandCode != CmdYes && CommandCode != CmdEscape) CommandCode = KeyboardCTRL::ReadCommandKey();
        DispatchCommand();
    } while (CommandCode != CmdEscape);
}

void EndMainProgram() {
    State.Snake[1].clear();
    State.Snake[2].clear();
}

}  // namespace Vardelune
